// The document operations on small pages in a real offscreen browser view: elements, clicks,
// values, the page scan and its lists, tables, frames, forms, groups and selects, scripts,
// dialogs, selection, popups.
#include <QApplication>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "browser/browser_document.h"
#include "browser/html_view.h"
#include "browser/window_registry.h"
#include "support/local_http_server.h"
#include "web/codepage.h"

using namespace rf;

namespace {

// Each clickable element records its id in the body's "data-clicked" and cancels its default
// action, so a click neither follows a link nor submits a form.
const char* const kPage = R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><title>操作页</title>
<script>
function rec(e) { document.body.setAttribute('data-clicked', (document.body.getAttribute('data-clicked') || '') + e.id + ';'); return false; }
function ask() {
  var a = alert('a'); var c = confirm('c'); var p = prompt('p');
  document.body.setAttribute('data-asked', [typeof a, typeof c, typeof p].join(','));
}
var extra = ['div', 'span', 'input', 'table'];
for (var i = 0; i < extra.length; ++i) document.head.appendChild(document.createElement(extra[i]));
</script></head>
<body>
<div id="corner" style="position:fixed;left:0;top:0;width:20px;height:20px"></div>
<span id="sp1" onclick="rec(this)">not a link</span><span id="sp2">你好</span>
<a id="l1" name="first" href="/go/alpha" onclick="return rec(this)">Alpha Link</a>
<a id="l2" title="second" href="/go/beta" onclick="return rec(this)">Beta</a>
<a id="l3" href="/go/Gamma?x=1" onclick="return rec(this)">gamma ray</a>
<input type="text" id="t1" name="user" value="tv"><input type="hidden" id="h1" value="hv">
<input type="submit" id="b1" value="Send" onclick="return rec(this)">
<input type="TEXT" id="t2"><input type="foo" id="u1">
<input type="button" id="b2" value="Press Me" onclick="return rec(this)">
<input type="IMAGE" id="b3" src="/img/pic.png" onclick="return rec(this)">
<input type="password" id="pw" value="secret"><input type="button" id="askButton" onclick="ask()">
<div id="d1" title="x">first <b>div</b></div><div id="fe" onclick="rec(this)">fire</div>
<table id="tA"><tr><td>a</td><td>b</td><td>c</td></tr><tr><td>d</td><td>e</td><td>f</td></tr>
<tr><td>g</td><td>h</td></tr></table>
<table id="tB"><tr><td>solo</td></tr></table>
<input type="radio" name="colour" value="red"><input type="radio" name="colour" value="blue" checked>
<input type="checkbox" name="agree" value="yes">
<select name="Size" id="sizeSel"><option value="s">Small</option><option value="m" selected>Medium</option><option value="l">Large</option></select>
<textarea id="ta">t</textarea>
<form name="Login" id="loginForm" action="/submitted" method="get"><input type="hidden" name="q" value="sent"></form>
<iframe name="TopFrame" id="FrameOne" src="/frame"></iframe>
</body></html>)HTML";

// Served at /frame as the content of the page's iframe, and used as a navigation target. Its
// title, paragraph, single span and checkbox are what framesAcrossTheBoundary reads through the
// frame's own document.
const char* const kFramePage = R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><title>框架</title></head>
<body><p id="fp">in frame</p><span>one</span><input type="checkbox"></body></html>)HTML";

// Calls the dialog functions as soon as it is parsed, then records what they gave and that
// the script went on.
const char* const kDialogPage = R"HTML(<html><body><script>
var a = alert('a'); var c = confirm('c'); var p = prompt('p', 'x');
document.body.setAttribute('data-asked', [typeof a, c, p].join(','));
</script></body></html>)HTML";

// The unload handler asks to stay in each of the ways a browser accepts: preventDefault,
// returnValue and a returned string. The input is large enough that a click at (20, 20) in the
// view lands on it.
const char* const kLeavePage = R"HTML(<html><body>
<script>window.onbeforeunload = function (e) { e.preventDefault(); e.returnValue = 'stay'; return 'stay'; };</script>
<input id="field" style="width:300px;height:100px"></body></html>)HTML";

// It has the same title as kPage but no inline script; ask comes only from /strict.js. Under the
// policy, a title of "function 2" shows that an injected script still ran in the page's own world.
const char* const kStrictPage =
    "<html><head><meta charset=\"utf-8\"><title>操作页</title><script src=\"/strict.js\"></script>"
    "</head><body></body></html>";

// The document operations return ANSI text, so any expected value with Chinese characters goes
// through this.
std::string ansi(const char* utf8)
{
    return utf8ToAnsi(utf8);
}

bool loadAndWait(HtmlView* view, const std::string& url)
{
    // The spy is made before navigate so a quick loadFinished is not missed. The result is false
    // on timeout or on a failed load.
    QSignalSpy spy(view, &QWebEngineView::loadFinished);
    view->navigate(url);
    return spy.wait(30000) && spy.first().first().toBool();
}

// Any dialog window shown while this lives is recorded and closed, so a test that would hang
// on a modal box fails instead.
class DialogWatch : public QObject {
public:
    // Every 20 ms, each visible top-level widget that inherits QDialog is counted and closed. It
    // must exist before the load that could raise a dialog, and a seen() of 0 shows that none
    // appeared.
    DialogWatch()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->isVisible() && w->inherits("QDialog")) {
                    ++m_seen;
                    w->close();
                }
            }
        });
        m_timer.start();
    }
    int seen() const { return m_seen; }

private:
    QTimer m_timer;
    int m_seen = 0;
};

}  // namespace

class DocumentOperationsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void clickLink_data();
    void clickLink();
    void clickButton_data();
    void clickButton();
    void valuesAndElementText();
    void fireEventAndFocus();
    void scanPageListsBodyElementsOnly();
    void tablesAndTagged();
    void framesAcrossTheBoundary();
    void formsMatchExactly();
    void nameGroups();
    void selectBoxes_data();
    void selectBoxes();
    void documentReads();
    void emptyDocumentGivesEmptyValues();

    void suppressDialogsSilencesPageScripts();
    void viewSwallowsScriptDialogs();
    void leavePageDialogNeverBlocks();
    void runScript_data();
    void runScript();
    void selectionAndPaste();
    void showElement();
    void popupWithDefaultsAndAnchor();
    void colorToHex_data();
    void colorToHex();
    void shellOpenGoesToTheProgramsOpener();
    void navigateWriteAndSubmit();

