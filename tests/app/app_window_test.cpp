// The main window's controls as the form places them and as they follow a resized window, the
// wrappers the handlers use (also from worker threads), the keyboard, the browser views made
// after the first paint, Qt's translations, and the save-directory chooser on the real folder
// dialog.
#include <QtTest>

#include <algorithm>
#include <thread>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWebEngineView>

#include "app/app_config.h"
#include "app/main_window.h"
#include "app/profile_file.h"
#include "app/program_fixture.h"
#include "app/qt_text.h"
#include "app/qt_translations.h"
#include "app/report_list_model.h"
#include "app/report_list_widget.h"
#include "app/worker_thread.h"
#include "browser/html_view.h"
#include "browser/player_view.h"
#include "web/codepage.h"

using namespace rf;

namespace {

// The text a control shows: a label's or edit's text, any button's text (check boxes included, as
// QAbstractButton), or a group box's title. It is empty for every other widget, which is what the
// table expects for the tab, lists, views and status bar.
QString caption(QWidget* w)
{
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    return {};
}

// Header texts of all the model's columns in order, hidden ones included.
QStringList headers(ListControl& list)
{
    QStringList result;
    for (int i = 0; i < list.model()->columnCount(); ++i)
        result << list.model()->headerData(i, Qt::Horizontal).toString();
    return result;
}

// The model is flushed first, because elsewhere the model's row count has to be waited for to
// catch up with the list's, while the row just appended here must be readable at once.
int alignment(ListControl& list, int row, int column)
{
    list.model()->flush();
    return list.model()->index(row, column).data(Qt::TextAlignmentRole).toInt();
}

// The column lies wholly inside the list's visible width and is wide enough for `text`.
bool columnShows(ListControl& list, int column, const QString& text)
{
    ReportListWidget* view = list.widget();
    // The right edge is the section's place in the viewport, which moves with scrolling, plus its
    // width; the width must also be strictly greater than the text's advance.
    const int right = view->header()->sectionViewportPosition(column) + view->columnWidth(column);
    return right <= view->viewport()->width() &&
           view->columnWidth(column) > view->fontMetrics().horizontalAdvance(text);
}

std::vector<std::string> column(ListControl& list, int c)
{
    std::vector<std::string> cells;
    // Cells come out of the list in code-page bytes and are turned into UTF-8, so they compare
    // with plain literals.
    for (int row = 0; row < list.rowCount(); ++row)
        cells.push_back(ansiToUtf8(list.cell(row, c)));
    return cells;
}

void clickRow(ListControl& list, int row, Qt::KeyboardModifiers modifiers = {})
{
    // Clicks the middle of the row's rectangle in the viewport, where the view takes mouse input;
    // the modifiers give Ctrl and Shift selection.
    QTest::mouseClick(list.widget()->viewport(), Qt::LeftButton, modifiers, list.widget()->rowRect(row).center());
}

// The part of the widget that its parents leave on screen, in window coordinates.
QRect onScreen(QWidget* widget)
{
    QRect rect = widget->rect();
    for (QWidget* w = widget; !w->isWindow(); w = w->parentWidget())
        rect = rect.translated(w->pos()) & w->parentWidget()->rect();
    return rect;
}

bool requested(rf::test::ProgramFixture& f, const std::string& prefix)
{
    const std::vector<std::string> log = f.siteRequests();
    // rfind at 0 is a starts-with test: a logged request counts when it begins with the prefix,
    // whatever query follows.
    return std::any_of(log.begin(), log.end(), [&](const std::string& r) { return r.rfind(prefix, 0) == 0; });
}

}  // namespace

class AppWindowTest : public QObject {
    Q_OBJECT
private slots:
    void controlsArePlacedAsTheFormSays();
    void listsMenuAndTimers();
    void listTakesAPageInOneStep();
    void wrappersWorkFromAWorkerThread();
    void resizedWindowGrowsTheLists_data();
    void resizedWindowGrowsTheLists();
    void viewsComeAfterTheFirstPaintAndLoadOutOfSight();
    void keyboardTriggersTheActions_data();
    void keyboardTriggersTheActions();
    void deleteKeyAndSeveralSelectedRows();
    void tabWalksTheWindowInReadingOrder();
    void placementIsGivenBack();
    void qtTextsInTheUsersLanguage_data();
    void qtTextsInTheUsersLanguage();
    void chooserStoresTheChosenFolder_data();
    void chooserStoresTheChosenFolder();
};

