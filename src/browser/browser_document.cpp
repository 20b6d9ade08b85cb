#include "browser_document.h"

#include <algorithm>

#include "browser/html_view.h"
#include "browser/window_messages.h"

namespace rf {
namespace {

constexpr size_t kClassNameMax = 255;
constexpr int kGetObjectTimeoutMs = 1000;

bool isBrowserServer(WindowHandle window)
{
    return windowClassName(window).substr(0, kClassNameMax) == kBrowserServerClass;
}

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

}  // namespace

void BrowserDocument::destroy()
{
    document.clear();
    clearLists();
    tagged.clear();
}

BrowserDocument BrowserDocument::clone() const
{
    return *this;
}

bool BrowserDocument::attach(const std::optional<AutomationObject>& newDocument,
                             std::optional<WindowHandle> window)
{
    if (newDocument) {
        document = *newDocument;
        return !document.isEmpty();
    }
    if (window)
        return attachToWindow(*window, &document);
    return false;
}

void BrowserDocument::clearLists()
{
    for (std::vector<AutomationObject>* list :
         {&divs, &buttons, &tables, &radios, &checkBoxes, &textInputs, &selects, &links,
          &hiddenInputs, &imageInputs, &textAreas, &spans})
        list->clear();
}

bool BrowserDocument::attachToWindow(WindowHandle window, AutomationObject* target)
{
    if (!isBrowserServer(window)) {
        window = findBrowserServer(window);
        if (window == 0)
            return false;
    }
    return requestDocument(window, target);
}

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
    if (name == "outerHTML" || name == "innerText")
        return document.getObject("documentElement").getText(name);
    return document.getText(name);
}

bool BrowserDocument::findAllBrowserServers(WindowHandle parent,
                                            std::vector<WindowHandle>* found) const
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

void BrowserDocument::scanPage()
{
    clearLists();
    if (document.isEmpty())
        return;
    const auto byTag = [this](const char* tag) {
        return document.callObject("getElementsByTagName", {std::string(tag)}).items();
    };
    divs = byTag("div");
    tables = byTag("table");
    selects = byTag("select");
    links = byTag("a");
    textAreas = byTag("textarea");
    spans = byTag("span");
    for (const AutomationObject& input : byTag("input")) {
        std::string type = input.getText("type");
        std::transform(type.begin(), type.end(), type.begin(),
                       [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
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
}

}  // namespace rf
