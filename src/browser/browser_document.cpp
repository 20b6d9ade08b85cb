/*
 * Holds one page document as an AutomationObject, together with lists of its elements by kind that
 * scanPage fills. Attaching either takes a given document or searches child windows for a
 * browser-server window by class name and asks it for its document with the registered
 * WM_HTML_GETOBJECT message. Most lookups take a key and a kind that picks the rule: name, id, a
 * 1-based position, or a text or address match, depending on the method. The list accessors count
 * from 1 and read the lists as the last scan or elementsByTag call left them. Scripts, popups and
 * the shell opener go through the bridge, popup and injected-callback helpers.
 */
#include "browser_document.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QWebEnginePage>
#include <QWebEngineView>

#include "browser/html_view.h"
#include "browser/page_bridge.h"
#include "browser/popup_window.h"
#include "browser/window_messages.h"
#include "web/codepage.h"
#include "web/text.h"

namespace rf {
namespace {

// A function-local static, empty until setShellOpener fills it; while empty, shellOpen does
// nothing.
ShellOpener& shellOpener()
{
    static ShellOpener opener;
    return opener;
}

// Only the first 255 characters of the class name are compared.
constexpr size_t kClassNameMax = 255;
constexpr int kGetObjectTimeoutMs = 1000;

bool isBrowserServer(WindowHandle window)
{
    return windowClassName(window).substr(0, kClassNameMax) == kBrowserServerClass;
}

// Depth-first search, so servers nested inside other servers are collected too, each parent before
// its children.
void walkAll(WindowHandle parent, std::vector<WindowHandle>* found)
{
    for (WindowHandle child : childWindows(parent)) {
        if (isBrowserServer(child))
            found->push_back(child);
        walkAll(child, found);
    }
}

// Steps 3 to 6 of attaching: ask the server window for its document.
bool requestDocument(WindowHandle server, AutomationObject* target)
{
    // A failed or timed-out send forces the result to 0, then objectFromLresult decides success;
    // `target` is only overwritten on success, so a failed attach keeps the old document.
    const uint32_t message = registerWindowMessage("WM_HTML_GETOBJECT");
    intptr_t result = 0;
    if (!sendMessageTimeout(server, message, 0, 0, kSmtoAbortIfHung, kGetObjectTimeoutMs, &result))
        result = 0;
    AutomationObject delivered;
    const bool ok = objectFromLresult(result, &delivered);
    if (ok && target)
        *target = delivered;
    return ok;
}

// The type as the page wrote it ("text" when it wrote none): the browser's own "type"
// property folds case and turns unknown types into "text".
std::string writtenType(const AutomationObject& input)
{
    // A text answer, even an empty one, is used exactly as written, case included; anything else
    // falls back to the normalised property.
    const AutomationValue written = input.callVariant("getAttribute", {std::string("type")});
    if (const auto* text = std::get_if<std::string>(&written))
        return *text;
    return input.getText("type");
}

bool isButtonType(const std::string& lowerType)
{
    // Expects the type already lowercased, as clickButton passes it.
    return lowerType == "submit" || lowerType == "button" || lowerType == "reset" || lowerType == "image";
}

// Entry n (from 1) of a list, or the empty object.
AutomationObject entry(const std::vector<AutomationObject>& list, int32_t n)
{
    // Example: n = 1 gives list[0]; n = 0, a negative n or n beyond the size gives the empty
    // object.
    if (n < 1 || size_t(n) > list.size())
        return {};
    return list[size_t(n) - 1];
}

// The entry whose position is the key's leading number.
AutomationObject numbered(const std::vector<AutomationObject>& list, const std::string& key)
{
    // Example: key "3" gives the third entry; a key with no leading number goes through toInt and
    // normally ends outside the list.
    return entry(list, toInt(key));
}

// Exact: equal in the same case. Otherwise: contains the key, ignoring case.
bool textMatches(const std::string& text, const std::string& key, std::optional<bool> exact)
{
    if (exact.value_or(false))
        return text == key;
    return containsText(text, key, true);
}

// True once the element exists and click was sent, whatever the page does with it.
bool clickElement(const AutomationObject& element)
{
    if (element.isEmpty())
        return false;
    element.call("click");
    return true;
}

// Runs a script in the main world of the window's page, where the page's own scripts live.
// The top window's script goes in through the browser itself, which no page policy can
// refuse; a frame's window only through the page (a script element, see page_compat).
void execScript(const AutomationObject& window, const std::string& script, const std::string& language)
{
    // Only "JScript" or "JavaScript" in any case is run; any other language name, such as the
    // "VBScript" default of runScript, has no effect.
    const std::string lower = toLowerAscii(language);
    if (window.isEmpty() || (lower != "jscript" && lower != "javascript"))
        return;
    // A window that is its own top is the top window.
    if (window.sameObject(window.getObject("top")))
        runPageScript(window.page(), QString::fromStdString(ansiToUtf8(script)), AutomationObject::kCallTimeoutMs);
    else
        window.call("execScript", {script, language});
}

// The operations on a list of tables (`tables`, or `tagged`), tables and cells counted from 1.
class TableList {
public:
    // Keeps a reference to the list, so each instance must not outlive it; every accessor below
    // builds a temporary for one call.
    explicit TableList(const std::vector<AutomationObject>& list) : m_list(list) { }