private:
    // Joins the server's base URL with a path.
    std::string url(const std::string& path) const { return m_server->baseUrl() + path; }
    std::string attr(const char* name) const
    {
        // Reads an attribute of the current body; an absent attribute gives an empty string, as
        // the data-ran check relies on.
        return m_doc.document.getObject("body").callText("getAttribute", {std::string(name)});
    }
    AutomationObject byId(const char* id) const
    {
        // Gives an empty object when no element has the id, which the pasted and written checks
        // rely on.
        return m_doc.document.callObject("getElementById", {std::string(id)});
    }
    // The popups open on the screen, and the visible one.
    static int popupWindows()
    {
        // Counts the visible top-level widgets named "popupView", to show that only one popup
        // stays open.
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += widget->objectName() == QLatin1String("popupView") && widget->isVisible();
        return count;
    }
    static QWidget* popupWindow()
    {
        // Returns null once no popup is visible, so QTRY_VERIFY(!popupWindow()) waits for the
        // close.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("popupView") && widget->isVisible())
                return widget;
        }
        return nullptr;
    }

    std::unique_ptr<test::LocalHttpServer> m_server;
    std::unique_ptr<QWidget> m_window;
    HtmlView* m_view = nullptr;
    // Kept across slots; init destroys it and attaches and scans it again on every fresh page.
    BrowserDocument m_doc;
};

void DocumentOperationsTest::initTestCase()
{
    m_server = std::make_unique<test::LocalHttpServer>();
    httplib::Server& s = m_server->server();
    // One request per connection: the view keeps no connection open that would hold up stop.
    s.set_keep_alive_max_count(1);
    // The handler keeps the pointer it is given; all the pages are string literals, so the pointer
    // stays valid for the server's life.
    const auto page = [](const char* html) {
        return [html](const httplib::Request&, httplib::Response& res) {
            res.set_content(html, "text/html; charset=utf-8");
        };
    };
    s.Get("/page", page(kPage));
    s.Get("/frame", page(kFramePage));
    s.Get("/dialogs", page(kDialogPage));
    s.Get("/leave", page(kLeavePage));
    // A page whose policy forbids inline scripts; its own script comes from a file.
    s.Get("/strict", [](const httplib::Request&, httplib::Response& res) {
        // This policy forbids inline scripts, so only scripts fetched from the same origin run on
        // the page.
        res.set_header("Content-Security-Policy", "script-src 'self'");
        res.set_content(kStrictPage, "text/html; charset=utf-8");
    });
    s.Get("/strict.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("function ask() {}", "application/javascript");
    });
    // The target of both the form action and navigateTo. emptyDocumentGivesEmptyValues checks that
    // no request for it reached the server.
    s.Get("/submitted", page("<html><body>submitted</body></html>"));
    // Routes are registered before the server starts.
    QVERIFY(m_server->start());

    // One window and view shared by every slot; init reloads its page each time.
    m_window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(m_window.get());
    m_view = new HtmlView(m_window.get());
    layout->addWidget(m_view);
    m_window->resize(600, 400);
    m_window->show();
}

void DocumentOperationsTest::cleanupTestCase()
{
    // The document is released before the view it reads from, and the view before the server it
    // loaded from.
    m_doc.destroy();
    m_window.reset();
    m_server.reset();
}

// Every test starts on a freshly loaded page with a freshly scanned document.
void DocumentOperationsTest::init()
{
    // Destroyed first, so lists from the previous slot cannot remain if the load below fails.
    m_doc.destroy();
    QVERIFY(loadAndWait(m_view, url("/page")));
    // Scanning from the document window fills the lists the slots read; the view has just loaded
    // /page.
    QVERIFY(m_doc.attachAndScan(m_view->documentWindow()));
}

void DocumentOperationsTest::clickLink_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("exact");  // -1 omitted, 0 false, 1 true
    QTest::addColumn<QString>("clicked");
    // Kind 0 finds any element by id, kind 1 a link by name, and kind 2 the nth link counted from
    // 1 by the number's leading digits, so "3rd" is 3, which is l3. Kind 3 matches link text and
    // kind 4 the address, either by substring in any case or whole and case-sensitive when exact.
    // "gamma?X" matches "/go/Gamma?x=1" this way.
    QTest::newRow("0: id of any element") << "sp1" << 0 << -1 << "sp1";
    QTest::newRow("0: no such id") << "nothing" << 0 << -1 << "";
    QTest::newRow("1: name") << "first" << 1 << -1 << "l1";
    QTest::newRow("2: number") << "2" << 2 << -1 << "l2";
    QTest::newRow("2: leading digits") << "3rd" << 2 << -1 << "l3";
    QTest::newRow("2: zero") << "0" << 2 << -1 << "";
    QTest::newRow("2: letters") << "abc" << 2 << -1 << "";
    QTest::newRow("2: past the end") << "4" << 2 << -1 << "";
    QTest::newRow("3: contains, any case") << "alpha" << 3 << -1 << "l1";
    QTest::newRow("3: contains, exact false") << "RAY" << 3 << 0 << "l3";
    QTest::newRow("3: exact, other case") << "beta" << 3 << 1 << "";
    QTest::newRow("3: exact part") << "Alpha" << 3 << 1 << "";
    QTest::newRow("3: exact whole") << "Beta" << 3 << 1 << "l2";
    QTest::newRow("4: address contains") << "gamma?X" << 4 << -1 << "l3";
    QTest::newRow("4: exact needs the whole address") << "/go/beta" << 4 << 1 << "";
    QTest::newRow("5: no such kind") << "Beta" << 5 << -1 << "";
}