// The window is built but not shown for the table checks, so geometry comes straight from the
// constructor; only the frame size waits for the window to be exposed.
void AppWindowTest::controlsArePlacedAsTheFormSays()
{
    MainWindow w("http://site.test");
    struct Control {
        QWidget* widget;
        QWidget* parent;
        QRect rect;
        const char* text;
    };
    QWidget* tab = w.mainTab;
    QWidget* group = w.downloadGroup;
    // The form's places, but for the top row (laid out from the notice's width, see the layout
    // test), the status bar along the bottom and the tab's lists made shorter for it.
    constexpr int bar = kStatusBarHeight;
    QWidget* status = w.statusBar;
    // With the status bar 866 wide, the status label spans 8 to 680 (866 - 24 - 170 = 672 wide)
    // and the speed label 688 to 858, which leaves an 8-pixel gap and 8-pixel margins.
    const std::vector<Control> controls = {
        {w.saveDirLabel.widget(), &w, {8, 1, 59, 24}, "保存目录："},
        {w.mainTab, &w, {4, 27, 860, 320 - bar}, ""},
        {w.downloadGroup, &w, {5, 352 - bar, 859, 96}, "下载区域"},
        {w.statusBar, &w, {0, 448 - bar, 866, bar}, ""},
        {w.channelList.widget(), tab, {4, 22, 72, 293 - bar}, ""},
        {w.categoryList.widget(), tab, {80, 22, 217, 268 - bar}, ""},
        {w.prevCategoryPageButton.widget(), tab, {80, 295 - bar, 92, 20}, "上一页分类"},
        {w.nextCategoryPageButton.widget(), tab, {204, 296 - bar, 92, 20}, "下一页分类"},
        {w.appendCheck.widget(), tab, {304, 24, 72, 16}, "叠加铃声"},
        {w.customCategoryLabel.widget(), tab, {380, 23, 104, 16}, "输入自定义分类："},
        {w.customCategoryEdit.widget(), tab, {476, 24, 216, 16}, "http://site.test/channel/1"},
        {w.fetchSoundsButton.widget(), tab, {700, 24, 64, 16}, "获取铃声"},
        {w.prevSoundPageButton.widget(), tab, {771, 23, 39, 18}, "上页"},
        {w.nextSoundPageButton.widget(), tab, {816, 23, 39, 18}, "下页"},
        {w.soundList.widget(), tab, {300, 43, 555, 250 - bar}, ""},
        {w.playerView, tab, {300, 295 - bar, 555, 22}, ""},
        {w.startButton.widget(), group, {14, 19, 80, 24}, "开始下载"},
        {w.stopButton.widget(), group, {104, 19, 80, 24}, "停止下载"},
        {w.intervalLabel.widget(), group, {198, 24, 64, 16}, "下载间隔："},
        {w.intervalEdit.widget(), group, {262, 24, 40, 16}, "8"},
        {w.intervalUnitLabel.widget(), group, {304, 24, 24, 16}, "秒"},
        {w.statusLabel.widget(), status, {8, 2, 866 - 24 - 170, bar - 4}, "等待任务"},
        {w.speedLabel.widget(), status, {866 - 8 - 170, 2, 170, bar - 4}, "下载速度"},
        {w.singleUrlLabel.widget(), group, {552, 8, 163, 24}, "请输入单曲铃声播放地址:"},
        {w.singleUrlEdit.widget(), group, {555, 42, 296, 20}, "http://site.test/sound/17100"},
        {w.downloadSingleButton.widget(), group, {755, 14, 96, 20}, "下载单首铃声"},
        {w.currentNameLabel.widget(), group, {8, 48, 539, 16}, "当前正在下载铃声(名称)："},
        {w.blankLabel.widget(), group, {526, 48, 245, 16}, ""},
        {w.progressBar.widget(), group, {8, 68, 567, 18}, ""},
        {w.skipRecordedCheck.widget(), group, {340, 15, 190, 18}, "跳过以前下载过的铃声"},
        {w.tagFilesCheck.widget(), group, {583, 68, 76, 18}, "写入标签"},
        {w.makeRingtoneCheck.widget(), group, {665, 68, 186, 18}, "同时生成 iPhone 铃声 (.m4r)"},
    };
    for (const Control& c : controls) {
        const QString name = QString::fromUtf8(c.text);
        // The control's caption names it in the failure message when its pointer is missing.
        QVERIFY2(c.widget != nullptr, qPrintable(name));
        QCOMPARE(c.widget->parentWidget(), c.parent);
        // Geometry is relative to the parent, so the controls of the tab and of the download group
        // are checked in their own parent's coordinates.
        QCOMPARE(c.widget->geometry(), c.rect);
        QCOMPARE(caption(c.widget), name);
        // Every control starts enabled, the download area's buttons included.
        QVERIFY(c.widget->isEnabled());
    }
    // One tab only; every check box starts unchecked, and the progress bar runs from 0 to 100 and
    // stands at 0.
    QCOMPARE(w.mainTab->count(), 1);
    QCOMPARE(w.mainTab->tabText(0), QStringLiteral("铃声批量下载"));
    QVERIFY(!w.appendCheck.checked());
    QVERIFY(!w.skipRecordedCheck.checked());
    QVERIFY(!w.tagFilesCheck.checked());
    QVERIFY(!w.makeRingtoneCheck.checked());
    QCOMPARE(w.progressBar.minimum(), 0);
    QCOMPARE(w.progressBar.maximum(), 100);
    QCOMPARE(w.progressBar.position(), 0);
    QVERIFY(!w.windowTitle().isEmpty());
    // A caption that holds markup (a sound's name from a page) is shown as the characters it is.
    w.currentNameLabel.setCaption("x.mp3");
    const int plainWidth = w.currentNameLabel.widget()->sizeHint().width();
    w.currentNameLabel.setCaption("<b></b>x.mp3");
    // Under rich text the empty tags would draw nothing and both widths would match; a wider hint
    // shows the tags are drawn as characters.
    QVERIFY(w.currentNameLabel.widget()->sizeHint().width() > plainWidth);

    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The whole frame, title bar included, matches the form's size, and that is only known once
    // the window is exposed.
    QCOMPARE(w.frameGeometry().size(), QSize(kMainWindowWidth, kMainWindowHeight));
}