    int32_t count() const { return int32_t(m_list.size()); }
    AutomationObject at(int32_t n) const { return entry(m_list, n); }
    // A missing table reads as an empty object, and every count on it comes out 0.
    int32_t rowCount(int32_t n) const { return at(n).getObject("rows").getInt("length"); }
    int32_t cellCount(int32_t n) const { return at(n).getObject("cells").getInt("length"); }
    std::string cellText(int32_t n, int32_t m) const { return cell(n, m).getText("outerText"); }
    AutomationObject cellDocument(int32_t n, int32_t m) const { return cell(n, m).getObject("document"); }
    std::string outerText(int32_t n) const { return at(n).getText("outerText"); }
    std::string outerHtml(int32_t n) const { return at(n).getText("outerHTML"); }

    // The cell count of each row, joined by commas: three rows of 3, 3 and 2 cells give "3,3,2".
    // No rows, or no table, give "".
    std::string rowShape(int32_t n) const
    {
        std::string shape;
        for (const AutomationObject& row : at(n).getObject("rows").items()) {
            if (!shape.empty())
                shape += ',';
            shape += std::to_string(row.getObject("cells").getInt("length"));
        }
        return shape;
    }

private:
    // m counts from 1, while item takes a 0-based index sent as a number.
    AutomationObject cell(int32_t n, int32_t m) const
    {
        return at(n).getObject("cells").callObject("item", {double(m) - 1});
    }