void DocumentOperationsTest::clickLink()
{
    QFETCH(QString, key);
    QFETCH(int, kind);
    QFETCH(int, exact);
    QFETCH(QString, clicked);
    // -1 becomes nullopt so the call without the argument is tested as well.
    const std::optional<bool> exactArg = exact < 0 ? std::nullopt : std::optional<bool>(exact == 1);
    QCOMPARE(m_doc.clickLink(key.toStdString(), kind, exactArg), !clicked.isEmpty());
    // rec appends the id and ";" and init starts each row on a fresh page, so one click gives
    // "l1;" and an empty attribute shows nothing was clicked.
    QCOMPARE(QString::fromStdString(attr("data-clicked")), clicked.isEmpty() ? "" : clicked + ";");
}

void DocumentOperationsTest::clickButton_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("exact");
    QTest::addColumn<QString>("clicked");
    QTest::newRow("0: id") << "b2" << 0 << -1 << "b2";
    QTest::newRow("1: name") << "user" << 1 << -1 << "";  // a text input: clicked, records nothing
    // Kind 2 counts, from 1, the inputs of type submit, button or image, in any case. In page
    // order those are b1, b2, b3 and askButton, skipping t2, u1 and the text and hidden inputs.
    QTest::newRow("2: first button-like") << "1" << 2 << -1 << "b1";
    QTest::newRow("2: skips text and hidden") << "2" << 2 << -1 << "b2";
    QTest::newRow("2: type in capitals counts") << "3" << 2 << -1 << "b3";
    QTest::newRow("2: zero") << "0" << 2 << -1 << "";
    QTest::newRow("2: letters") << "abc" << 2 << -1 << "";
    QTest::newRow("2: past the end") << "9" << 2 << -1 << "";
    QTest::newRow("3: value contains") << "press" << 3 << -1 << "b2";
    QTest::newRow("3: value exact") << "Send" << 3 << 1 << "b1";
    QTest::newRow("3: value exact, other case") << "send" << 3 << 1 << "";
    QTest::newRow("3: text input's value is not looked at") << "tv" << 3 << -1 << "";
    // Kind 4 matches the image input's source by substring in any case: "PIC.png" matches
    // "/img/pic.png".
    QTest::newRow("4: image source") << "PIC.png" << 4 << -1 << "b3";
    QTest::newRow("7: no such kind") << "b2" << 7 << -1 << "";
}

void DocumentOperationsTest::clickButton()
{
    QFETCH(QString, key);
    QFETCH(int, kind);
    QFETCH(int, exact);
    QFETCH(QString, clicked);
    const std::optional<bool> exactArg = exact < 0 ? std::nullopt : std::optional<bool>(exact == 1);
    // The kind 1 row clicks a text input, which records nothing, yet clickButton still returns
    // true, so such rows expect true.
    const bool expected = !clicked.isEmpty() || QByteArray(QTest::currentDataTag()).startsWith("1:");
    QCOMPARE(m_doc.clickButton(key.toStdString(), kind, exactArg), expected);
    QCOMPARE(QString::fromStdString(attr("data-clicked")), clicked.isEmpty() ? "" : clicked + ";");
}

void DocumentOperationsTest::valuesAndElementText()
{
    // Kind 0 looks a field up by id and kind 1 by name.
    QCOMPARE(m_doc.fieldValue("t1", 0), std::string("tv"));
    QCOMPARE(m_doc.fieldValue("user", 1), std::string("tv"));
    QVERIFY(m_doc.setFieldValue("user", 1, ansi("新值")));
    // Kind 3 falls back to looking up the id, so the value set by name can be read back through
    // t1.
    QCOMPARE(m_doc.fieldValue("t1", 3), ansi("新值"));  // kinds other than 1 look up the id
    // A missing field fails to be set and reads as an empty string.
    QVERIFY(!m_doc.setFieldValue("missing", 0, "x"));
    QCOMPARE(m_doc.fieldValue("missing", 1), std::string());
    QCOMPARE(m_doc.findElement("first", 1).getText("id"), std::string("l1"));

    const AutomationObject div = byId("d1");
    QCOMPARE(m_doc.innerHtmlOf(div), std::string("first <b>div</b>"));
    QCOMPARE(m_doc.innerTextOf(div), std::string("first div"));
    QCOMPARE(m_doc.outerHtmlOf(div), std::string("<div id=\"d1\" title=\"x\">first <b>div</b></div>"));
    QCOMPARE(m_doc.outerTextOf(div), std::string("first div"));
    QVERIFY(m_doc.setInnerHtml(div, "<i>it</i>"));
    QCOMPARE(m_doc.innerHtmlOf(div), std::string("<i>it</i>"));
    QVERIFY(m_doc.setInnerText(div, "<b>"));
    // setInnerText escapes markup, so "<b>" ends up in the HTML as "&lt;b&gt;".
    QCOMPARE(m_doc.innerHtmlOf(div), std::string("&lt;b&gt;"));
    const AutomationObject span = byId("sp2");
    // The span is replaced by a bare text node, so the new text is found through the body's HTML
    // instead of by id.
    QVERIFY(m_doc.setOuterText(span, ansi("替换")));
    QVERIFY(m_doc.bodyOuterHtml().find(ansi("替换")) != std::string::npos);
    // setOuterHtml replaces the div itself: the new id can be found and the old one cannot.
    QVERIFY(m_doc.setOuterHtml(div, "<p id=\"np\">new</p>"));
    QCOMPARE(m_doc.findElement("np", 0).getText("tagName"), std::string("P"));
    QVERIFY(m_doc.findElement("d1", 0).isEmpty());
    // An empty element cannot be written and reads as empty.
    QVERIFY(!m_doc.setInnerHtml(AutomationObject(), "x"));
    QCOMPARE(m_doc.innerTextOf(AutomationObject()), std::string());
}

void DocumentOperationsTest::fireEventAndFocus()
{
    const AutomationObject target = byId("fe");
    // fireEvent takes an "on" name and runs the element's handler, which rec records as "fe;".
    QVERIFY(m_doc.fireEvent(target, "onclick"));
    QCOMPARE(attr("data-clicked"), std::string("fe;"));
    // An unknown event and an empty target both fail, and nothing more is recorded.
    QVERIFY(!m_doc.fireEvent(target, "onnosuchevent"));
    QVERIFY(!m_doc.fireEvent(AutomationObject(), "onclick"));
    QCOMPARE(attr("data-clicked"), std::string("fe;"));

    // Focusing makes the element the document's activeElement.
    m_doc.focusElement(byId("t1"));
    QCOMPARE(m_doc.document.getObject("activeElement").getText("id"), std::string("t1"));
}