void AppWindowTest::listsMenuAndTimers()
{
    MainWindow w("http://site.test");
    // Each list's columns as the form names them; the channel and category lists carry a second,
    // address column.
    QCOMPARE(headers(w.channelList), (QStringList{"频道列表", "地址"}));
    QCOMPARE(headers(w.categoryList), (QStringList{"分类列表", "链接"}));
    QCOMPARE(headers(w.soundList), (QStringList{"序号", "铃声名称", "铃声地址[右键更多功能]", "下载状态", "失败原因"}));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The address columns hold data but are not seen; the lists' one named column fills them.
    QCOMPARE(w.channelList.widget()->columnWidth(1), 0);
    QCOMPARE(w.categoryList.widget()->columnWidth(1), 0);
    QCOMPARE(w.channelList.widget()->columnWidth(0), w.channelList.widget()->viewport()->width());
    // The sound list draws no root decoration; it is a flat list of rows.
    QVERIFY(!w.soundList.widget()->rootIsDecorated());
    const int row = w.soundList.appendRow();
    w.soundList.setCell(row, 3, utf8ToAnsi("等待下载"));
    // Only the status column is centred; the name column carries no centring flag.
    QCOMPARE(alignment(w.soundList, row, 3) & Qt::AlignHorizontal_Mask, int(Qt::AlignHCenter));
    QCOMPARE(alignment(w.soundList, row, 1) & Qt::AlignHCenter, 0);
    // Each status word, and the column's own header, must fit wholly in the status column as first
    // shown.
    for (const char* status : {"下载状态", "等待下载", "正在下载", "下载完成", "文件重复"})
        QVERIFY2(columnShows(w.soundList, 3, QString::fromUtf8(status)), status);
    // A hidden column still holds its text.
    const int c = w.channelList.appendRow();
    w.channelList.setCell(c, 1, "http://site.test/channel/2");
    QCOMPARE(w.channelList.cell(c, 1), std::string("http://site.test/channel/2"));

    QCOMPARE(w.soundMenu->title(), QStringLiteral("菜单"));
    const QList<QAction*> items = w.soundMenu->actions();
    // Eight items in order: play, a separator, delete and clear from the form, then a separator
    // and the three added items.
    QCOMPARE(items.size(), 8);
    QCOMPARE(items[0], w.playMenuItem);
    QVERIFY(items[1]->isSeparator());
    QCOMPARE(items[2], w.deleteMenuItem);
    QCOMPARE(items[3], w.clearMenuItem);
    // Added after the form's items: the failed rows again, the folder of a saved row's file and
    // an iPhone ringtone of it (both shown only for such a row).
    QVERIFY(items[4]->isSeparator());
    QCOMPARE(items[5], w.retryFailedMenuItem);
    QCOMPARE(w.retryFailedMenuItem->text(), QStringLiteral("重试下载失败的铃声"));
    // The retry item also carries Ctrl+R.
    QCOMPARE(w.retryFailedMenuItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    QCOMPARE(items[6], w.openFileFolderMenuItem);
    QCOMPARE(items[6]->text(), QStringLiteral("打开所在目录"));
    QCOMPARE(items[7], w.makeRingtoneMenuItem);
    QCOMPARE(items[7]->text(), QStringLiteral("生成 iPhone 铃声"));
    QCOMPARE(w.playMenuItem->text(), QStringLiteral("播放选中铃声"));
    QCOMPARE(w.deleteMenuItem->text(), QStringLiteral("删除选中铃声"));
    QCOMPARE(w.clearMenuItem->text(), QStringLiteral("清空所有铃声"));
    for (QAction* a : {w.playMenuItem, w.deleteMenuItem, w.clearMenuItem})
        QVERIFY(a->isVisible() && a->isEnabled() && !a->isChecked());

    // All five timers start with period 0, which is the stopped state.
    for (TimerControl* t : {&w.resolveTimer, &w.playTimer, &w.progressTimer, &w.speedTimer, &w.queueTimer})
        QCOMPARE(t->period(), 0);
    int ticks = 0;
    // The handler stops the timer inside its own third timeout; a final count of exactly 3 shows
    // that no tick comes after setPeriod(0).
    connect(w.speedTimer.widget(), &QTimer::timeout, this, [&] {
        if (++ticks == 3)
            w.speedTimer.setPeriod(0);
    });
    // The period reads back as set while the timer runs.
    w.speedTimer.setPeriod(20);
    QCOMPARE(w.speedTimer.period(), 20);
    QTRY_COMPARE_WITH_TIMEOUT(w.speedTimer.period(), 0, 30000);
    QCOMPARE(ticks, 3);
}

void AppWindowTest::wrappersWorkFromAWorkerThread()
{
    MainWindow w("http://site.test");
    ListControl& list = w.soundList;
    std::atomic<bool> finished{false};
    std::vector<std::string> seen;
    int selectionSeen = -2;
    // Every call below runs on a plain std::thread; the results are copied out and compared on the
    // test thread after the join.
    std::thread worker([&] {
        list.deleteAll();
        for (int i = 0; i < 200; ++i) {
            const int row = list.appendRow();
            // Column 0 gets the row index at insertion, so after row 0 is deleted the first row
            // reads "1".
            list.setCell(row, 0, std::to_string(row));
            list.setCell(row, 1, utf8ToAnsi("铃声") + std::to_string(i));
        }
        list.deleteRow(0);
        // After the delete there are 199 rows; row 198 holds the name of i = 199, and row 199, row
        // -1 and column 9 are out of range and read as empty text.
        seen = {std::to_string(list.rowCount()),
                list.cell(0, 0),
                list.cell(198, 1),
                list.cell(199, 0),
                list.cell(-1, 0),
                list.cell(0, 9)};
        // Nothing was selected, so selection reads -1.
        selectionSeen = list.selection();
        w.statusLabel.setCaption(utf8ToAnsi("正在下载 - 第1行 任务"));
        finished = true;
    });
    // QTRY_VERIFY keeps processing the GUI thread's events while it polls, so any calls the
    // wrappers hand to that thread are served before the join.
    QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 60000);
    worker.join();
    QCOMPARE(seen, (std::vector<std::string>{"199", "1", utf8ToAnsi("铃声199"), "", "", ""}));
    QCOMPARE(selectionSeen, -1);
    // The caption set from the worker reaches the label and reads back as UTF-8 text in the
    // widget.
    QCOMPARE(w.statusLabel.widget()->text(), QStringLiteral("正在下载 - 第1行 任务"));
    list.select(5);
    QCOMPARE(list.selection(), 5);
    // Rows run from 0 to 198 after the delete, so 199 is refused.
    QVERIFY(!list.deleteRow(199));
}