    const std::vector<AutomationObject>& m_list;
};

QWebEngineView* viewOf(QWebEnginePage* page)
{
    return page ? QWebEngineView::forPage(page) : nullptr;
}

// The top-left corner of the view that shows `page`, on the screen.
QPoint viewCorner(QWebEnginePage* page)
{
    QWebEngineView* view = viewOf(page);
    return view ? view->mapToGlobal(QPoint(0, 0)) : QPoint();
}

// The top-left corner of an element on the screen (an element of the view's own document).
QPoint anchorCorner(const AutomationObject& element)
{
    // The rectangle is in CSS pixels from the viewport, scaled by the page zoom to view pixels:
    // left 100 at zoom 1.5 gives 150 added to the view's corner.
    const AutomationObject box = element.callObject("getBoundingClientRect");
    const double zoom = element.page() ? element.page()->zoomFactor() : 1.0;
    return viewCorner(element.page()) +
           QPoint(int(std::lround(box.getNumber("left") * zoom)), int(std::lround(box.getNumber("top") * zoom)));
}

}  // namespace

// Unlike clearLists, this also drops the tagged list.
void BrowserDocument::destroy()
{
    document.clear();
    clearLists();
    tagged.clear();
}

// Copies share each AutomationObject reference, so clone and original address the same page
// objects.
BrowserDocument BrowserDocument::clone() const
{
    return *this;
}

// A given document always wins, even an empty one, in which case this returns false. No scan
// happens here; setDocument and attachAndScan do that.
bool BrowserDocument::attach(const std::optional<AutomationObject>& newDocument, std::optional<WindowHandle> window)
{
    if (newDocument) {
        document = *newDocument;
        return !document.isEmpty();
    }
    if (window)
        return attachToWindow(*window, &document);
    return false;
}

// Clears the scanned lists but not tagged, which elementsByTag owns.
void BrowserDocument::clearLists()
{
    for (std::vector<AutomationObject>* list : {&divs, &buttons, &tables, &radios, &checkBoxes, &textInputs, &selects,
                                                &links, &hiddenInputs, &imageInputs, &textAreas, &spans})
        list->clear();
}

// A window that is not itself a server is replaced by the first server among its descendants.
bool BrowserDocument::attachToWindow(WindowHandle window, AutomationObject* target)
{
    if (!isBrowserServer(window)) {
        window = findBrowserServer(window);
        if (window == 0)
            return false;
    }
    return requestDocument(window, target);
}

// Depth-first, so the first match in child order at any depth wins; 0 when none is found.
WindowHandle BrowserDocument::findBrowserServer(WindowHandle window) const
{
    for (WindowHandle child : childWindows(window)) {
        if (isBrowserServer(child))
            return child;
        if (const WindowHandle below = findBrowserServer(child))
            return below;
    }
    return 0;
}

std::string BrowserDocument::documentText(const std::string& name) const
{
    // These two are read from the root element, since the document object itself lacks them.
    if (name == "outerHTML" || name == "innerText")
        return document.getObject("documentElement").getText(name);
    return document.getText(name);
}

// `found` may be null, in which case only whether any server exists is reported.
bool BrowserDocument::findAllBrowserServers(WindowHandle parent, std::vector<WindowHandle>* found) const
{
    std::vector<WindowHandle> dropped;
    std::vector<WindowHandle>* list = found ? found : &dropped;
    walkAll(parent, list);
    return !list->empty();
}

void BrowserDocument::setDocument(const AutomationObject& newDocument)
{
    document = newDocument;
    scanPage();
}

// Unlike attachToWindow, this accepts only a window that is itself a server; the document and
// lists stay as they were on failure.
bool BrowserDocument::attachAndScan(WindowHandle window)
{
    AutomationObject temporary;
    if (!attachToServer(window, &temporary))
        return false;
    document = temporary;
    scanPage();
    return true;
}

bool BrowserDocument::attachToServer(WindowHandle window, AutomationObject* target)
{
    if (!isBrowserServer(window))
        return false;
    return requestDocument(window, target);
}

// The lists are cleared first, so a document without a body leaves all of them empty.
void BrowserDocument::scanPage()
{
    clearLists();
    const AutomationObject all = document.getObject("body").getObject("all");
    if (all.isEmpty())
        return;
    const auto byTag = [&all](const char* tag) { return all.callObject("tags", {std::string(tag)}).items(); };
    for (const AutomationObject& input : byTag("input")) {
        const std::string type = writtenType(input);
        // Types are compared as written: "Text" or "email" land in no list, and image inputs go to
        // imageInputs rather than buttons.
        if (type == "button" || type == "submit" || type == "reset")
            buttons.push_back(input);
        else if (type == "radio")
            radios.push_back(input);
        else if (type == "checkbox")
            checkBoxes.push_back(input);
        else if (type == "text" || type == "password" || type == "file")
            textInputs.push_back(input);
        else if (type == "hidden")
            hiddenInputs.push_back(input);
        else if (type == "image")
            imageInputs.push_back(input);
    }
    tables = byTag("table");
    selects = byTag("select");
    textAreas = byTag("textarea");
    links = byTag("a");
    divs = byTag("div");
    spans = byTag("span");
}

AutomationObject BrowserDocument::findElement(const std::string& key, int32_t kind) const
{
    // Kind 1 looks up by name through the first item of the name collection; every other kind
    // looks up by id.
    if (kind == 1)
        return document.callObject("getElementsByName", {key}).callObject("item");
    return document.callObject("getElementById", {key});
}

AutomationObject BrowserDocument::elementAtPoint(int32_t x, int32_t y) const
{
    return document.callObject("elementFromPoint", {x, y});
}

// Kinds 0 and 1 find by name or id, 2 by position among links, 3 by innerText and 4 by href. Only
// the first match is clicked.
bool BrowserDocument::clickLink(const std::string& key, int32_t kind, std::optional<bool> exact)
{
    if (kind == 0 || kind == 1)
        return clickElement(findElement(key, kind));
    if (kind < 2 || kind > 4)
        return false;
    const std::vector<AutomationObject> items = document.callObject("getElementsByTagName", {std::string("a")}).items();
    if (kind == 2)
        return clickElement(numbered(items, key));
    const char* property = kind == 3 ? "innerText" : "href";
    for (const AutomationObject& item : items) {
        if (textMatches(item.getText(property), key, exact))
            return clickElement(item);
    }
    return false;
}

// Kind 4 considers only image inputs and matches their src; kinds 2 and 3 use submit, button,
// reset and image inputs. Unlike scanPage, the type is lowercased here.
bool BrowserDocument::clickButton(const std::string& key, int32_t kind, std::optional<bool> exact)
{
    if (kind == 0 || kind == 1)
        return clickElement(findElement(key, kind));
    if (kind < 2 || kind > 4)
        return false;
    const std::vector<AutomationObject> inputs =
        document.callObject("getElementsByTagName", {std::string("input")}).items();
    std::vector<AutomationObject> buttonLike;
    for (const AutomationObject& input : inputs) {
        const std::string type = toLowerAscii(writtenType(input));
        if (kind == 4 ? type == "image" : isButtonType(type))
            buttonLike.push_back(input);
    }
    if (kind == 2)
        return clickElement(numbered(buttonLike, key));
    const char* property = kind == 3 ? "value" : "src";
    for (const AutomationObject& input : buttonLike) {
        if (textMatches(input.getText(property), key, exact))
            return clickElement(input);
    }
    return false;
}

bool BrowserDocument::setFieldValue(const std::string& key, int32_t kind, const std::string& value)
{
    return findElement(key, kind).setProperty("value", value);
}

std::string BrowserDocument::fieldValue(const std::string& key, int32_t kind) const
{
    return findElement(key, kind).getText("value");
}

std::string BrowserDocument::innerHtmlOf(const AutomationObject& element) const
{
    return element.getText("innerHTML");
}

std::string BrowserDocument::innerTextOf(const AutomationObject& element) const
{
    return element.getText("innerText");
}

std::string BrowserDocument::outerHtmlOf(const AutomationObject& element) const
{
    return element.getText("outerHTML");
}

std::string BrowserDocument::outerTextOf(const AutomationObject& element) const
{
    return element.getText("outerText");
}

bool BrowserDocument::setInnerHtml(const AutomationObject& element, const std::string& text)
{
    return element.setProperty("innerHTML", text);
}

bool BrowserDocument::setInnerText(const AutomationObject& element, const std::string& text)
{
    return element.setProperty("innerText", text);
}

bool BrowserDocument::setOuterHtml(const AutomationObject& element, const std::string& text)
{
    return element.setProperty("outerHTML", text);
}

bool BrowserDocument::setOuterText(const AutomationObject& element, const std::string& text)
{
    return element.setProperty("outerText", text);
}

void BrowserDocument::focusElement(const AutomationObject& element)
{
    element.call("focus");
}

// Reads the current handler property (such as "onclick") and passes it with the name to the
// element's FireEvent method; false if that call fails or the method is missing.
bool BrowserDocument::fireEvent(const AutomationObject& element, const std::string& eventName)
{
    const AutomationValue handler = element.getVariant(eventName);
    return element.callBool("FireEvent", {eventName, handler});
}

// These counts and entries reflect the last scanPage and do not change when the page does.
int32_t BrowserDocument::buttonCount() const
{
    return int32_t(buttons.size());
}

AutomationObject BrowserDocument::buttonAt(int32_t n) const
{
    return entry(buttons, n);
}

int32_t BrowserDocument::spanCount() const
{
    return int32_t(spans.size());
}

AutomationObject BrowserDocument::spanAt(int32_t n) const
{
    return entry(spans, n);
}

int32_t BrowserDocument::divCount() const
{
    return int32_t(divs.size());
}

AutomationObject BrowserDocument::divAt(int32_t n) const
{
    return entry(divs, n);
}

std::string BrowserDocument::divOuterText(int32_t n) const
{
    return entry(divs, n).getText("outerText");
}

std::string BrowserDocument::divOuterHtml(int32_t n) const
{
    return entry(divs, n).getText("outerHTML");
}

int32_t BrowserDocument::linkCount() const
{
    return int32_t(links.size());
}

std::string BrowserDocument::linkTitle(int32_t n) const
{
    return entry(links, n).getText("title");
}

std::string BrowserDocument::linkOuterText(int32_t n) const
{
    return entry(links, n).getText("outerText");
}

int32_t BrowserDocument::tableCount() const
{
    return TableList(tables).count();
}

AutomationObject BrowserDocument::tableAt(int32_t n) const
{
    return TableList(tables).at(n);
}

int32_t BrowserDocument::tableRowCount(int32_t n) const
{
    return TableList(tables).rowCount(n);
}

int32_t BrowserDocument::tableCellCount(int32_t n) const
{
    return TableList(tables).cellCount(n);
}

std::string BrowserDocument::tableCellText(int32_t n, int32_t m) const
{
    return TableList(tables).cellText(n, m);
}

AutomationObject BrowserDocument::tableCellDocument(int32_t n, int32_t m) const
{
    return TableList(tables).cellDocument(n, m);
}

std::string BrowserDocument::tableRowShape(int32_t n) const
{
    return TableList(tables).rowShape(n);
}

std::string BrowserDocument::tableOuterText(int32_t n) const
{
    return TableList(tables).outerText(n);
}

std::string BrowserDocument::tableOuterHtml(int32_t n) const
{
    return TableList(tables).outerHtml(n);
}

int32_t BrowserDocument::taggedCount() const
{
    return TableList(tagged).count();
}

AutomationObject BrowserDocument::taggedAt(int32_t n) const
{
    return TableList(tagged).at(n);
}

int32_t BrowserDocument::taggedRowCount(int32_t n) const
{
    return TableList(tagged).rowCount(n);
}

int32_t BrowserDocument::taggedCellCount(int32_t n) const
{
    return TableList(tagged).cellCount(n);
}

std::string BrowserDocument::taggedCellText(int32_t n, int32_t m) const
{
    return TableList(tagged).cellText(n, m);
}

AutomationObject BrowserDocument::taggedCellDocument(int32_t n, int32_t m) const
{
    return TableList(tagged).cellDocument(n, m);
}

std::string BrowserDocument::taggedRowShape(int32_t n) const
{
    return TableList(tagged).rowShape(n);
}

std::string BrowserDocument::taggedOuterText(int32_t n) const
{
    return TableList(tagged).outerText(n);
}

std::string BrowserDocument::taggedOuterHtml(int32_t n) const
{
    return TableList(tagged).outerHtml(n);
}

// With a container, the matches also become the tagged list used by the tagged accessors; without
// one, tagged is left unchanged. Either way the live collection is returned.
AutomationObject BrowserDocument::elementsByTag(const std::string& tag,
                                                const std::optional<AutomationObject>& container)
{
    if (!container)
        return document.callObject("getElementsByTagName", {tag});
    tagged = container->callObject("getElementsByTagName", {tag}).items();
    return container->callObject("getElementsByTagName", {tag});
}

int32_t BrowserDocument::tagCount(const std::string& tag) const
{
    return document.callObject("getElementsByTagName", {tag}).getInt("length");
}

int32_t BrowserDocument::frameCount() const
{
    return document.getObject("frames").getInt("length");
}

// Kind 0 is name, 1 is id, both compared ignoring ASCII case; 2 is the 1-based position. The
// entries are frame windows, not elements.
AutomationObject BrowserDocument::findFrame(const std::string& key, int32_t kind) const
{
    if (kind < 0 || kind > 2)
        return {};
    const std::vector<AutomationObject> frames = document.getObject("frames").items();
    if (kind == 2)
        return numbered(frames, key);
    const std::string wanted = toLowerAscii(key);
    for (const AutomationObject& frame : frames) {
        if (toLowerAscii(frame.getText(kind == 0 ? "name" : "id")) == wanted)
            return frame;
    }
    return {};
}

AutomationObject BrowserDocument::findFrameElement(const std::string& key, int32_t kind) const
{
    return findFrame(key, kind).getObject("frameElement");
}

AutomationObject BrowserDocument::frameDocument(int32_t n) const
{
    // n counts from 1 and becomes the 0-based index of item.
    return document.getObject("frames").callObject("item", {double(n) - 1}).getObject("document");
}

// Unlike findFrame and findSelect, name and id must match exactly, case included.
AutomationObject BrowserDocument::findForm(const std::string& key, int32_t kind) const
{
    if (kind < 0 || kind > 2)
        return {};
    const std::vector<AutomationObject> forms = document.getObject("forms").items();
    if (kind == 2)
        return numbered(forms, key);
    for (const AutomationObject& form : forms) {
        if (form.getText(kind == 0 ? "name" : "id") == key)
            return form;
    }
    return {};
}

bool BrowserDocument::submitForm(const std::string& key, int32_t kind)
{
    const AutomationObject form = findForm(key, kind);
    if (form.isEmpty())
        return false;
    form.call("submit");
    return true;
}

NameGroup BrowserDocument::nameGroupA(const std::string& name) const
{
    NameGroup group;
    group.bind(document.callObject("getElementsByName", {name}));
    return group;
}

NameGroup BrowserDocument::nameGroupB(const std::string& name) const
{
    return nameGroupA(name);
}

// Searches the body's current select elements, not the scanned list; on no match or an unknown
// kind, the box is bound to the empty object.
SelectBox BrowserDocument::findSelect(const std::string& key, int32_t kind) const
{
    SelectBox box;
    AutomationObject found;
    if (kind >= 0 && kind <= 2) {
        const std::vector<AutomationObject> selectElements =
            document.getObject("body").getObject("all").callObject("tags", {std::string("select")}).items();
        if (kind == 2) {
            found = numbered(selectElements, key);
        } else {
            const std::string wanted = toLowerAscii(key);
            for (const AutomationObject& select : selectElements) {
                if (toLowerAscii(select.getText(kind == 0 ? "name" : "id")) == wanted) {
                    found = select;
                    break;
                }
            }
        }
    }
    box.bind(found);
    return box;
}

std::string BrowserDocument::documentProperty(const std::string& name, const std::string& argument) const
{
    // Goes through the read-with-arguments path, so a method of that name is called with the
    // argument.
    return document.getText(name, {argument});
}

std::string BrowserDocument::allItemOuterHtml() const
{
    // item is called with no arguments, and the page decides what it returns.
    return document.getObject("all").callObject("item").getText("outerHTML");
}

std::string BrowserDocument::bodyOuterHtml() const
{
    return document.getObject("body").getText("outerHTML");
}

// Each no-op definition runs in the page's main world of the document's window, so the page's own
// calls to these dialogs then do nothing.
void BrowserDocument::suppressDialogs()
{
    const AutomationObject window = document.getObject("parentWindow");
    for (const char* script : {"function alert(){return;}", "function confirm(){return;}", "function prompt(){return;}",
                               "function showModalDialog(){return;}"})
        execScript(window, script, "JScript");
}

void BrowserDocument::runScript(const std::string& script, const std::optional<std::string>& language)
{
    execScript(document.getObject("parentWindow"), script, language.value_or("VBScript"));
}

std::string BrowserDocument::selectionText(std::optional<bool> asHtml) const
{
    const AutomationObject range = document.getObject("selection").callObject("createRange");
    if (range.isEmpty())
        return {};
    return range.getText(asHtml.value_or(false) ? "htmlText" : "Text");
}

void BrowserDocument::pasteHtml(const std::string& html)
{
    document.getObject("selection").callObject("createRange").call("pasteHTML", {html});
}

void BrowserDocument::navigateTo(const std::string& address)
{
    document.getObject("parentWindow").call("navigate", {address});
}

// Open, write and Close must run in this order, because write targets the stream that open starts.
void BrowserDocument::writeDocument(const std::string& html)
{
    document.call("open");
    document.call("write", {html});
    document.call("Close");
}

void BrowserDocument::shellOpen(const std::string& target) const
{
    if (shellOpener())
        shellOpener()(target);
}

// Inputs are toggled between type text and hidden, which loses their original type; other elements
// switch display between block and none.
bool BrowserDocument::showElement(const AutomationObject& element, bool show)
{
    if (toLowerAscii(element.getText("tagName")) == "input")
        return element.setProperty("type", std::string(show ? "text" : "hidden"));
    return element.getObject("style").setProperty("display", std::string(show ? "block" : "none"));
}

AutomationObject BrowserDocument::showPopup(int32_t left, int32_t top, int32_t width, int32_t height,
                                            const std::string& html, std::optional<uint32_t> background,
                                            std::optional<int32_t> borderWidth, std::optional<uint32_t> borderColor,
                                            const std::optional<AutomationObject>& anchor)
{
    if (document.isEmpty())
        return {};
    // Builds the popup inside the document's view, styles its body, fills it and only then shows
    // it in place.
    const AutomationObject popup = openPopup(viewOf(document.page()));
    const AutomationObject body = popup.getObject("document").getObject("body");
    const AutomationObject style = body.getObject("style");
    style.setProperty("backgroundColor", colorToHex(background.value_or(0xFFFFFF)));
    // The popup's document takes a colour without "#" as a background (it has no doctype),
    // but no browser takes one inside a border text: there the colour is marked with "#".
    style.setProperty("border", "solid #" + colorToHex(borderColor.value_or(0xC0C0C0)) + " " +
                                    std::to_string(borderWidth.value_or(1)) + "px");
    body.setProperty("innerHTML", html);
    // Screen coordinates, counted from the anchor's corner when there is one, from the
    // view's when the anchor given is empty.
    QPoint origin;
    // When no anchor is given, the origin stays (0,0), so left and top are taken as screen
    // coordinates.
    if (anchor && !anchor->isEmpty())
        origin = anchorCorner(*anchor);
    else if (anchor)
        origin = viewCorner(document.page());
    // Negative sizes are clamped to 0.
    showPopupAt(popup, QRect(origin + QPoint(left, top), QSize(std::max(width, 0), std::max(height, 0))));
    return popup;
}

void BrowserDocument::hidePopup(const AutomationObject& popup)
{
    closePopup(popup);
}

// The low byte is written first: 0x123456 gives "563412", and 0x0000FF gives "FF0000".
std::string BrowserDocument::colorToHex(uint32_t color)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", unsigned(color & 0xFF), unsigned((color >> 8) & 0xFF),
                  unsigned((color >> 16) & 0xFF));
    return text;
}

// Replaces the opener for every BrowserDocument, since all of them share the one static.
void setShellOpener(ShellOpener opener)
{
    shellOpener() = std::move(opener);
}

}  // namespace rf