void DocumentOperationsTest::scanPageListsBodyElementsOnly()
{
    // The head holds a div, span, input and table too (added by the page's script).
    QCOMPARE(m_doc.tagCount("div"), 4);
    // The scanned lists hold body elements only: the divs corner, d1 and fe, without the div in
    // the head.
    QCOMPARE(m_doc.divCount(), 3);
    QCOMPARE(m_doc.spanCount(), 2);
    QCOMPARE(m_doc.linkCount(), 3);
    QCOMPARE(m_doc.tableCount(), 2);
    QCOMPARE(m_doc.buttonCount(), 3);  // submit, button, askButton; "IMAGE" is in no list
    // The accessors are 1-based: the buttons are b1, b2 and askButton, so 2 is b2.
    QCOMPARE(m_doc.buttonAt(2).getText("id"), std::string("b2"));
    QCOMPARE(m_doc.textInputs.size(), size_t(2));  // t1 and the password; "TEXT" and "foo" in none
    QCOMPARE(m_doc.textInputs[1].getText("id"), std::string("pw"));
    // h1 and the form's hidden q.
    QCOMPARE(m_doc.hiddenInputs.size(), size_t(2));
    // The image input's type is written "IMAGE", and the scan does not count it as an image input.
    QVERIFY(m_doc.imageInputs.empty());
    QCOMPARE(m_doc.radios.size(), size_t(2));
    QCOMPARE(m_doc.checkBoxes.size(), size_t(1));
    QCOMPARE(m_doc.selects.size(), size_t(1));
    QCOMPARE(m_doc.textAreas.size(), size_t(1));

    QCOMPARE(m_doc.spanAt(2).getText("id"), std::string("sp2"));
    // Divs in order are corner, d1 and fe, so 2 is d1 and 3 is fe.
    QCOMPARE(m_doc.divAt(2).getText("id"), std::string("d1"));
    QCOMPARE(m_doc.divOuterText(2), std::string("first div"));
    QCOMPARE(m_doc.divOuterHtml(3), std::string("<div id=\"fe\" onclick=\"rec(this)\">fire</div>"));
    QCOMPARE(m_doc.linkTitle(2), std::string("second"));
    QCOMPARE(m_doc.linkOuterText(1), std::string("Alpha Link"));
    // 0, 4 and -1 all fall outside the three divs and give empty results.
    for (int n : {0, 4, -1}) {
        QVERIFY(m_doc.divAt(n).isEmpty());
        QCOMPARE(m_doc.linkTitle(n), std::string());
    }
    QVERIFY(m_doc.spanAt(3).isEmpty());
    // Numbering starts at 1, so 0 is out of range.
    QVERIFY(m_doc.buttonAt(0).isEmpty());
}

void DocumentOperationsTest::tablesAndTagged()
{
    // Cells per row, joined by commas: tA's rows hold 3, 3 and 2 cells.
    QCOMPARE(m_doc.tableRowShape(1), std::string("3,3,2"));
    QCOMPARE(m_doc.tableRowShape(2), std::string("1"));
    // Only two tables are listed, since the head's table is not scanned.
    QCOMPARE(m_doc.tableRowShape(3), std::string());
    QCOMPARE(m_doc.tableRowCount(1), 3);
    // Cells are numbered from 1 across rows in order, 3 + 3 + 2 = 8 in all, a to h, so cell 7 is g
    // and cell 9 is past the end.
    QCOMPARE(m_doc.tableCellCount(1), 8);
    QCOMPARE(m_doc.tableCellText(1, 7), std::string("g"));
    QCOMPARE(m_doc.tableCellText(1, 9), std::string());
    // The document the cell belongs to, shown by the page's title.
    QCOMPARE(m_doc.tableCellDocument(1, 1).getText("title"), ansi("操作页"));
    QCOMPARE(m_doc.tableAt(2).getText("id"), std::string("tB"));
    QCOMPARE(m_doc.tableOuterText(2), std::string("solo"));
    QVERIFY(m_doc.tableOuterHtml(1).rfind("<table id=\"tA\">", 0) == 0);

    // Without a container: the document's elements; `tagged` is left as it was.
    m_doc.tagged.push_back(byId("tB"));
    // With no container the whole document is searched: 8 cells in tA plus 1 in tB make 9.
    QCOMPARE(m_doc.elementsByTag("td").getInt("length"), 9);
    QCOMPARE(m_doc.taggedCount(), 1);
    QCOMPARE(m_doc.taggedRowShape(1), std::string("1"));

    // With a container: `tagged` becomes the container's elements of the tag.
    const AutomationObject body = m_doc.document.getObject("body");
    // Inside the body there are two tables; the head's table is outside it.
    QCOMPARE(m_doc.elementsByTag("table", body).getInt("length"), 2);
    QCOMPARE(m_doc.taggedCount(), 2);
    QCOMPARE(m_doc.taggedRowShape(1), std::string("3,3,2"));
    QCOMPARE(m_doc.taggedRowCount(1), 3);
    QCOMPARE(m_doc.taggedCellCount(1), 8);
    QCOMPARE(m_doc.taggedCellText(1, 2), std::string("b"));
    // The first cell of the second tagged table, tB, belongs to the page's document.
    QCOMPARE(m_doc.taggedCellDocument(2, 1).getText("title"), ansi("操作页"));
    QCOMPARE(m_doc.taggedAt(2).getText("id"), std::string("tB"));
    QCOMPARE(m_doc.taggedOuterText(2), std::string("solo"));
    QVERIFY(m_doc.taggedOuterHtml(2).rfind("<table id=\"tB\">", 0) == 0);

    // An empty result still replaces it.
    QCOMPARE(m_doc.elementsByTag("table", byId("tB")).getInt("length"), 0);
    // tB holds no table, so tagged is replaced by an empty list rather than kept.
    QCOMPARE(m_doc.taggedCount(), 0);
}