void AppWindowTest::listTakesAPageInOneStep()
{
    MainWindow w("http://site.test");
    ListControl& list = w.soundList;
    ReportListModel* model = list.model();
    // The spies count how the model learns of rows: a reset for a whole page, an insertion for
    // rows added to a page already shown.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
    const auto fill = [&](int rows) {
        for (int i = 0; i < rows; ++i) {
            const int row = list.appendRow();
            list.setCell(row, 0, std::to_string(row + 1));
            list.setCell(row, 1, utf8ToAnsi("铃声") + std::to_string(row));
        }
    };

    // 2000 rows added to an empty list reach the model as one reset with no insertion; the list
    // has them at once, the model only after events are processed.
    fill(2000);
    QCOMPARE(list.rowCount(), 2000);
    QCOMPARE(list.cell(1999, 1), utf8ToAnsi("铃声1999"));
    QTRY_COMPARE(model->rowCount(), 2000);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(inserts.count(), 0);

    // Appended to a shown page: one insertion; a row deleted before the views saw it, and one
    // they saw, keep the views and the rows in step.
    fill(10);
    QVERIFY(list.deleteRow(2005));
    QVERIFY(list.deleteRow(0));
    QCOMPARE(list.rowCount(), 2008);
    QTRY_COMPARE(model->rowCount(), 2008);
    // The ten rows and the two deletes reach the model as a single insertion.
    QCOMPARE(inserts.count(), 1);
    QCOMPARE(ansiToUtf8(list.cell(2003, 1)), std::string("铃声2004"));
    QCOMPARE(model->index(2003, 1).data().toString(), QStringLiteral("铃声2004"));
    QCOMPARE(model->index(2004, 1).data().toString(), QStringLiteral("铃声2006"));

    // Many rows in one call (a page as the catalogue lists it): their first cells, the rest
    // empty, one more insertion; more cells a row than columns is refused.
    QCOMPARE(list.appendRows({"a", utf8ToAnsi("铃声甲"), "b", utf8ToAnsi("铃声乙的名字很长")}, 2), 2008);
    QCOMPARE(list.rowCount(), 2010);
    QCOMPARE(ansiToUtf8(list.cell(2009, 1)), std::string("铃声乙的名字很长"));
    QCOMPARE(list.cell(2008, 0), std::string("a"));
    QVERIFY(list.cell(2009, 3).empty());
    QCOMPARE(ansiToUtf8(model->longestText(1)), std::string("铃声乙的名字很长"));
    QTRY_COMPARE(model->rowCount(), 2010);
    QCOMPARE(inserts.count(), 2);
    // One cell more per row than there are columns is refused with -1 and adds nothing.
    QCOMPARE(list.appendRows({"x"}, model->columnCount() + 1), -1);
    QCOMPARE(list.rowCount(), 2010);

    // Clearing reaches the model at once, as a second reset, without waiting for events.
    list.deleteAll();
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(list.rowCount(), 0);
    QCOMPARE(resets.count(), 2);
}

