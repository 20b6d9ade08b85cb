// What a user reads at the form's size and larger: the save folder box with a long path, the
// top row's order, the whole status and speed lines in the status bar, the window's icon.
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QProgressBar>
#include <QStyleOptionButton>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/elided_line_edit.h"
#include "main/application.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/skin.h"
#include "web/codepage.h"

using namespace rf;

namespace {

// The label draws its whole text: wide enough for it, and inside its parent and the window.
bool wholeTextShows(QLabel* label, QWidget* window)
{
    const int needed = label->fontMetrics().horizontalAdvance(label->text());
    const QRect inWindow(label->mapTo(window, QPoint(0, 0)), label->size());
    return label->isVisible() && label->contentsRect().width() >= needed && window->rect().contains(inWindow) &&
           label->parentWidget()->rect().contains(label->geometry());
}

const QString kLongPath = QStringLiteral("/home/someone/音乐/铃声收藏/二〇二六年/每个分类一个文件夹/最后一层/");

}  // namespace

class MainWindowLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void topRowGivesTheFolderBoxTheRoomLeft_data();
    void topRowGivesTheFolderBoxTheRoomLeft();
    void longFolderShowsItsStartAndEnd();
    void statusAndSpeedShowWhole_data();
    void statusAndSpeedShowWhole();
    void windowHasTheProgramsIcon();
};

void MainWindowLayoutTest::initTestCase()
{
    QVERIFY(loadSkin());
}

void MainWindowLayoutTest::topRowGivesTheFolderBoxTheRoomLeft_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("the form's size") << kFormClientWidth;
    QTest::newRow("1230") << 1230;
    QTest::newRow("1600") << 1600;
}