void DocumentOperationsTest::framesAcrossTheBoundary()
{
    QCOMPARE(m_doc.frameCount(), 1);
    // Kind 0 matches the frame's name and kind 1 its id, both in any case; kind 2 counts frames
    // from 1.
    const AutomationObject byName = m_doc.findFrame("topframe", 0);
    QVERIFY(!byName.isEmpty());
    QVERIFY(!m_doc.findFrame("FRAMEONE", 1).isEmpty());
    QVERIFY(!m_doc.findFrame("1", 2).isEmpty());
    // A name tried as an id, an id tried as a name, "2" beyond the one frame, "0", and the unknown
    // kind 3 each fail.
    for (const auto& [key, kind] : std::vector<std::pair<std::string, int>>{
             {"TopFrame", 1}, {"FrameOne", 0}, {"2", 2}, {"0", 2}, {"TopFrame", 3}})
        QVERIFY2(m_doc.findFrame(key, kind).isEmpty(), key.c_str());
    // Matched by name in any case, the result is the iframe element itself, shown by its id.
    QCOMPARE(m_doc.findFrameElement("TOPFRAME", 0).getText("id"), std::string("FrameOne"));
    QVERIFY(m_doc.findFrameElement("nothing", 0).isEmpty());

    const AutomationObject frameDoc = m_doc.frameDocument(1);
    QCOMPARE(frameDoc.getText("title"), ansi("框架"));
    QVERIFY(m_doc.frameDocument(2).isEmpty());
    // A second instance set to the frame's document scans and reads only the frame.
    BrowserDocument inner;
    inner.setDocument(frameDoc);
    QCOMPARE(inner.spanCount(), 1);
    QCOMPARE(inner.checkBoxes.size(), size_t(1));
    QCOMPARE(inner.innerTextOf(inner.findElement("fp", 0)), std::string("in frame"));
    // The script changes the frame's title, and the outer page's title stays as it was.
    inner.runScript("document.title = 'frame script'", "JScript");
    QCOMPARE(frameDoc.getText("title"), std::string("frame script"));
    QCOMPARE(m_doc.documentText("title"), ansi("操作页"));
}

void DocumentOperationsTest::formsMatchExactly()
{
    // Kind 0 matches a form's name, kind 1 its id and kind 2 its number from 1; names and ids must
    // match case exactly.
    QVERIFY(!m_doc.findForm("Login", 0).isEmpty());
    QVERIFY(!m_doc.findForm("loginForm", 1).isEmpty());
    QVERIFY(!m_doc.findForm("1", 2).isEmpty());
    for (const auto& [key, kind] :
         std::vector<std::pair<std::string, int>>{{"login", 0}, {"LOGINFORM", 1}, {"Login", 1}, {"2", 2}, {"Login", 3}})
        QVERIFY2(m_doc.findForm(key, kind).isEmpty(), key.c_str());
    // A miscased name finds no form, so nothing is submitted.
    QVERIFY(!m_doc.submitForm("login", 0));
}

void DocumentOperationsTest::nameGroups()
{
    NameGroup colours = m_doc.nameGroupA("colour");
    // Group members are counted from 1, and the "blue" radio is checked in the markup.
    QCOMPARE(colours.count(), 2);
    QVERIFY(!colours.isChecked(1));
    QVERIFY(colours.isChecked(2));
    QCOMPARE(colours.valueAt(1), std::string("red"));
    colours.check(1);
    QVERIFY(colours.isChecked(1));
    // Both radios share a name, so checking the first unchecks the second.
    QVERIFY(!colours.isChecked(2));  // the page's radio group unchecks the other

    NameGroup agree = m_doc.nameGroupB("agree");
    // The clone keeps the group after the original is destroyed.
    NameGroup copy = agree.clone();
    agree.destroy();
    QCOMPARE(agree.count(), 0);
    QCOMPARE(copy.count(), 1);
    copy.check(1);
    QVERIFY(copy.isChecked(1));
    copy.uncheck(1);
    QVERIFY(!copy.isChecked(1));
    // Index 2 lies past the single checkbox and reads as unchecked.
    QVERIFY(!copy.isChecked(2));
    // A name no element has gives an empty group.
    QCOMPARE(m_doc.nameGroupA("nobody").count(), 0);
}

void DocumentOperationsTest::selectBoxes_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("options");
    // Kind 0 matches the name and kind 1 the id, both in any case; kind 2 counts from 1. A count
    // of 0 means no box was found.
    QTest::newRow("0: name, any case") << "size" << 0 << 3;
    QTest::newRow("0: no such name") << "colour" << 0 << 0;
    QTest::newRow("1: id, any case") << "SIZESEL" << 1 << 3;
    QTest::newRow("2: number") << "1" << 2 << 3;
    QTest::newRow("2: past the end") << "2" << 2 << 0;
    QTest::newRow("3: no such kind") << "Size" << 3 << 0;
}

void DocumentOperationsTest::selectBoxes()
{
    QFETCH(QString, key);
    QFETCH(int, kind);
    QFETCH(int, options);
    SelectBox box = m_doc.findSelect(key.toStdString(), kind);
    QCOMPARE(box.optionCount(), options);
    // A box that was not found reads empty text and refuses to select.
    if (options == 0) {
        QCOMPARE(box.optionText(1), std::string());
        QVERIFY(!box.selectOption(1));
        return;
    }
    // currentIndex is zero-based: "m" is selected in the markup, so it is 1.
    QCOMPARE(box.currentIndex(), 1);
    // selectOption counts from 1, so option 1 makes currentIndex 0.
    QVERIFY(box.selectOption(1));
    QCOMPARE(box.currentIndex(), 0);
    QCOMPARE(box.optionText(3), std::string("Large"));
    QCOMPARE(box.optionValue(2), std::string("m"));
    QVERIFY(box.setOptionText(3, ansi("特大")));
    QVERIFY(box.setOptionValue(3, "xl"));
    // The copy refers to the same select element, so the edits made through box are visible
    // through it after box is destroyed.
    SelectBox copy = box.clone();
    box.destroy();
    QCOMPARE(box.optionCount(), 0);
    QCOMPARE(copy.optionText(3), ansi("特大"));
    QCOMPARE(copy.optionValue(3), std::string("xl"));
    // There are only three options, so option 4 cannot be set.
    QVERIFY(!copy.setOptionText(4, "none"));
}