void AppWindowTest::resizedWindowGrowsTheLists_data()
{
    // Sizes: the form's own, larger both ways, and wider but lower than the form.
    QTest::addColumn<QSize>("size");
    QTest::newRow("the form's size") << QSize(kMainWindowWidth, kMainWindowHeight);
    QTest::newRow("larger") << QSize(1280, 800);
    QTest::newRow("wide and low") << QSize(1600, 520);
}

void AppWindowTest::resizedWindowGrowsTheLists()
{
    QFETCH(QSize, size);
    MainWindow w("http://site.test");
    const QString longName = QStringLiteral("一首名字相当长的铃声用来看它能否整个露出来");
    for (int i = 0; i < 300; ++i) {
        const int row = w.soundList.appendRow();
        w.soundList.setCell(row, 0, std::to_string(row + 1));
        // Row 150 carries a long name, which only the widest sizes must show whole.
        w.soundList.setCell(row, 1, i == 150 ? fromQString(longName) : utf8ToAnsi("铃声"));
        w.soundList.setCell(row, 2, "http://site.test/sound/" + std::to_string(17100 + row));
        w.soundList.setCell(row, 3, utf8ToAnsi("等待下载"));
    }
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(size);
    // Resizing goes through the window system, so the size and the model's 300 rows are waited
    // for.
    QTRY_COMPARE(w.size(), size);
    QTRY_COMPARE(w.soundList.model()->rowCount(), 300);
    // dx and dy are the growth measured from the form's client size.
    const int dx = size.width() - kFormClientWidth;
    const int dy = size.height() - kFormClientHeight;

    const QRect sound = w.soundList.widget()->geometry();
    // The sound list takes at least half of the added width.
    QVERIFY(sound.width() > 555 && sound.width() >= 555 + dx / 2);
    // All of dy goes to the lists' heights.
    QCOMPARE(sound.height(), 250 - kStatusBarHeight + dy);
    QCOMPARE(w.channelList.widget()->height(), 293 - kStatusBarHeight + dy);
    QVERIFY(w.channelList.widget()->width() >= 72 && w.categoryList.widget()->width() >= 217);
    // The player view stays under the sound list at its left and width, moved down by dy.
    QCOMPARE(w.playerView->geometry(), QRect(sound.left(), 295 - kStatusBarHeight + dy, sound.width(), 22));
    // The download area keeps to the bottom, the paging and fetch buttons to the sound list's
    // top right, in their order.
    QCOMPARE(w.downloadGroup->geometry(), QRect(5, 352 - kStatusBarHeight + dy, 859 + dx, 96));
    // The status bar spans the full width along the very bottom.
    QCOMPARE(w.statusBar->geometry(), QRect(0, size.height() - kStatusBarHeight, size.width(), kStatusBarHeight));
    QCOMPARE(w.nextSoundPageButton.widget()->geometry().right(), sound.right());
    QVERIFY(w.fetchSoundsButton.widget()->x() < w.prevSoundPageButton.widget()->x());
    QVERIFY(w.prevSoundPageButton.widget()->x() < w.nextSoundPageButton.widget()->x());
    QVERIFY(w.customCategoryEdit.widget()->geometry().right() < w.fetchSoundsButton.widget()->x());
    QCOMPARE(w.singleUrlEdit.widget()->geometry().right(), w.downloadSingleButton.widget()->geometry().right());

    // Every column in sight, no horizontal scrolling, the status fully readable; the hidden
    // address columns stay hidden.
    ReportListWidget* view = w.soundList.widget();
    // A header no longer than the viewport means there is no horizontal scrolling.
    QVERIFY(view->header()->length() <= view->viewport()->width());
    QVERIFY(columnShows(w.soundList, 3, QStringLiteral("下载状态")));
    // The number column fits a three-digit row number, and the address column keeps at least 200
    // pixels.
    QVERIFY(columnShows(w.soundList, 0, QStringLiteral("300")));
    QVERIFY(view->columnWidth(2) >= 200);
    // The long name must fit whole only at 1280 wide or more.
    if (size.width() >= 1280)
        QVERIFY(columnShows(w.soundList, 1, longName));
    // The hidden address columns stay at width 0 after the resize.
    QCOMPARE(w.channelList.widget()->columnWidth(1), 0);
    QCOMPARE(w.categoryList.widget()->columnWidth(1), 0);
}

