#include "main_window.h"

#include <QCheckBox>
#include <QFrame>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "browser/html_view.h"
#include "browser/player_view.h"
#include "elided_line_edit.h"
#include "qt_text.h"
#include "report_list_model.h"
#include "report_list_widget.h"
#include "ui_dispatch.h"

namespace rf {
namespace {

template <typename W> W* place(W* widget, int left, int top, int width, int height)
{
    widget->setGeometry(left, top, width, height);
    return widget;
}

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QLabel* label(QWidget* parent, const char* caption, bool transparent, int l, int t, int w, int h)
{
    auto* widget = place(new QLabel(text(caption), parent), l, t, w, h);
    widget->setObjectName(transparent ? QStringLiteral("transparentLabel") : QStringLiteral("label"));
    // Captions carry names taken from pages; markup in them is text, not formatting.
    widget->setTextFormat(Qt::PlainText);
    widget->setAutoFillBackground(!transparent);
    if (transparent)
        widget->setAttribute(Qt::WA_TranslucentBackground);
    return widget;
}

QLineEdit* edit(QWidget* parent, const QString& initial, int l, int t, int w, int h)
{
    return place(new QLineEdit(initial, parent), l, t, w, h);
}

QPushButton* button(QWidget* parent, const char* caption, int l, int t, int w, int h)
{
    return place(new QPushButton(text(caption), parent), l, t, w, h);
}

QTimer* timer(QObject* parent)
{
    auto* t = new QTimer(parent);
    t->setTimerType(Qt::PreciseTimer);
    return t;
}

// Shares of the page's extra width: the channel list, the category list, the sound list.
constexpr double kChannelShare = 0.12;
constexpr double kCategoryEdge = 0.34;  // the channel and category lists' shares together
// Share of the download area's extra width that goes to the current name in its middle.
constexpr double kStatusShare = 0.5;
// The top row: the folder box keeps at least this width; the gaps between its controls.
constexpr int kSaveDirEditMinWidth = 59;
constexpr int kTopRowGap = 3;
constexpr int kNoticeGap = 6;
constexpr int kSpeedLabelWidth = 170;

}  // namespace

MainWindow::MainWindow(const std::string& siteBase, QWidget* parent) : QWidget(parent)
{
    initUiDispatch();
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(text("ringfetch 铃声批量下载器 1.0 —— ringfetch 工作室出品"));
    // The client area that an 874 x 478 frame leaves; corrected to the real frame when shown.
    resize(kFormClientWidth, kFormClientHeight);
    setMinimumSize(kFormClientWidth, kFormClientHeight);
    move(kMainWindowLeft, kMainWindowTop);

    saveDirLabel.attach(label(this, "保存目录：", false, 8, 1, 59, 24));
    // Placed again by layoutTopRow once the notice's width is known.
    saveDirEdit.attach(place(new ElidedLineEdit(QStringLiteral("G:\\LS\\"), this), 67, 3, 59, 20));
    chooseDirButton.attach(button(this, "选择目录", 129, 3, 72, 20));
    openDirButton.attach(button(this, "打开目录", 204, 3, 72, 20));
    noticeLabel.attach(label(this,
                             "软件支持单曲,批量两种模式下载及铃声播放,如果您喜欢请推荐给身边的朋友哦! "
                             "提醒:所有列表需要双击使用.",
                             false, 232, 1, 632, 24));
    // A smaller type than the controls': the folder box needs the room more.
    noticeLabel.widget()->setObjectName(QStringLiteral("noticeLabel"));

    constexpr int bar = kStatusBarHeight;
    mainTab = place(new QTabWidget(this), 4, 27, 860, 320 - bar);
    mainTab->setObjectName(QStringLiteral("mainTab"));
    auto* page = new QWidget;
    mainTab->addTab(page, text("铃声批量下载"));
    // The form places the page's controls relative to the whole tab control, header included.
    QWidget* tab = mainTab;

    downloadGroup = place(new QGroupBox(text("下载区域"), this), 5, 352 - bar, 859, 96);
    statusBar = place(new QFrame(this), 0, kFormClientHeight - bar, kFormClientWidth, bar);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    downloadGroup->setObjectName(QStringLiteral("downloadGroup"));
    resolveTimer.attach(timer(this));

    soundMenu = new QMenu(text("菜单"), this);
    soundMenu->setObjectName(QStringLiteral("soundMenu"));
    playMenuItem = soundMenu->addAction(text("播放选中铃声"));
    soundMenu->addSeparator();
    deleteMenuItem = soundMenu->addAction(text("删除选中铃声"));
    clearMenuItem = soundMenu->addAction(text("清空所有铃声"));
    soundMenu->addSeparator();
    retryFailedMenuItem = soundMenu->addAction(text("重试下载失败的铃声"));
    retryFailedMenuItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // The window holds it too, so the keys work without the menu open.
    addAction(retryFailedMenuItem);
    openFileFolderMenuItem = soundMenu->addAction(text("打开所在目录"));
    makeRingtoneMenuItem = soundMenu->addAction(text("生成 iPhone 铃声"));

    channelList.attach(place(new ReportListWidget(tab), 4, 22, 72, 293 - bar),
                       {{"频道列表", 70, false}, {"地址", 0, false}});
    categoryList.attach(place(new ReportListWidget(tab), 80, 22, 217, 268 - bar),
                        {{"分类列表", 215, false}, {"链接", 0, false}});
    prevCategoryPageButton.attach(button(tab, "上一页分类", 80, 295 - bar, 92, 20));
    nextCategoryPageButton.attach(button(tab, "下一页分类", 204, 296 - bar, 92, 20));
    appendCheck.attach(place(new QCheckBox(text("叠加铃声"), tab), 304, 24, 72, 16));
    customCategoryLabel.attach(label(tab, "输入自定义分类：", true, 380, 23, 104, 16));
    customCategoryEdit.attach(edit(tab, toQString(siteBase + "/channel/1"), 476, 24, 216, 16));
    fetchSoundsButton.attach(button(tab, "获取铃声", 700, 24, 64, 16));
    prevSoundPageButton.attach(button(tab, "上页", 771, 23, 39, 18));
    nextSoundPageButton.attach(button(tab, "下页", 816, 23, 39, 18));
    soundList.attach(place(new ReportListWidget(tab), 300, 43, 555, 250 - bar), {{"序号", 50, false},
                                                                                 {"铃声名称", 150, false},
                                                                                 {"铃声地址[右键更多功能]", 250, false},
                                                                                 {"下载状态", 100, true},
                                                                                 {"失败原因", 0, false}});
    // A failed row's reason stays on it: the status cell's tooltip.
    soundList.model()->setToolTipSource(3, 4);
    // Several sounds can be selected to delete them; play takes the current one.
    soundList.widget()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The page-loading views live in a host of no size: shown (their pages run as in a shown
    // view) yet nowhere on screen, and out of the keyboard's way.
    m_viewHost = place(new QWidget(tab), 764, 5, 0, 0);
    m_viewHost->setEnabled(false);

    QWidget* group = downloadGroup;
    startButton.attach(button(group, "开始下载", 14, 19, 80, 24));
    stopButton.attach(button(group, "停止下载", 104, 19, 80, 24));
    intervalLabel.attach(label(group, "下载间隔：", true, 198, 24, 64, 16));
    intervalEdit.attach(edit(group, QStringLiteral("8"), 262, 24, 40, 16));
    intervalUnitLabel.attach(label(group, "秒", true, 304, 24, 24, 16));
    // The status line takes the bar's width but the speed's, which keeps to the right end.
    statusLabel.attach(label(statusBar, "等待任务", true, 8, 2, kFormClientWidth - 24 - kSpeedLabelWidth, bar - 4));
    speedLabel.attach(
        label(statusBar, "下载速度", true, kFormClientWidth - 8 - kSpeedLabelWidth, 2, kSpeedLabelWidth, bar - 4));
    speedLabel.widget()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    problemIndicator = new QLabel(statusBar);
    problemIndicator->setObjectName(QStringLiteral("problemIndicator"));
    problemIndicator->setAccessibleName(text("问题"));
    problemIndicator->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(14, 14));
    problemIndicator->setGeometry(kFormClientWidth - 8 - kSpeedLabelWidth - 20, 2, 16, bar - 4);
    problemIndicator->setAlignment(Qt::AlignCenter);
    problemIndicator->hide();
    singleUrlLabel.attach(label(group, "请输入单曲铃声播放地址:", true, 552, 8, 163, 24));
    singleUrlEdit.attach(edit(group, toQString(siteBase + "/sound/17100"), 555, 42, 296, 20));
    downloadSingleButton.attach(button(group, "下载单首铃声", 755, 14, 96, 20));
    // It takes the middle of the row the status and speed lines left for the status bar.
    currentNameLabel.attach(label(group, "当前正在下载铃声(名称)：", false, 8, 48, 539, 16));
    blankLabel.attach(label(group, "", false, 526, 48, 245, 16));
    // It overlaps singleUrlEdit; nothing writes it, so the edit box stays in front.
    blankLabel.widget()->lower();
    skipRecordedCheck.attach(place(new QCheckBox(text("跳过以前下载过的铃声"), group), 340, 15, 190, 18));
    // The options for saved files take the progress row's right end, the one place the form left.
    tagFilesCheck.attach(place(new QCheckBox(text("写入标签"), group), 583, 68, 76, 18));
    makeRingtoneCheck.attach(place(new QCheckBox(text("同时生成 iPhone 铃声 (.m4r)"), group), 665, 68, 186, 18));
    auto* progress = place(new QProgressBar(group), 8, 68, 567, 18);
    progress->setRange(0, 100);
    progress->setValue(0);
    progressBar.attach(progress);
    playTimer.attach(timer(this));
    progressTimer.attach(timer(this));
    speedTimer.attach(timer(this));
    queueTimer.attach(timer(this));

    anchor(mainTab, 0, 1, 0, 1);
    anchor(downloadGroup, 0, 1, 1, 1);
    anchor(statusBar, 0, 1, 1, 1);
    anchor(channelList.widget(), 0, kChannelShare, 0, 1);
    anchor(categoryList.widget(), kChannelShare, kCategoryEdge, 0, 1);
    anchor(prevCategoryPageButton.widget(), kChannelShare, kChannelShare, 1, 1);
    anchor(nextCategoryPageButton.widget(), kCategoryEdge, kCategoryEdge, 1, 1);
    anchor(appendCheck.widget(), kCategoryEdge, kCategoryEdge, 0, 0);
    anchor(customCategoryLabel.widget(), kCategoryEdge, kCategoryEdge, 0, 0);
    anchor(customCategoryEdit.widget(), kCategoryEdge, 1, 0, 0);
    anchor(fetchSoundsButton.widget(), 1, 1, 0, 0);
    anchor(prevSoundPageButton.widget(), 1, 1, 0, 0);
    anchor(nextSoundPageButton.widget(), 1, 1, 0, 0);
    anchor(soundList.widget(), kCategoryEdge, 1, 0, 1);
    anchor(statusLabel.widget(), 0, 1, 0, 0);
    anchor(speedLabel.widget(), 1, 1, 0, 0);
    anchor(problemIndicator, 1, 1, 0, 0);
    anchor(singleUrlLabel.widget(), kStatusShare, kStatusShare, 0, 0);
    anchor(singleUrlEdit.widget(), kStatusShare, 1, 0, 0);
    anchor(downloadSingleButton.widget(), 1, 1, 0, 0);
    anchor(currentNameLabel.widget(), 0, kStatusShare, 0, 0);
    anchor(blankLabel.widget(), kStatusShare, 1, 0, 0);
    anchor(progressBar.widget(), 0, 1, 0, 0);
    anchor(tagFilesCheck.widget(), 1, 1, 0, 0);
    anchor(makeRingtoneCheck.widget(), 1, 1, 0, 0);

    // The keyboard walks the window from top left to bottom right.
    const std::vector<QWidget*> tabOrder = {saveDirEdit.widget(),
                                            chooseDirButton.widget(),
                                            openDirButton.widget(),
                                            mainTab,
                                            channelList.widget(),
                                            categoryList.widget(),
                                            prevCategoryPageButton.widget(),
                                            nextCategoryPageButton.widget(),
                                            appendCheck.widget(),
                                            customCategoryEdit.widget(),
                                            fetchSoundsButton.widget(),
                                            prevSoundPageButton.widget(),
                                            nextSoundPageButton.widget(),
                                            soundList.widget(),
                                            startButton.widget(),
                                            stopButton.widget(),
                                            intervalEdit.widget(),
                                            singleUrlEdit.widget(),
                                            downloadSingleButton.widget()};
    for (size_t i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // The work starts in the channel list; the folder box, unfocused, shows a long path's
    // start and end.
    channelList.widget()->setFocus();

    // The notice's width follows its font, which the skin sets.
    noticeLabel.widget()->installEventFilter(this);
    layoutControls();
}

MainWindow::~MainWindow()
{
    // The player goes with the window's children, after this object has stopped being one.
    if (playerView.exists())
        playerView.get()->removeEventFilter(this);
}

void MainWindow::whenViewsReady(std::function<void()> job)
{
    if (m_viewsCreated)
        job();
    else
        m_whenViewsReady.push_back(std::move(job));
}

QByteArray MainWindow::placement() const
{
    return saveGeometry();
}

bool MainWindow::restorePlacement(const QByteArray& saved)
{
    if (saved.isEmpty() || !restoreGeometry(saved))
        return false;
    m_placementRestored = true;
    return true;
}

void MainWindow::createViews()
{
    if (m_viewsCreated)
        return;
    m_viewsCreated = true;
    auto* player = place(new PlayerView(mainTab), 300, 295 - kStatusBarHeight, 555, 22);
    playerView.set(player);
    statsView.set(place(new HtmlView(m_viewHost), 0, 0, 24, 16));
    pageView.set(place(new HtmlView(m_viewHost), 48, 0, 8, 16));
    anchor(player, kCategoryEdge, 1, 1, 1);
    layoutControls();
    player->show();
    statsView.get()->show();
    pageView.get()->show();
    placePlayerInTabOrder();
    // The view's page widget, which takes its focus, comes later and would join the end.
    player->installEventFilter(this);
    const std::vector<std::function<void()>> jobs = std::move(m_whenViewsReady);
    m_whenViewsReady.clear();
    for (const auto& job : jobs)
        job();
}

void MainWindow::placePlayerInTabOrder()
{
    // The view passes its focus to its page widget: that is the one to place.
    QWidget* player = playerView.get();
    QWidget* target = player->focusProxy() != nullptr ? player->focusProxy() : player;
    setTabOrder(soundList.widget(), target);
    setTabOrder(target, startButton.widget());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ChildPolished && playerView.exists() && watched == playerView.get())
        QTimer::singleShot(0, this, [this] { placePlayerInTabOrder(); });
    if (watched == noticeLabel.widget() &&
        (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        layoutTopRow();
    return QWidget::eventFilter(watched, event);
}

void MainWindow::anchor(QWidget* widget, double left, double right, double top, double bottom)
{
    m_anchors.push_back({widget, widget->geometry(), left, right, top, bottom});
}

void MainWindow::layoutControls()
{
    const int dx = std::max(0, width() - kFormClientWidth);
    const int dy = std::max(0, height() - kFormClientHeight);
    const auto moved = [](int edge, double factor, int growth) {
        return edge + static_cast<int>(std::lround(factor * growth));
    };
    for (const Anchor& a : m_anchors) {
        const QPoint topLeft(moved(a.form.left(), a.left, dx), moved(a.form.top(), a.top, dy));
        const QPoint bottomRight(moved(a.form.right(), a.right, dx), moved(a.form.bottom(), a.bottom, dy));
        a.widget->setGeometry(QRect(topLeft, bottomRight));
    }
    layoutTopRow();
}

void MainWindow::layoutTopRow()
{
    // From the right: the notice as wide as its text needs (cut only when even the smallest
    // folder box would not fit), the two folder buttons, then the folder box in what is left.
    const int right = width() - (kFormClientWidth - 864);
    const int fixed = 67 + kSaveDirEditMinWidth + kTopRowGap + 72 + kTopRowGap + 72 + kNoticeGap;
    QLabel* notice = noticeLabel.widget();
    const int noticeWidth = std::min(notice->sizeHint().width(), right - fixed);
    notice->setGeometry(right - noticeWidth, 1, noticeWidth, 24);
    QWidget* open = openDirButton.widget();
    open->setGeometry(notice->x() - kNoticeGap - 72, 3, 72, 20);
    QWidget* choose = chooseDirButton.widget();
    choose->setGeometry(open->x() - kTopRowGap - 72, 3, 72, 20);
    saveDirEdit.widget()->setGeometry(67, 3, choose->x() - kTopRowGap - 67, 20);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    if (!m_placementRestored) {
        const QSize frame = frameGeometry().size() - geometry().size();
        resize(kMainWindowWidth - frame.width(), kMainWindowHeight - frame.height());
    }
}

void MainWindow::paintEvent(QPaintEvent* /*event*/)
{
    // The skin's window background.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    if (m_paintedOnce)
        return;
    m_paintedOnce = true;
    QTimer::singleShot(0, this, [this] { createViews(); });
}

}  // namespace rf