void DocumentOperationsTest::documentReads()
{
    QCOMPARE(m_doc.documentProperty("title", ""), ansi("操作页"));
    // An unknown property gives an empty string, whatever the second argument is.
    QCOMPARE(m_doc.documentProperty("noSuchProperty", "x"), std::string());
    // A property read with an argument: the collection's "item".
    QCOMPARE(m_doc.document.getObject("links").getObject("item", {1.0}).getText("id"), std::string("l2"));
    QVERIFY(m_doc.allItemOuterHtml().rfind("<html><head>", 0) == 0);
    QVERIFY(m_doc.bodyOuterHtml().rfind("<body>", 0) == 0);
    // tagCount covers the whole document, the head's table included.
    QCOMPARE(m_doc.tagCount("table"), 3);
    // The fixed 20-pixel corner div is at the top left, so the point (5, 5) hits it.
    QCOMPARE(m_doc.elementAtPoint(5, 5).getText("id"), std::string("corner"));
}

void DocumentOperationsTest::emptyDocumentGivesEmptyValues()
{
    BrowserDocument doc;
    const AutomationObject none;
    // An instance that was never attached returns false, empty or 0 from every call, and scanning
    // leaves its lists empty.
    QVERIFY(!doc.clickLink("1", 2) && !doc.clickButton("1", 2));
    QVERIFY(!doc.setFieldValue("t1", 0, "x") && doc.fieldValue("t1", 0).empty());
    QVERIFY(doc.findElement("t1", 0).isEmpty() && doc.elementAtPoint(1, 1).isEmpty());
    QVERIFY(doc.frameCount() == 0 && doc.findFrame("1", 2).isEmpty() && doc.frameDocument(1).isEmpty());
    QVERIFY(doc.findForm("1", 2).isEmpty() && !doc.submitForm("1", 2));
    QVERIFY(doc.nameGroupA("x").count() == 0 && doc.findSelect("1", 2).optionCount() == 0);
    QVERIFY(doc.documentProperty("title", "").empty() && doc.allItemOuterHtml().empty() &&
            doc.bodyOuterHtml().empty() && doc.tagCount("div") == 0);
    QVERIFY(doc.elementsByTag("div").isEmpty() && doc.elementsByTag("div", none).isEmpty());
    QVERIFY(doc.tableRowShape(1).empty() && doc.taggedCellText(1, 1).empty());
    QVERIFY(doc.selectionText().empty() && doc.selectionText(true).empty());
    QVERIFY(doc.showPopup(0, 0, 10, 10, "x").isEmpty());
    QVERIFY(!doc.showElement(none, true) && !doc.fireEvent(none, "onclick"));
    doc.scanPage();
    QCOMPARE(doc.divCount(), 0);

    // The operations that return nothing reach no page: the live page beside it (with a
    // selection and a popup of its own) keeps everything the same operations on it would change.
    m_doc.document.callObject("getSelection").call("selectAllChildren", {byId("d1")});
    const AutomationObject popup = m_doc.showPopup(10, 10, 60, 20, "<b>live</b>");
    QVERIFY(!popup.isEmpty());
    const auto shownWindows = [] {
        QList<QWidget*> shown;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible())
                shown << w;
        }
        return shown;
    };
    // Snapshots of the visible windows and the page's HTML, compared after the calls.
    const QList<QWidget*> windowsBefore = shownWindows();
    const std::string pageBefore = m_doc.allItemOuterHtml();

    doc.runScript("document.body.setAttribute('data-ran', 'yes');", "JScript");
    // The script did not run on the live page.
    QCOMPARE(attr("data-ran"), std::string());
    doc.pasteHtml("<i id=\"pasted\">p</i>");
    QVERIFY(byId("pasted").isEmpty());
    doc.writeDocument("<p id=\"written\">w</p>");
    QVERIFY(byId("written").isEmpty());
    doc.hidePopup(none);
    QCOMPARE(shownWindows(), windowsBefore);
    QCOMPARE(m_doc.allItemOuterHtml(), pageBefore);
    // The view stays on /page, and the request log checked below shows no /submitted.
    doc.navigateTo(url("/submitted"));
    doc.suppressDialogs();
    // The page's own dialogs still answer (as cancelled), not the replacements'.
    QVERIFY(m_doc.clickButton("askButton", 0));
    // alert gives undefined, confirm false (a boolean) and prompt null (an object): the page's own
    // dialog functions are still in place.
    QCOMPARE(attr("data-asked"), std::string("undefined,boolean,object"));
    QCOMPARE(m_view->url().path(), QString("/page"));
    for (const test::RecordedRequest& request : m_server->requests())
        QVERIFY2(request.target.rfind("/submitted", 0) != 0, request.target.c_str());
    QVERIFY(doc.document.isEmpty());
}

void DocumentOperationsTest::suppressDialogsSilencesPageScripts()
{
    // The view answers a dialog as if cancelled: confirm gives false, prompt null.
    QVERIFY(m_doc.clickButton("askButton", 0));
    QCOMPARE(attr("data-asked"), std::string("undefined,boolean,object"));
    // After suppression the page's own functions are replaced: they return nothing.
    m_doc.suppressDialogs();
    QVERIFY(m_doc.clickButton("askButton", 0));
    // The replacement functions return nothing, so all three values are undefined.
    QCOMPARE(attr("data-asked"), std::string("undefined,undefined,undefined"));
}

void DocumentOperationsTest::viewSwallowsScriptDialogs()
{
    // Created before the view so that it polls during the load.
    DialogWatch watch;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new HtmlView(&window);
    layout->addWidget(view);
    window.show();
    QVERIFY(loadAndWait(view, url("/dialogs")));
    BrowserDocument doc;
    QVERIFY(doc.attach(std::nullopt, windowHandle(view)));
    // alert gives undefined, confirm false and prompt null, and null joins as an empty string,
    // hence the trailing comma. The attribute being set shows the script went on past the dialogs.
    QCOMPARE(doc.document.getObject("body").callText("getAttribute", {std::string("data-asked")}),
             std::string("undefined,false,"));
    QCOMPARE(watch.seen(), 0);
}

