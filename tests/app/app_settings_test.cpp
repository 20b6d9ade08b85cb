// Data.ini as the Windows profile functions read and write it, the save directory at start,
// the version comparison, the addresses the update check may open, and what Enter answers to
// the program's questions.
#include <QtTest>

#include <fstream>
#include <iterator>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>

#include "app/edit_control.h"
#include "app/message_box.h"
#include "app/open_address.h"
#include "app/profile_file.h"
#include "app/save_directory.h"
#include "app/update_check.h"
#include "support/temp_dir.h"
#include "web/codepage.h"

using namespace rf;

namespace {

// Literals are UTF-8 in the source; utf8ToAnsi turns them into the code-page bytes that the
// profile functions and the controls take.
std::string gbk(const std::string& utf8)
{
    return utf8ToAnsi(utf8);
}

// Binary mode, so CR LF pairs and every other byte come back exactly as they are in the file.
std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Binary mode keeps the line ends as given, so a row can mix \n and \r\n.
void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

class AppSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void writesProfileBytes_data();
    void writesProfileBytes();
    void readsProfileValues_data();
    void readsProfileValues();
    void restoresSaveDirectory_data();
    void restoresSaveDirectory();
    void comparesVersionsNumberByNumber();
    void opensOnlyWebAddresses();
    void enterAnswersTheSafeWay_data();
    void enterAnswersTheSafeWay();
};

// Each row gives the file before a write of the save directory and the exact bytes expected after
// it; a null before means there is no file at all.
void AppSettingsTest::writesProfileBytes_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const std::string section = "[" + gbk("铃声保存目录") + "]";
    const std::string value = gbk("/home/用户/LS/");
    auto bytes = [](const std::string& s) { return QByteArray::fromStdString(s); };
    QTest::newRow("no file") << QByteArray() << bytes(section + "\r\nlink=" + value + "\r\n");
    // Only the matching key in the matching section is replaced, found regardless of case and
    // surrounding blanks. The new line keeps the key's existing spelling LINK but loses the
    // blanks, and every other line keeps its own line end.
    QTest::newRow("replaces, keeps others and their line ends")
        << bytes("; note\n[Other]\r\nlink=x\r\n\r\n" + section + "\r\nA=1\r\n  LINK = old \r\nB=2\r\n")
        << bytes("; note\n[Other]\r\nlink=x\r\n\r\n" + section + "\r\nA=1\r\nLINK=" + value + "\r\nB=2\r\n");
    // A new key goes after the section's last key, ahead of the blank line that comes before the
    // next section.
    QTest::newRow("adds the key at the end of its section")
        << bytes("[" + gbk("铃声保存目录") + "]\r\nA=1\r\n\r\n[Next]\r\nk=v")
        << bytes(section + "\r\nA=1\r\nlink=" + value + "\r\n\r\n[Next]\r\nk=v");
    // A last line with no line end gets \r\n before the new section is added.
    QTest::newRow("adds the section at the end")
        << bytes("[Other]\r\nk=v") << bytes("[Other]\r\nk=v\r\n" + section + "\r\nlink=" + value + "\r\n");
}

void AppSettingsTest::writesProfileBytes()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    rf::test::TempDir dir;
    const auto path = dir.path() / "Data.ini";
    // QByteArray() is null while every other row's bytes are not, so only the no-file row leaves
    // Data.ini uncreated.
    if (!before.isNull())
        writeBytes(path, before.toStdString());
    QVERIFY(writeProfileString(path.string(), gbk("铃声保存目录"), "link", gbk("/home/用户/LS/")));
    QCOMPARE(QByteArray::fromStdString(readBytes(path)), after);
    // Reading the value back checks the writer and the reader against the same bytes.
    QCOMPARE(readProfileString(path.string(), gbk("铃声保存目录"), "link"), gbk("/home/用户/LS/"));
}

void AppSettingsTest::readsProfileValues_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("value");
    auto bytes = [](const std::string& s) { return QByteArray::fromStdString(s); };
    const std::string section = "[" + gbk("铃声保存目录") + "]";
    QTest::newRow("missing key") << bytes(section + "\r\nother=1\r\n") << QByteArray();
    QTest::newRow("key in another section") << bytes("[x]\r\nlink=a\r\n" + section + "\r\n") << QByteArray();
    // Section and key names match regardless of ASCII case and of blanks around them; the value
    // loses its outer blanks but keeps the inner one.
    QTest::newRow("case of key and section, blanks")
        << bytes(" [ " + gbk("铃声保存目录") + " ] \nLiNk =  /a b/ \n") << QByteArray("/a b/");
    QTest::newRow("quotes taken off") << bytes(section + "\r\nlink=\"/q/\"\r\n") << QByteArray("/q/");
    // With the key given twice, the first one wins.
    QTest::newRow("first of two") << bytes(section + "\r\nlink=/1/\r\nlink=/2/\r\n") << QByteArray("/1/");
    // An empty value reads the same as a missing key: empty text.
    QTest::newRow("empty value") << bytes(section + "\r\nlink=\r\n") << QByteArray();
}