void AppWindowTest::viewsComeAfterTheFirstPaintAndLoadOutOfSight()
{
    // The fixture provides the program's window, a local site that logs requests, a folder, and a
    // settings path.
    rf::test::ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    // Shown but not yet painted: no browser view yet; the statistics page waits for them.
    QVERIFY(!w.pageView.exists() && !w.statsView.exists() && !w.playerView.exists());
    // The page view appears once the first paint has happened, within 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(w.pageView.exists(), 30000);
    const auto statsLoaded = [&] {
        const std::vector<std::string> log = f.site().requestLog();
        return std::find(log.begin(), log.end(), "/ls/tj.htm") != log.end();
    };
    // Waits up to 60 s for the statistics page request to appear in the site's log.
    QTRY_VERIFY_WITH_TIMEOUT(statsLoaded(), 60000);
    // Under the tablet browser's agent, set before the first page.
    const std::vector<std::string> log = f.site().requestLog();
    const std::vector<std::string> agents = f.site().requestUserAgents();
    // The user-agent list runs parallel to the request log, so the stats page's index in one finds
    // its agent in the other; that agent must name iPad.
    const size_t stats = size_t(std::find(log.begin(), log.end(), "/ls/tj.htm") - log.begin());
    QVERIFY(stats < agents.size() && agents[stats].find("iPad") != std::string::npos);

    for (QWebEngineView* view : {static_cast<QWebEngineView*>(w.pageView), static_cast<QWebEngineView*>(w.statsView)}) {
        QVERIFY(view->isVisible());
        // pageView and statsView count as visible, yet their parents clip them away entirely; the
        // player view, by contrast, is wholly on screen.
        QVERIFY(onScreen(view).isEmpty());
    }
    QCOMPARE(onScreen(w.playerView).size(), w.playerView->size());

    // Out of sight, pageView still loads and runs pages.
    QSignalSpy loaded(static_cast<QWebEngineView*>(w.pageView), &QWebEngineView::loadFinished);
    w.pageView->navigate(f.site().baseUrl() + "/ls/tj.htm");
    QVERIFY(loaded.wait(60000));
    QCOMPARE(loaded.first().first().toBool(), true);
}

void AppWindowTest::keyboardTriggersTheActions_data()
{
    // Where the key goes, and the request it must cause: the box's text, or the row's address,
    // without the site's base.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("suffix");
    // Rows: the widget that gets Return, and what the logged request must add to the address.
    QTest::newRow("Enter in the custom category box") << "customCategoryEdit"
                                                      << "?EchoSound_page=1";
    QTest::newRow("Enter in the single sound box") << "singleUrlEdit"
                                                   << "";
    QTest::newRow("Enter on a channel row") << "channelList"
                                            << "&EchoChannel_page=1";
    QTest::newRow("Enter on a category row") << "categoryList"
                                             << "?EchoSound_page=1";
}