void DocumentOperationsTest::leavePageDialogNeverBlocks()
{
    DialogWatch watch;
    QVERIFY(loadAndWait(m_view, url("/leave")));
    // The browser asks before leaving only a page the user has touched.
    QWidget* surface = m_view->focusProxy();
    QVERIFY(surface);
    BrowserDocument doc;
    QVERIFY(doc.attach(std::nullopt, windowHandle(m_view)));
    // hasBeenActive turns true once the page has taken a user click, which is what makes the
    // browser ask before leaving.
    const AutomationObject activation =
        doc.document.getObject("defaultView").getObject("navigator").getObject("userActivation");
    // Clicks until the page has taken one (input before its first frame is dropped).
    const auto click = [surface] {
        const QPointF at(20, 20);
        for (const auto& [type, buttons] : {std::pair{QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
                                            std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons()}}) {
            QMouseEvent event(type, at, surface->mapToGlobal(at), Qt::LeftButton, buttons, {});
            QApplication::sendEvent(surface, &event);
        }
    };
    // The comma expression clicks and then reads, so each retry clicks again until the page
    // reports activation.
    QTRY_VERIFY_WITH_TIMEOUT((click(), activation.getBool("hasBeenActive")), 30000);
    // The load completes even though the page asks to stay, and no dialog window was seen.
    QVERIFY(loadAndWait(m_view, url("/frame")));
    QCOMPARE(m_view->url().path(), QString("/frame"));
    QCOMPARE(watch.seen(), 0);
}

void DocumentOperationsTest::runScript_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("language");  // "-" omitted
    QTest::addColumn<bool>("runs");
    // "-" in the language column calls runScript without a language. The rows show that this, like
    // "VBScript", does not run the script, and that the strict page's policy does not stop it.
    QTest::newRow("JScript") << "/page"
                             << "JScript" << true;
    QTest::newRow("javascript") << "/page"
                                << "javascript" << true;
    QTest::newRow("omitted is VBScript") << "/page"
                                         << "-" << false;
    QTest::newRow("VBScript") << "/page"
                              << "VBScript" << false;
    QTest::newRow("page forbids inline scripts") << "/strict"
                                                 << "JScript" << true;
}

void DocumentOperationsTest::runScript()
{
    QFETCH(QString, page);
    QFETCH(QString, language);
    QFETCH(bool, runs);
    // Only the strict row loads another page and attaches again; init already prepared /page for
    // the others.
    if (page != "/page") {
        QVERIFY(loadAndWait(m_view, url(page.toStdString())));
        QVERIFY(m_doc.attach(std::nullopt, windowHandle(m_view)));
    }
    // `ask` is the page's own function: only a script in the page's main world sees it.
    const std::string script = "document.title = typeof ask + ' ' + (1 + 1);";
    if (language == "-")
        m_doc.runScript(script);
    else
        m_doc.runScript(script, language.toStdString());
    // A script that ran sets "function 2": typeof ask is "function", then 1 + 1. Otherwise the
    // title is unchanged.
    QCOMPARE(m_doc.documentText("title"), runs ? std::string("function 2") : ansi("操作页"));
}

void DocumentOperationsTest::selectionAndPaste()
{
    // With nothing selected the text is empty.
    QCOMPARE(m_doc.selectionText(), std::string());
    m_doc.document.callObject("getSelection").call("selectAllChildren", {byId("d1")});
    QCOMPARE(m_doc.selectionText(), std::string("first div"));
    QCOMPARE(m_doc.selectionText(false), std::string("first div"));
    // false, like the default, gives the selection's plain text; true gives its HTML.
    QCOMPARE(m_doc.selectionText(true), std::string("first <b>div</b>"));
    m_doc.pasteHtml("<i id=\"pasted\">p</i>");
    // The pasted HTML replaces the selected contents, so d1 holds only the new element.
    QCOMPARE(m_doc.outerHtmlOf(byId("d1")), std::string("<div id=\"d1\" title=\"x\"><i id=\"pasted\">p</i></div>"));

    // Nothing selected: the text goes to the end of the body, as into the old empty range.
    m_doc.document.callObject("getSelection").call("removeAllRanges");
    QCOMPARE(m_doc.selectionText(), std::string());
    // With no selection, the paste goes to the end of the body.
    m_doc.pasteHtml("<i id=\"atEnd\">e</i>");
    QCOMPARE(m_doc.document.getObject("body").getObject("lastChild").getText("id"), std::string("atEnd"));
}

void DocumentOperationsTest::showElement()
{
    const AutomationObject password = byId("pw");
    // For a password input, true switches its type to text and false to hidden.
    QVERIFY(m_doc.showElement(password, true));
    QCOMPARE(password.getText("type"), std::string("text"));
    QVERIFY(m_doc.showElement(password, false));
    QCOMPARE(password.getText("type"), std::string("hidden"));
    const AutomationObject span = byId("sp1");  // an inline element
    // For other elements, style.display switches between none and block, even for an inline span.
    QVERIFY(m_doc.showElement(span, false));
    QCOMPARE(span.getObject("style").getText("display"), std::string("none"));
    QVERIFY(m_doc.showElement(span, true));
    QCOMPARE(span.getObject("style").getText("display"), std::string("block"));
    QVERIFY(!m_doc.showElement(AutomationObject(), true));
}