void AppSettingsTest::readsProfileValues()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, value);
    rf::test::TempDir dir;
    const auto path = dir.path() / "Data.ini";
    writeBytes(path, file.toStdString());
    QCOMPARE(QByteArray::fromStdString(readProfileString(path.string(), gbk("铃声保存目录"), "link")), value);
    // A file that does not exist reads as empty text.
    QVERIFY(readProfileString((dir.path() / "none.ini").string(), gbk("铃声保存目录"), "link").empty());
    // "]" as the second byte of a double-byte character does not end a section name.
    const std::string name = gbk("乚节");
    // This check makes sure the case is real: the encoded name does have ']' as its second byte,
    // so a reader that stopped at the first ']' would miss the section.
    QCOMPARE(name[1], ']');
    writeBytes(path, "[" + name + "]\r\nlink=/z/\r\n");
    QCOMPARE(readProfileString(path.string(), name, "link"), std::string("/z/"));
}

void AppSettingsTest::restoresSaveDirectory_data()
{
    QTest::addColumn<QString>("stored");  // "" for no file, "<empty>" for an empty value
    QTest::addColumn<bool>("defaultExists");
    QTest::addColumn<QString>("shown");  // "<default>" for the default folder
    QTest::addColumn<bool>("fileWritten");
    QTest::addColumn<bool>("defaultCreated");
    // Rows: what Data.ini holds at start, whether the default folder exists, what the box should
    // show, whether Data.ini changed, and whether the default folder was made.
    QTest::newRow("first run, folder absent") << "" << false << "<default>" << true << true;
    QTest::newRow("first run, folder present") << "" << true << "<default>" << false << false;
    QTest::newRow("empty value counts as missing") << "<empty>" << false << "<default>" << true << true;
    // A stored folder is shown as stored even when it no longer exists; it is neither created nor
    // written back.
    QTest::newRow("stored folder that is gone is kept") << "/gone/away" << false << "/gone/away" << false << false;
}

void AppSettingsTest::restoresSaveDirectory()
{
    QFETCH(QString, stored);
    QFETCH(bool, defaultExists);
    QFETCH(QString, shown);
    QFETCH(bool, fileWritten);
    QFETCH(bool, defaultCreated);
    rf::test::TempDir dir;
    const auto settings = dir.path() / "Data.ini";
    // The default is a folder inside the temporary directory, with a trailing '/', in code-page
    // bytes, the form in which the program stores it.
    const std::string defaultDir = gbk((dir.path() / "音乐" / "LS").string() + "/");
    if (defaultExists)
        std::filesystem::create_directories(dir.path() / "音乐" / "LS");
    std::string before;
    if (!stored.isEmpty()) {
        // An empty stored column means no file, so before stays empty; "<empty>" writes the key
        // with nothing after '='.
        before = "[" + gbk("铃声保存目录") + "]\r\nlink=" + (stored == "<empty>" ? "" : stored.toStdString()) + "\r\n";
        writeBytes(settings, before);
    }

    // The box starts with another text, so a restore that did nothing would show in the comparison
    // below.
    QLineEdit widget(QStringLiteral("G:\\LS\\"));
    EditControl edit;
    edit.attach(&widget);
    restoreSaveDirectory(edit, settings.string(), defaultDir);

    const std::string expected = shown == "<default>" ? defaultDir : shown.toStdString();
    QCOMPARE(edit.text(), expected);
    // A missing Data.ini counts as empty text, which matches the before of the no-file rows;
    // fileWritten then just means the bytes changed.
    const std::string after = std::filesystem::exists(settings) ? readBytes(settings) : std::string();
    QCOMPARE(after != before, fileWritten);
    if (fileWritten)
        QCOMPARE(readProfileString(settings.string(), gbk("铃声保存目录"), "link"), defaultDir);
    QCOMPARE(std::filesystem::is_directory(dir.path() / "音乐" / "LS"), defaultExists || defaultCreated);
    // The restore never creates the stored folder that is gone.
    QVERIFY(!std::filesystem::exists("/gone"));
}

