#pragma once
#include <functional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QRect>
#include <QWidget>

#include "button_control.h"
#include "check_control.h"
#include "edit_control.h"
#include "label_control.h"
#include "late_widget.h"
#include "list_control.h"
#include "progress_control.h"
#include "timer_control.h"

class QAction;
class QLabel;
class QFrame;
class QGroupBox;
class QMenu;
class QTabWidget;

namespace rf {

class HtmlView;
class PlayerView;

// The program's one window with every control, placed as the form places them at the form's
// size, with three changes that let a user read what matters: the save folder box takes the
// top row's room the notice does not need (and shows a long path's start and end), an
// "打开目录" button follows "选择目录", and the status and speed lines sit in a status bar
// along the bottom, whole, with the lists above a little shorter to make room. Larger, the
// lists and the player strip grow, the download area keeps to the bottom and the buttons
// keep their order. Handlers reach the controls by name; the events are
// connected elsewhere (event routing). The browser views are made after the first paint (or
// when first used), so the window appears without waiting for the browser.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // `siteBase` (system text) completes the two preset addresses.
    explicit MainWindow(const std::string& siteBase, QWidget* parent = nullptr);
    ~MainWindow() override;

    // On the window.
    LabelControl saveDirLabel;
    EditControl saveDirEdit;
    ButtonControl chooseDirButton;
    ButtonControl openDirButton;
    LabelControl noticeLabel;
    QTabWidget* mainTab = nullptr;
    QGroupBox* downloadGroup = nullptr;
    // Holds statusLabel and speedLabel.
    QFrame* statusBar = nullptr;
    // A warning sign beside the speed line while a lasting problem holds (the session or the
    // record cannot be kept); its tooltip says which, with the path and the reason.
    QLabel* problemIndicator = nullptr;
    TimerControl resolveTimer;
    QMenu* soundMenu = nullptr;
    QAction* playMenuItem = nullptr;
    QAction* deleteMenuItem = nullptr;
    QAction* clearMenuItem = nullptr;
    // Shown for a row whose file is in the save folder.
    QAction* openFileFolderMenuItem = nullptr;
    QAction* retryFailedMenuItem = nullptr;  // runs only the rows that failed (Ctrl+R)
    // Shown when a selected row's file is saved: an iPhone ringtone beside it.
    QAction* makeRingtoneMenuItem = nullptr;

    // On the page of mainTab.
    ListControl channelList;
    ListControl categoryList;
    ButtonControl prevCategoryPageButton;
    ButtonControl nextCategoryPageButton;
    CheckControl appendCheck;
    LabelControl customCategoryLabel;
    EditControl customCategoryEdit;
    ButtonControl fetchSoundsButton;
    ButtonControl prevSoundPageButton;
    ButtonControl nextSoundPageButton;
    ListControl soundList;
    LateWidget<PlayerView> playerView{[this] { createViews(); }};
    // Load pages out of sight.
    LateWidget<HtmlView> statsView{[this] { createViews(); }};
    LateWidget<HtmlView> pageView{[this] { createViews(); }};

    // In downloadGroup.
    ButtonControl startButton;
    ButtonControl stopButton;
    LabelControl intervalLabel;
    EditControl intervalEdit;
    LabelControl intervalUnitLabel;
    LabelControl statusLabel;
    LabelControl speedLabel;
    LabelControl singleUrlLabel;
    EditControl singleUrlEdit;
    ButtonControl downloadSingleButton;
    LabelControl currentNameLabel;
    LabelControl blankLabel;
    ProgressControl progressBar;
    TimerControl playTimer;
    TimerControl progressTimer;
    TimerControl speedTimer;
    TimerControl queueTimer;
    // "skip sounds downloaded before": recorded sounds are skipped even when their file moved.
    CheckControl skipRecordedCheck;
    // What happens to a saved file: its tag written, an iPhone ringtone made beside it.
    CheckControl tagFilesCheck;
    CheckControl makeRingtoneCheck;

    // Runs `job` once the browser views exist: at once if they do.
    void whenViewsReady(std::function<void()> job);

    // The window's size and place, to be given back at the next start.
    QByteArray placement() const;
    // Takes a placement from placement() instead of the form's size and place; false, and
    // nothing changes, when it cannot be used.
    bool restorePlacement(const QByteArray& saved);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // How a control follows the window's growth beyond the form's size: each edge moves by
    // its factor times the growth (left and right by the width's, top and bottom by the
    // height's).
    struct Anchor {
        QWidget* widget;
        QRect form;
        double left, right, top, bottom;
    };

    void anchor(QWidget* widget, double left, double right, double top, double bottom);
    void layoutControls();
    void layoutTopRow();
    void createViews();
    void placePlayerInTabOrder();

    std::vector<Anchor> m_anchors;
    QWidget* m_viewHost = nullptr;
    bool m_viewsCreated = false;
    std::vector<std::function<void()>> m_whenViewsReady;
    bool m_shownOnce = false;
    bool m_placementRestored = false;
    bool m_paintedOnce = false;
};

// The window's outer size and place on the screen.
constexpr int kMainWindowLeft = 50;
constexpr int kMainWindowTop = 50;
constexpr int kMainWindowWidth = 874;
constexpr int kMainWindowHeight = 478;
// The client area the form's coordinates are laid out in; the window is never smaller.
constexpr int kFormClientWidth = 866;
constexpr int kFormClientHeight = 448;
// The status bar's height, taken from the tab's lists at the form's size.
constexpr int kStatusBarHeight = 22;

}  // namespace rf
