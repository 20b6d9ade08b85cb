#pragma once
#include <string>

#include <QWidget>

#include "button_control.h"
#include "check_control.h"
#include "edit_control.h"
#include "label_control.h"
#include "list_control.h"
#include "progress_control.h"
#include "timer_control.h"

class QAction;
class QGroupBox;
class QMenu;
class QTabWidget;

namespace rf {

class HtmlView;
class PlayerView;

// The program's one window with every control, placed as the form places them. Handlers
// reach the controls by name; the events are connected elsewhere (event routing).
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
    LabelControl noticeLabel;
    QTabWidget* mainTab = nullptr;
    QGroupBox* downloadGroup = nullptr;
    TimerControl resolveTimer;
    QMenu* soundMenu = nullptr;
    QAction* playMenuItem = nullptr;
    QAction* deleteMenuItem = nullptr;
    QAction* clearMenuItem = nullptr;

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
    PlayerView* playerView = nullptr;
    HtmlView* statsView = nullptr;
    HtmlView* pageView = nullptr;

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

signals:
    // The first time the window is shown on screen.
    void firstShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_shownOnce = false;
};

// The window's outer size and place on the screen.
constexpr int kMainWindowLeft = 50;
constexpr int kMainWindowTop = 50;
constexpr int kMainWindowWidth = 874;
constexpr int kMainWindowHeight = 478;

}  // namespace rf