void AppWindowTest::keyboardTriggersTheActions()
{
    QFETCH(QString, target);
    QFETCH(QString, suffix);
    rf::test::ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    const std::string base = f.site().baseUrl();
    // The first fetches fill the channel and category lists; those requests and the workers must
    // be finished before the log is cleared, so only the key's request is looked for.
    QTRY_VERIFY_WITH_TIMEOUT(w.channelList.rowCount() > 0 && w.categoryList.rowCount() > 0, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!w.categoryList.cell(0, 1).empty(), 60000);
    QVERIFY(rf::test::waitForWorkers());
    f.site().clearRequestLog();

    std::string address;
    QWidget* receiver = nullptr;
    // The address comes from the edit's text or from the first row's address column, after that
    // row is selected so that Return acts on it.
    if (target == "customCategoryEdit" || target == "singleUrlEdit") {
        EditControl& edit = target == "singleUrlEdit" ? w.singleUrlEdit : w.customCategoryEdit;
        address = edit.text();
        receiver = edit.widget();
    } else {
        ListControl& list = target == "channelList" ? w.channelList : w.categoryList;
        list.select(0);
        address = list.cell(0, 1);
        receiver = list.widget();
    }
    // The address must start with the site's base; cutting the base leaves the path as the site
    // logs it, so base + "/x" is looked for as "/x" followed by the row's suffix.
    QVERIFY(address.rfind(base, 0) == 0);
    const std::string expected = address.substr(base.size());
    // Nothing with that path was requested before the key, so the request that follows comes from
    // the key.
    QVERIFY(!requested(f, expected));
    QTest::keyClick(receiver, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(requested(f, expected + suffix.toStdString()), 60000);
}

void AppWindowTest::deleteKeyAndSeveralSelectedRows()
{
    rf::test::ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ListControl& list = w.soundList;
    // Five rows, numbered 1 to 5 in column 0.
    for (int i = 0; i < 5; ++i) {
        const int row = list.appendRow();
        list.setCell(row, 0, std::to_string(i + 1));
        list.setCell(row, 2, "http://site.test/sound/" + std::to_string(i));
    }

    // Several rows can be selected; the current one is the one the menu's play would take.
    clickRow(list, 1);
    clickRow(list, 3, Qt::ControlModifier);
    QCOMPARE(list.selectedRows(), (std::vector<int>{1, 3}));
    QCOMPARE(list.selection(), 3);
    // A Shift-click from row 3 to row 4 adds row 4 and keeps row 1 selected.
    clickRow(list, 4, Qt::ShiftModifier);
    QCOMPARE(list.selectedRows(), (std::vector<int>{1, 3, 4}));

    // Delete removes all three selected rows at once, leaving the rows numbered 1 and 3.
    QTest::keyClick(list.widget(), Qt::Key_Delete);
    QCOMPARE(column(list, 0), (std::vector<std::string>{"1", "3"}));

    // With one row selected, Delete removes just that one; row 1 now holds the row numbered 3.
    clickRow(list, 1);
    QTest::keyClick(list.widget(), Qt::Key_Delete);
    QCOMPARE(column(list, 0), (std::vector<std::string>{"1"}));
}

void AppWindowTest::tabWalksTheWindowInReadingOrder()
{
    MainWindow w("http://site.test");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // A list or view stands for the widgets inside it, the tab control for its tab bar.
    const auto owner = [&](QWidget* widget) -> QWidget* {
        for (QWidget* control : std::initializer_list<QWidget*>{w.channelList.widget(), w.categoryList.widget(),
                                                                w.soundList.widget(), w.playerView}) {
            if (widget == control || control->isAncestorOf(widget))
                return control;
        }
        return qobject_cast<QTabBar*>(widget) != nullptr ? w.mainTab : widget;
    };
    // The controls Tab reaches from saveDirEdit, in the order it reaches them.
    const auto tabOrder = [&] {
        std::vector<QWidget*> order;
        QWidget* start = w.saveDirEdit.widget();
        // Walks the focus chain round from saveDirEdit back to it and skips what Tab cannot reach:
        // widgets without tab focus, hidden in the window, disabled, or handing focus to a proxy.
        // Consecutive widgets of one control count once.
        for (QWidget* next = start->nextInFocusChain(); next != start; next = next->nextInFocusChain()) {
            if (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisibleTo(&w) || !next->isEnabled() ||
                next->focusProxy() != nullptr)
                continue;
            QWidget* control = owner(next);
            if (order.empty() || order.back() != control)
                order.push_back(control);
        }
        return order;
    };
    // saveDirEdit is the starting point and so is not in the list.
    const std::vector<QWidget*> expected = {w.chooseDirButton.widget(),
                                            w.openDirButton.widget(),
                                            w.mainTab,
                                            w.channelList.widget(),
                                            w.categoryList.widget(),
                                            w.prevCategoryPageButton.widget(),
                                            w.nextCategoryPageButton.widget(),
                                            w.appendCheck.widget(),
                                            w.customCategoryEdit.widget(),
                                            w.fetchSoundsButton.widget(),
                                            w.prevSoundPageButton.widget(),
                                            w.nextSoundPageButton.widget(),
                                            w.soundList.widget(),
                                            w.playerView,
                                            w.startButton.widget(),
                                            w.stopButton.widget(),
                                            w.intervalEdit.widget(),
                                            w.singleUrlEdit.widget(),
                                            w.downloadSingleButton.widget(),
                                            w.skipRecordedCheck.widget(),
                                            w.tagFilesCheck.widget(),
                                            w.makeRingtoneCheck.widget()};
    // QTRY retries because the player view, which is part of the order, exists only after the
    // first paint.
    QTRY_COMPARE_WITH_TIMEOUT(tabOrder(), expected, 30000);
}

void AppWindowTest::placementIsGivenBack()
{
    QByteArray saved;
    {
        // The first window is destroyed at the end of this block, so the placement is taken while
        // it is still alive.
        MainWindow first("http://site.test");
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        first.resize(1100, 700);
        QTRY_COMPARE(first.size(), QSize(1100, 700));
        saved = first.placement();
    }
    MainWindow again("http://site.test");
    // Restoring before show returns true and gives back the size; the sound list's height grows by
    // 700 minus the form's client height.
    QVERIFY(again.restorePlacement(saved));
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QTRY_COMPARE(again.size(), QSize(1100, 700));
    QCOMPARE(again.soundList.widget()->height(), 250 - kStatusBarHeight + 700 - kFormClientHeight);

    // Nothing usable: the form's size.
    MainWindow fresh("http://site.test");
    // Text that is not a placement and empty data are both refused, and the window keeps the
    // form's size.
    QVERIFY(!fresh.restorePlacement(QByteArray("not a placement")));
    QVERIFY(!fresh.restorePlacement(QByteArray()));
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    QCOMPARE(fresh.frameGeometry().size(), QSize(kMainWindowWidth, kMainWindowHeight));
}

void AppWindowTest::qtTextsInTheUsersLanguage_data()
{
    // In this order: a translator installed later is asked first.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("English") << "en_US"
                             << "Cancel";
    QTest::newRow("Chinese") << "zh_CN"
                             << "取消";
}

void AppWindowTest::qtTextsInTheUsersLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, cancel);
    // Installing the translators for a locale makes Qt's own texts, such as Cancel, come in that
    // language.
    installQtTranslations(QLocale(locale));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
}

