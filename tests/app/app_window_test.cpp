// The main window's controls as the form places them, the wrappers the handlers use (also
// from worker threads), and the save-directory chooser on the real folder dialog.
#include <QtTest>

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
#include <QTabWidget>
#include <QTimer>

#include "app/app_config.h"
#include "app/main_window.h"
#include "app/profile_file.h"
#include "app/program_fixture.h"
#include "app/report_list_widget.h"
#include "app/worker_thread.h"
#include "browser/html_view.h"
#include "browser/player_view.h"
#include "web/codepage.h"

using namespace rf;

namespace {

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

QStringList headers(ListControl& list)
{
    QStringList result;
    for (int i = 0; i < list.widget()->columnCount(); ++i)
        result << list.widget()->headerItem()->text(i);
    return result;
}

QList<int> widths(ListControl& list)
{
    QList<int> result;
    for (int i = 0; i < list.widget()->columnCount(); ++i)
        result << list.widget()->columnWidth(i);
    return result;
}

}  // namespace

class AppWindowTest : public QObject {
    Q_OBJECT
private slots:
    void controlsArePlacedAsTheFormSays();
    void listsMenuAndTimers();
    void wrappersWorkFromAWorkerThread();
    void chooserStoresTheChosenFolder_data();
    void chooserStoresTheChosenFolder();
};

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
    const std::vector<Control> controls = {
        {w.saveDirLabel.widget(), &w, {8, 1, 59, 24}, "保存目录："},
        {w.saveDirEdit.widget(), &w, {67, 3, 59, 20}, "G:\\LS\\"},
        {w.chooseDirButton.widget(), &w, {129, 3, 72, 20}, "选择目录"},
        {w.noticeLabel.widget(), &w, {232, 1, 632, 24},
         "软件支持单曲,批量两种模式下载及铃声播放,如果您喜欢请推荐给身边的朋友哦! 提醒:所有列表需要双击使用."},
        {w.mainTab, &w, {4, 27, 860, 320}, ""},
        {w.downloadGroup, &w, {5, 352, 859, 96}, "下载区域"},
        {w.channelList.widget(), tab, {4, 22, 72, 293}, ""},
        {w.categoryList.widget(), tab, {80, 22, 217, 268}, ""},
        {w.prevCategoryPageButton.widget(), tab, {80, 295, 92, 20}, "上一页分类"},
        {w.nextCategoryPageButton.widget(), tab, {204, 296, 92, 20}, "下一页分类"},
        {w.appendCheck.widget(), tab, {304, 24, 72, 16}, "叠加铃声"},
        {w.customCategoryLabel.widget(), tab, {380, 23, 104, 16}, "输入自定义分类："},
        {w.customCategoryEdit.widget(), tab, {476, 24, 216, 16}, "http://site.test/channel/1"},
        {w.fetchSoundsButton.widget(), tab, {700, 24, 64, 16}, "获取铃声"},
        {w.prevSoundPageButton.widget(), tab, {771, 23, 39, 18}, "上页"},
        {w.nextSoundPageButton.widget(), tab, {816, 23, 39, 18}, "下页"},
        {w.soundList.widget(), tab, {300, 43, 555, 250}, ""},
        {w.playerView, tab, {300, 295, 555, 22}, ""},
        {w.statsView, tab, {764, 5, 24, 16}, ""},
        {w.pageView, tab, {812, 5, 8, 16}, ""},
        {w.startButton.widget(), group, {14, 19, 80, 24}, "开始下载"},
        {w.stopButton.widget(), group, {104, 19, 80, 24}, "停止下载"},
        {w.intervalLabel.widget(), group, {198, 24, 64, 16}, "下载间隔："},
        {w.intervalEdit.widget(), group, {262, 24, 40, 16}, "8"},
        {w.intervalUnitLabel.widget(), group, {304, 24, 24, 16}, "秒"},
        {w.statusLabel.widget(), group, {392, 9, 144, 24}, "等待任务"},
        {w.speedLabel.widget(), group, {392, 42, 144, 24}, "下载速度"},
        {w.singleUrlLabel.widget(), group, {552, 8, 163, 24}, "请输入单曲铃声播放地址:"},
        {w.singleUrlEdit.widget(), group, {555, 42, 296, 20}, "http://site.test/sound/17100"},
        {w.downloadSingleButton.widget(), group, {755, 14, 96, 20}, "下载单首铃声"},
        {w.currentNameLabel.widget(), group, {8, 48, 371, 16}, "当前正在下载铃声(名称)："},
        {w.blankLabel.widget(), group, {526, 48, 245, 16}, ""},
        {w.progressBar.widget(), group, {8, 68, 843, 18}, ""},
    };
    for (const Control& c : controls) {
        const QString name = QString::fromUtf8(c.text);
        QVERIFY2(c.widget != nullptr, qPrintable(name));
        QCOMPARE(c.widget->parentWidget(), c.parent);
        QCOMPARE(c.widget->geometry(), c.rect);
        QCOMPARE(caption(c.widget), name);
        QVERIFY(c.widget->isEnabled());
    }
    QCOMPARE(w.mainTab->count(), 1);
    QCOMPARE(w.mainTab->tabText(0), QStringLiteral("铃声批量下载"));
    QVERIFY(!w.appendCheck.checked());
    QCOMPARE(w.progressBar.minimum(), 0);
    QCOMPARE(w.progressBar.maximum(), 100);
    QCOMPARE(w.progressBar.position(), 0);
    QVERIFY(!w.windowTitle().isEmpty());
    // A caption that holds markup (a sound's name from a page) is shown as the characters it is.
    w.currentNameLabel.setCaption("x.mp3");
    const int plainWidth = w.currentNameLabel.widget()->sizeHint().width();
    w.currentNameLabel.setCaption("<b></b>x.mp3");
    QVERIFY(w.currentNameLabel.widget()->sizeHint().width() > plainWidth);

    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.frameGeometry().size(), QSize(kMainWindowWidth, kMainWindowHeight));
}