void AppSettingsTest::comparesVersionsNumberByNumber()
{
    struct Case {
        std::string published;
        std::string own;
        bool newer;
    };
    // Published text is compared with the own version number by number, so 1.10 beats 1.9 and
    // 01.00 equals 1.0.0 equals 1.0. Outer blanks and line ends are ignored, while a page, empty
    // text, an empty part, a letter or a trailing word never counts as newer. The twenty-digit
    // part still compares as larger.
    const std::vector<Case> cases = {
        {"1.0", "1.0", false},
        {"1.0\n", "1.0", false},
        {" 1.0\r\n", "1.0", false},
        {"<html><body>登录后上网</body></html>", "1.0", false},
        {"", "1.0", false},
        {"1.1", "1.0", true},
        {"1.1\r\n", "1.0", true},
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"0.9", "1.0", false},
        {"2", "1.0", true},
        {"1.0.1", "1.0", true},
        {"1.0.0", "1.0", false},
        {"01.00", "1.0", false},
        {"99999999999999999999.0", "1.0", true},
        {"1..2", "1.0", false},
        {"1.2.", "1.0", false},
        {"v2.0", "1.0", false},
        {"2.0 beta", "1.0", false},
    };
    for (const Case& c : cases)
        QVERIFY2(isNewerVersion(c.published, c.own) == c.newer, (c.published + " / " + c.own).c_str());
    // With one argument the comparison is against the program's own version, which these two
    // checks place at 1.0 or above and below 1.1.
    QVERIFY(isNewerVersion("1.1"));  // against the program's own version
    QVERIFY(!isNewerVersion("1.0"));
}

void AppSettingsTest::opensOnlyWebAddresses()
{
    std::vector<std::string> opened;
    // The handler replaces any real launching, so the test only records what openAddress lets
    // through.
    setOpenAddressHandler([&](const std::string& a) { opened.push_back(a); });
    for (const char* a : {"http://a.test/x", "HTTPS://a.test/y", "", "file:///etc/passwd", "/usr/bin/xterm",
                          "javascript:alert(1)", " http://lead.test", "ftp://a.test/z"})
        openAddress(a);
    // Clearing the handler keeps the recorder, which refers to a local vector, from outliving this
    // test.
    setOpenAddressHandler({});
    // Only http and https addresses pass, with the scheme in any case; a leading blank, other
    // schemes, plain paths and empty text are all dropped.
    QCOMPARE(opened, (std::vector<std::string>{"http://a.test/x", "HTTPS://a.test/y"}));
}

void AppSettingsTest::enterAnswersTheSafeWay_data()
{
    QTest::addColumn<bool>("question");
    QTest::addColumn<int>("enterAnswer");  // 0: the default
    QTest::addColumn<int>("answer");
    // Rows: whether the box asks Yes or No, the answer Enter is given to (0 keeps the default),
    // and the answer expected back; a plain question defaults to No.
    QTest::newRow("a question: 否") << true << 0 << int(kAnswerNo);
    QTest::newRow("a question that continues: 是") << true << int(kAnswerYes) << int(kAnswerYes);
    QTest::newRow("a message: 确定") << false << 0 << int(kAnswerOk);
}

void AppSettingsTest::enterAnswersTheSafeWay()
{
    QFETCH(bool, question);
    QFETCH(int, enterAnswer);
    QFETCH(int, answer);
    // The real box, answered by Enter as a user would once it is up.
    bool pressed = false;
    // messageBox blocks in its own event loop, so this 20 ms timer is what finds the box once it
    // is visible and presses Return on it, only once.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&pressed] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || pressed || !box->isVisible())
            return;
        pressed = true;
        QTest::keyClick(box, Qt::Key_Return);
    });
    poll.start(20);
    const MessageButtons buttons = question ? MessageButtons::YesNo : MessageButtons::Ok;
    // A zero enterAnswer calls the overload without that argument, so the default is tested rather
    // than passed.
    const int given = enterAnswer ? messageBox(gbk("清空列表？"), std::nullopt, buttons, MessageAnswer(enterAnswer))
                                  : messageBox(gbk("清空列表？"), std::nullopt, buttons);
    // pressed shows that the answer came from the key and not from the box closing some other way.
    QVERIFY(pressed);
    QCOMPARE(given, answer);
}

QTEST_MAIN(AppSettingsTest)
#include "app_settings_test.moc"