void AppWindowTest::chooserStoresTheChosenFolder_data()
{
    QTest::addColumn<QString>("choice");  // "" to cancel
    QTest::addColumn<QString>("expected");
    // <temp> stands for the fixture's folder. A chosen folder is stored with a trailing '/', and
    // the root gets one too, giving "//"; cancelling leaves both the box and the file unchanged.
    QTest::newRow("folder") << "<temp>/下载/铃声"
                            << "<temp>/下载/铃声/";
    QTest::newRow("root keeps its own separator too") << "/"
                                                      << "//";
    QTest::newRow("cancel") << ""
                            << "";
}

void AppWindowTest::chooserStoresTheChosenFolder()
{
    QFETCH(QString, choice);
    QFETCH(QString, expected);
    rf::test::ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    const QString temp = QString::fromStdString(f.folder().string());
    choice.replace(QStringLiteral("<temp>"), temp);
    expected.replace(QStringLiteral("<temp>"), temp);
    if (!choice.isEmpty())
        std::filesystem::create_directories(choice.toStdString());
    // The dialog opens at the save folder, or at the nearest part of it that exists.
    std::filesystem::create_directories((f.folder() / "已有").string());
    w.saveDirEdit.setText(utf8ToAnsi((f.folder() / "已有" / "还没有").string() + "/"));
    const std::string before = w.saveDirEdit.text();
    const std::string settingsBefore = readProfileString(f.settingsPath(), utf8ToAnsi("铃声保存目录"), "link");

    QString title;
    QString startedAt;
    // A zero timer fires once the dialog's own modal loop runs; it records the title and the
    // starting folder, then rejects the dialog or accepts it with the choice.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        title = dialog->windowTitle();
        startedAt = dialog->directory().absolutePath();
        if (choice.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->setDirectory(choice);
        static_cast<QDialog*>(dialog)->accept();
    });
    // The click returns only after the dialog has closed, so title and startedAt are set by the
    // next line.
    QTest::mouseClick(w.chooseDirButton.widget(), Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("请选择您将要保存铃声的目录"));
    QCOMPARE(startedAt, temp + QStringLiteral("/已有"));

    const std::string shown = ansiToUtf8(w.saveDirEdit.text());
    const std::string stored = ansiToUtf8(readProfileString(f.settingsPath(), utf8ToAnsi("铃声保存目录"), "link"));
    // A cancel must leave both the box and Data.ini byte for byte as they were.
    if (expected.isEmpty()) {
        QCOMPARE(w.saveDirEdit.text(), before);
        QCOMPARE(readProfileString(f.settingsPath(), utf8ToAnsi("铃声保存目录"), "link"), settingsBefore);
    } else {
        // The chosen folder shows in the box and is stored in Data.ini in the same form.
        QCOMPARE(QString::fromStdString(shown), expected);
        QCOMPARE(QString::fromStdString(stored), expected);
    }
}

QTEST_MAIN(AppWindowTest)
#include "app_window_test.moc"