void AppWindowTest::listsMenuAndTimers()
{
    MainWindow w("http://site.test");
    QCOMPARE(headers(w.channelList), (QStringList{"频道列表", "地址"}));
    QCOMPARE(widths(w.channelList), (QList<int>{70, 0}));
    QCOMPARE(headers(w.categoryList), (QStringList{"分类列表", "链接"}));
    QCOMPARE(widths(w.categoryList), (QList<int>{215, 0}));
    QCOMPARE(headers(w.soundList), (QStringList{"序号", "铃声名称", "铃声地址[右键更多功能]", "下载状态"}));
    QCOMPARE(widths(w.soundList), (QList<int>{50, 150, 250, 100}));
    QVERIFY(!w.soundList.widget()->rootIsDecorated());
    const int row = w.soundList.appendRow();
    w.soundList.setCell(row, 3, utf8ToAnsi("等待下载"));
    QCOMPARE(w.soundList.widget()->topLevelItem(row)->textAlignment(3) & Qt::AlignHorizontal_Mask, int(Qt::AlignHCenter));
    QCOMPARE(w.soundList.widget()->topLevelItem(row)->textAlignment(1) & Qt::AlignHCenter, 0);
    // A hidden column still holds its text.
    const int c = w.channelList.appendRow();
    w.channelList.setCell(c, 1, "http://site.test/channel/2");
    QCOMPARE(w.channelList.cell(c, 1), std::string("http://site.test/channel/2"));

    QCOMPARE(w.soundMenu->title(), QStringLiteral("菜单"));
    const QList<QAction*> items = w.soundMenu->actions();
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[0], w.playMenuItem);
    QVERIFY(items[1]->isSeparator());
    QCOMPARE(items[2], w.deleteMenuItem);
    QCOMPARE(items[3], w.clearMenuItem);
    QCOMPARE(w.playMenuItem->text(), QStringLiteral("播放选中铃声"));
    QCOMPARE(w.deleteMenuItem->text(), QStringLiteral("删除选中铃声"));
    QCOMPARE(w.clearMenuItem->text(), QStringLiteral("清空所有铃声"));
    for (QAction* a : {w.playMenuItem, w.deleteMenuItem, w.clearMenuItem})
        QVERIFY(a->isVisible() && a->isEnabled() && !a->isChecked());

    for (TimerControl* t : {&w.resolveTimer, &w.playTimer, &w.progressTimer, &w.speedTimer, &w.queueTimer})
        QCOMPARE(t->period(), 0);
    int ticks = 0;
    connect(w.speedTimer.widget(), &QTimer::timeout, this, [&] {
        if (++ticks == 3)
            w.speedTimer.setPeriod(0);
    });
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
    std::thread worker([&] {
        list.deleteAll();
        for (int i = 0; i < 200; ++i) {
            const int row = list.appendRow();
            list.setCell(row, 0, std::to_string(row));
            list.setCell(row, 1, utf8ToAnsi("铃声") + std::to_string(i));
        }
        list.deleteRow(0);
        seen = {std::to_string(list.rowCount()), list.cell(0, 0), list.cell(198, 1), list.cell(199, 0),
                list.cell(-1, 0), list.cell(0, 9)};
        selectionSeen = list.selection();
        w.statusLabel.setCaption(utf8ToAnsi("正在下载 - 第1行 任务"));
        finished = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 60000);
    worker.join();
    QCOMPARE(seen, (std::vector<std::string>{"199", "1", utf8ToAnsi("铃声199"), "", "", ""}));
    QCOMPARE(selectionSeen, -1);
    QCOMPARE(w.statusLabel.widget()->text(), QStringLiteral("正在下载 - 第1行 任务"));
    list.select(5);
    QCOMPARE(list.selection(), 5);
    QVERIFY(!list.deleteRow(199));
}

void AppWindowTest::chooserStoresTheChosenFolder_data()
{
    QTest::addColumn<QString>("choice");  // "" to cancel
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder") << "<temp>/下载/铃声" << "<temp>/下载/铃声/";
    QTest::newRow("root keeps its own separator too") << "/" << "//";
    QTest::newRow("cancel") << "" << "";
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
    const std::string before = w.saveDirEdit.text();
    const std::string settingsBefore = readProfileString(f.settingsPath(), utf8ToAnsi("铃声保存目录"), "link");

    QString title;
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        title = dialog->windowTitle();
        if (choice.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->setDirectory(choice);
        static_cast<QDialog*>(dialog)->accept();
    });
    QTest::mouseClick(w.chooseDirButton.widget(), Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("请选择您将要保存铃声的目录"));

    const std::string shown = ansiToUtf8(w.saveDirEdit.text());
    const std::string stored = ansiToUtf8(readProfileString(f.settingsPath(), utf8ToAnsi("铃声保存目录"), "link"));
    if (expected.isEmpty()) {
        QCOMPARE(w.saveDirEdit.text(), before);
        QCOMPARE(readProfileString(f.settingsPath(), utf8ToAnsi("铃声保存目录"), "link"), settingsBefore);
    } else {
        QCOMPARE(QString::fromStdString(shown), expected);
        QCOMPARE(QString::fromStdString(stored), expected);
    }
}

QTEST_MAIN(AppWindowTest)
#include "app_window_test.moc"