void MainWindowLayoutTest::topRowGivesTheFolderBoxTheRoomLeft()
{
    QFETCH(int, width);
    MainWindow w("http://site.test");
    applySkin(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(width, kFormClientHeight);
    QTRY_COMPARE(w.width(), width);

    QLabel* notice = w.noticeLabel.widget();
    QWidget* edit = w.saveDirEdit.widget();
    QWidget* choose = w.chooseDirButton.widget();
    QWidget* open = w.openDirButton.widget();
    QCOMPARE(w.openDirButton.widget()->text(), QStringLiteral("打开目录"));
    // In the form's order, left to right, none over another.
    QCOMPARE(edit->x(), 67);
    QVERIFY(edit->geometry().right() < choose->x());
    QVERIFY(choose->geometry().right() < open->x());
    QVERIFY(open->geometry().right() < notice->x());
    QCOMPARE(notice->geometry().right(), width - 3);
    // The notice keeps all it needs; the box has everything else, far more than the form's 59.
    QVERIFY(wholeTextShows(notice, &w));
    QVERIFY2(edit->width() >= 100,
             qPrintable(QStringLiteral("box %1, notice %2").arg(edit->width()).arg(notice->width())));
    QCOMPARE(edit->width(), notice->x() - 6 - 72 - 3 - 72 - 3 - 67);
    QCOMPARE(choose->size(), QSize(72, 20));
    QCOMPARE(open->size(), QSize(72, 20));
}

void MainWindowLayoutTest::longFolderShowsItsStartAndEnd()
{
    MainWindow w("http://site.test");
    applySkin(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* edit = qobject_cast<ElidedLineEdit*>(w.saveDirEdit.widget());
    QVERIFY(edit != nullptr);
    w.saveDirEdit.setText(fromQString(kLongPath));
    QCOMPARE(edit->toolTip(), kLongPath);

    // Not being edited: the start and the end, the middle left out, all within the box.
    QVERIFY(!edit->hasFocus());
    const QString shown = edit->shownText();
    const qsizetype cut = shown.indexOf(QChar(0x2026));
    QVERIFY2(cut > 0, qPrintable(shown));
    const QString start = shown.left(cut);
    const QString end = shown.mid(cut + 1);
    QVERIFY2(start.size() >= 5 && kLongPath.startsWith(start), qPrintable(shown));
    QVERIFY2(end.size() >= 4 && kLongPath.endsWith(end), qPrintable(shown));
    QVERIFY(edit->fontMetrics().horizontalAdvance(shown) < edit->width());
    // What is painted is that text: the box's picture differs from the plain box's.
    const QImage elided = edit->grab().toImage();

    // Being edited: the whole text, as typed.
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QCOMPARE(edit->shownText(), kLongPath);
    QVERIFY(edit->grab().toImage() != elided);
    // The text itself is never shortened: downloads read the whole path.
    QCOMPARE(w.saveDirEdit.text(), fromQString(kLongPath));

    // A short path is shown whole.
    w.saveDirEdit.setText("/tmp/LS/");
    w.startButton.widget()->setFocus();
    QTRY_VERIFY(!edit->hasFocus());
    QCOMPARE(edit->shownText(), QStringLiteral("/tmp/LS/"));
    QCOMPARE(edit->toolTip(), QStringLiteral("/tmp/LS/"));
}

void MainWindowLayoutTest::statusAndSpeedShowWhole_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("the form's size") << QSize(kFormClientWidth, kFormClientHeight);
    QTest::newRow("1230 wide") << QSize(1230, kFormClientHeight);
    QTest::newRow("1600 x 520") << QSize(1600, 520);
}

void MainWindowLayoutTest::statusAndSpeedShowWhole()
{
    QFETCH(QSize, size);
    MainWindow w("http://site.test");
    applySkin(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(size);
    QTRY_COMPARE(w.size(), size);

    // The longest lines a run writes: a summary, a failure with its reason, a fast transfer.
    const std::vector<std::string> statuses = {
        "本轮结束：完成128，重复64，失败12",
        "下载状态：下载失败（HTTP 404 找不到文件）",
        "下载状态：下载失败（连接中断，已重试 3 次）",
        "正在加载下载器并缓冲任务,间隔:8秒,开始下载！",
        "正在下载 - 第1024行 任务",
    };
    for (const std::string& status : statuses) {
        w.statusLabel.setCaption(utf8ToAnsi(status));
        QVERIFY2(wholeTextShows(w.statusLabel.widget(), &w), status.c_str());
    }
    w.speedLabel.setCaption(utf8ToAnsi("下载速度：102400KB/秒"));
    QVERIFY(wholeTextShows(w.speedLabel.widget(), &w));
    // The two lines do not overlap.
    QVERIFY(w.statusLabel.widget()->geometry().right() < w.speedLabel.widget()->x());
    // The current name has the download area's middle.
    w.currentNameLabel.setCaption(utf8ToAnsi("当前正在下载铃声(名称)：一首名字不短的铃声（现场版）.mp3"));
    QVERIFY(wholeTextShows(w.currentNameLabel.widget(), &w));
    QVERIFY(w.currentNameLabel.widget()->geometry().right() < w.singleUrlEdit.widget()->x());
    // The options for saved files show their whole captions right of the progress bar.
    QWidget* previous = w.progressBar.widget();
    for (QCheckBox* box : {w.tagFilesCheck.widget(), w.makeRingtoneCheck.widget()}) {
        QStyleOptionButton option;
        option.initFrom(box);
        const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box) +
                              box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box);
        const int needed = indicator + box->fontMetrics().horizontalAdvance(box->text());
        QVERIFY2(box->width() >= needed, qPrintable(box->text() + QStringLiteral(" needs %1").arg(needed)));
        QVERIFY(previous->geometry().right() < box->x());
        QVERIFY(box->parentWidget()->rect().contains(box->geometry()));
        previous = box;
    }
}

void MainWindowLayoutTest::windowHasTheProgramsIcon()
{
    // The icon the menu entry names, drawn: the blue panel in its middle, not Qt's default.
    const QIcon icon = programIcon();
    QVERIFY(!icon.isNull());
    const QImage image = icon.pixmap(64, 64).toImage();
    QCOMPARE(image.size(), QSize(64, 64));
    const QColor middleLeft = image.pixelColor(12, 32);
    QVERIFY2(middleLeft.blue() > 150 && middleLeft.red() < 120, qPrintable(middleLeft.name()));
}

QTEST_MAIN(MainWindowLayoutTest)
#include "main_window_layout_test.moc"