void DocumentOperationsTest::popupWithDefaultsAndAnchor()
{
    const int framesBefore = m_doc.frameCount();
    // With no colours given, the popup has a white background and a 1-pixel grey border.
    const AutomationObject popup = m_doc.showPopup(30, 40, 120, 50, ansi("<b id=\"pb\">弹出</b>"));
    QVERIFY(!popup.isEmpty());
    QVERIFY(popup.getBool("isOpen"));
    const AutomationObject body = popup.getObject("document").getObject("body");
    QCOMPARE(body.getText("innerHTML"), ansi("<b id=\"pb\">弹出</b>"));
    const AutomationObject style = body.getObject("style");
    QCOMPARE(style.getText("backgroundColor"), std::string("rgb(255, 255, 255)"));   // FFFFFF
    QCOMPARE(style.getText("border"), std::string("1px solid rgb(192, 192, 192)"));  // C0C0C0, 1
    // A window of its own, at the screen position asked, outside the page's document.
    QWidget* window = popupWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    // With no anchor argument, the position and size are in screen coordinates.
    QCOMPARE(window->geometry(), QRect(30, 40, 120, 50));
    // The popup adds no frame or element to the page's document.
    QCOMPARE(m_doc.frameCount(), framesBefore);
    QCOMPARE(m_doc.tagCount("iframe"), 1);  // the page's own frame only
    QCOMPARE(m_doc.document.callObject("getElementById", {std::string("pb")}).isEmpty(), true);
    m_doc.hidePopup(popup);
    // The window closes asynchronously, hence the retrying check; isOpen then reads false.
    QTRY_VERIFY(!popupWindow());
    QVERIFY(!popup.getBool("isOpen"));

    // Given colours and width; the position counts from the anchor's corner, and from the
    // view's when the anchor given is empty. One popup at a time.
    const QPoint view = m_view->mapToGlobal(QPoint(0, 0));
    const AutomationObject anchor = byId("corner");
    // The corner div is moved to (70, 100) within the view.
    anchor.getObject("style").setProperty("left", std::string("70px"));
    anchor.getObject("style").setProperty("top", std::string("100px"));
    // Colours are 0x00BBGGRR: 0x0000FF gives rgb(255, 0, 0) and 0x030201 gives rgb(1, 2, 3).
    const AutomationObject second = m_doc.showPopup(5, 6, 10, 10, "x", 0x0000FF, 3, 0x030201, anchor);
    const AutomationObject secondStyle = second.getObject("document").getObject("body").getObject("style");
    QCOMPARE(secondStyle.getText("backgroundColor"), std::string("rgb(255, 0, 0)"));
    QCOMPARE(secondStyle.getText("border"), std::string("3px solid rgb(1, 2, 3)"));
    QVERIFY(popupWindow());
    // Relative to the anchor's corner: (70, 100) + (5, 6) = (75, 106) from the view's origin.
    QCOMPARE(popupWindow()->geometry(), QRect(view + QPoint(75, 106), QSize(10, 10)));
    // An explicitly empty anchor counts from the view's own corner, giving view + (5, 6).
    const AutomationObject third =
        m_doc.showPopup(5, 6, 10, 10, "y", std::nullopt, std::nullopt, std::nullopt, AutomationObject());
    QVERIFY(!third.isEmpty());
    // Showing a new popup closes the previous one, leaving one window.
    QTRY_COMPARE(popupWindows(), 1);
    QCOMPARE(popupWindow()->geometry(), QRect(view + QPoint(5, 6), QSize(10, 10)));
    QVERIFY(!second.getBool("isOpen"));

    // A click outside the popup closes it.
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, QPoint(300, 300));
    QTRY_VERIFY(!popupWindow());
}

void DocumentOperationsTest::colorToHex_data()
{
    QTest::addColumn<uint>("color");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0u << "000000";
    QTest::newRow("white") << 0xFFFFFFu << "FFFFFF";
    QTest::newRow("grey") << 0xC0C0C0u << "C0C0C0";
    // The low byte is red and is written first: 0x030201 becomes "010203", and the top byte is
    // dropped.
    QTest::newRow("red is the low byte") << 0x0000FFu << "FF0000";
    QTest::newRow("1, 2, 3") << 0x030201u << "010203";
    QTest::newRow("high byte ignored") << 0xAB030201u << "010203";
}

void DocumentOperationsTest::colorToHex()
{
    QFETCH(uint, color);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(BrowserDocument::colorToHex(color)), text);
}

void DocumentOperationsTest::shellOpenGoesToTheProgramsOpener()
{
    std::vector<std::string> opened;
    // With no opener set, the call does nothing and is not recorded.
    m_doc.shellOpen("http://before.example/");  // no opener yet: nothing happens
    setShellOpener([&opened](const std::string& target) { opened.push_back(target); });
    m_doc.shellOpen("https://example.com/a");
    // An unattached instance reaches the same opener, so the opener is program-wide.
    BrowserDocument().shellOpen(ansi("文件.mp3"));
    // Clearing the opener stops later calls from being recorded.
    setShellOpener(nullptr);
    m_doc.shellOpen("http://after.example/");
    QCOMPARE(opened, (std::vector<std::string>{"https://example.com/a", ansi("文件.mp3")}));
}

void DocumentOperationsTest::navigateWriteAndSubmit()
{
    // writeDocument replaces the whole document, so tA is gone.
    m_doc.writeDocument(ansi("<p id=\"written\">新的</p>"));
    QCOMPARE(m_doc.innerTextOf(m_doc.findElement("written", 0)), ansi("新的"));
    QVERIFY(m_doc.findElement("tA", 0).isEmpty());

    // The spy exists before navigateTo so the load is not missed.
    QSignalSpy loaded(m_view, &QWebEngineView::loadFinished);
    m_doc.navigateTo(url("/frame"));
    QVERIFY(loaded.wait(30000));
    QCOMPARE(m_view->url().path(), QString("/frame"));

    // navigateTo left /page, so the page is loaded and attached again before submitting.
    QVERIFY(loadAndWait(m_view, url("/page")));
    QVERIFY(m_doc.attach(std::nullopt, windowHandle(m_view)));
    // The earlier loadFinished emissions are cleared so the wait below sees only the submit.
    loaded.clear();
    QVERIFY(m_doc.submitForm("Login", 0));
    QVERIFY(loaded.wait(30000));
    QCOMPARE(m_view->url().path(), QString("/submitted"));
    // The form submits by GET, so its hidden field q arrives in the query.
    QCOMPARE(m_view->url().query(), QString("q=sent"));
}

// QTEST_MAIN creates the QApplication that the web views need, then runs every slot.
QTEST_MAIN(DocumentOperationsTest)
#include "document_operations_test.moc"
