#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/automation_object.h"
#include "browser/name_group.h"
#include "browser/select_box.h"
#include "browser/window_registry.h"

namespace rf {

// Where `shellOpen` hands its target. The program sets it at start-up to its own opener
// (which opens web addresses only); until then `shellOpen` opens nothing.
using ShellOpener = std::function<void(const std::string& ansiTarget)>;
void setShellOpener(ShellOpener opener);

// The handle on the HTML document of a browser view. A value: copying (clone) adds a
// reference to the document and to every list entry; destroying releases them.
//
// Every operation goes through automation calls by name: on an empty object, a missing name
// or a failed call it gives the empty value (empty text, 0, empty object, false) and raises
// nothing. Element numbers count from 1; a number outside a list gives the empty value.
// A key and a kind choose an element: the kind says whether the key is an id, a name, a
// 1-based number (its leading digits), a text or an address, per operation.
//
// Scripts run in the page's own (main) world. This browser has no VBScript: `runScript`
// with the language omitted or "VBScript" does nothing, like a failed call; a script meant
// to run must name "JScript" (or "JavaScript").
class BrowserDocument {
public:
    BrowserDocument() = default;

    void destroy();
    BrowserDocument clone() const;
    // Attaches to the given document, or else to the document of the given window.
    bool attach(const std::optional<AutomationObject>& document, std::optional<WindowHandle> window);
    // Empties every list but `tagged`.
    void clearLists();
    // Finds the browser server window at or below `window` and stores its document into
    // *target (unchanged when none is found).
    bool attachToWindow(WindowHandle window, AutomationObject* target);
    // The first browser server window below `window` in pre-order, or 0.
    WindowHandle findBrowserServer(WindowHandle window) const;
    // "outerHTML" and "innerText" are read from the document element, other names from the
    // document itself.
    std::string documentText(const std::string& name) const;
    // Appends every browser server window below `parent` to *found.
    bool findAllBrowserServers(WindowHandle parent, std::vector<WindowHandle>* found) const;
    void setDocument(const AutomationObject& newDocument);
    bool attachAndScan(WindowHandle window);
    // attachToWindow for a window that must itself be the browser server window.
    bool attachToServer(WindowHandle window, AutomationObject* target);
    // Rebuilds the lists (all but `tagged`) from the elements of the document's body.
    void scanPage();

    // Elements.
    AutomationObject findElement(const std::string& key, int32_t kind) const;
    AutomationObject elementAtPoint(int32_t x, int32_t y) const;
    bool clickLink(const std::string& key, int32_t kind, std::optional<bool> exact = std::nullopt);
    bool clickButton(const std::string& key, int32_t kind, std::optional<bool> exact = std::nullopt);
    bool setFieldValue(const std::string& key, int32_t kind, const std::string& value);
    std::string fieldValue(const std::string& key, int32_t kind) const;
    std::string innerHtmlOf(const AutomationObject& element) const;
    std::string innerTextOf(const AutomationObject& element) const;
    std::string outerHtmlOf(const AutomationObject& element) const;
    std::string outerTextOf(const AutomationObject& element) const;
    bool setInnerHtml(const AutomationObject& element, const std::string& text);
    bool setInnerText(const AutomationObject& element, const std::string& text);
    bool setOuterHtml(const AutomationObject& element, const std::string& text);
    bool setOuterText(const AutomationObject& element, const std::string& text);
    void focusElement(const AutomationObject& element);
    // Fires the event (e.g. "onclick") at the element; a name the element has no handler
    // property for fires nothing and gives false.
    bool fireEvent(const AutomationObject& element, const std::string& eventName);

    // The lists filled by scanPage.
    int32_t buttonCount() const;
    AutomationObject buttonAt(int32_t n) const;
    int32_t spanCount() const;
    AutomationObject spanAt(int32_t n) const;
    int32_t divCount() const;
    AutomationObject divAt(int32_t n) const;
    std::string divOuterText(int32_t n) const;
    std::string divOuterHtml(int32_t n) const;
    int32_t linkCount() const;
    std::string linkTitle(int32_t n) const;
    std::string linkOuterText(int32_t n) const;

    // Tables, over `tables` and over `tagged`. The row shape is the rows' cell counts
    // joined by "," ("2,2,1").
    int32_t tableCount() const;
    AutomationObject tableAt(int32_t n) const;
    int32_t tableRowCount(int32_t n) const;
    int32_t tableCellCount(int32_t n) const;
    std::string tableCellText(int32_t n, int32_t m) const;
    AutomationObject tableCellDocument(int32_t n, int32_t m) const;
    std::string tableRowShape(int32_t n) const;
    std::string tableOuterText(int32_t n) const;
    std::string tableOuterHtml(int32_t n) const;
    int32_t taggedCount() const;
    AutomationObject taggedAt(int32_t n) const;
    int32_t taggedRowCount(int32_t n) const;
    int32_t taggedCellCount(int32_t n) const;
    std::string taggedCellText(int32_t n, int32_t m) const;
    AutomationObject taggedCellDocument(int32_t n, int32_t m) const;
    std::string taggedRowShape(int32_t n) const;
    std::string taggedOuterText(int32_t n) const;
    std::string taggedOuterHtml(int32_t n) const;

    // With a container, `tagged` becomes the container's elements of that tag (even none);
    // without one, `tagged` is left alone.
    AutomationObject elementsByTag(const std::string& tag,
                                   const std::optional<AutomationObject>& container = std::nullopt);
    int32_t tagCount(const std::string& tag) const;

    // Frames: names and ids are matched ignoring case.
    int32_t frameCount() const;
    AutomationObject findFrame(const std::string& key, int32_t kind) const;
    AutomationObject findFrameElement(const std::string& key, int32_t kind) const;
    AutomationObject frameDocument(int32_t n) const;

    // Forms: names and ids are matched exactly.
    AutomationObject findForm(const std::string& key, int32_t kind) const;
    bool submitForm(const std::string& key, int32_t kind);

    NameGroup nameGroupA(const std::string& name) const;
    NameGroup nameGroupB(const std::string& name) const;
    SelectBox findSelect(const std::string& key, int32_t kind) const;

    std::string documentProperty(const std::string& name, const std::string& argument) const;
    std::string allItemOuterHtml() const;
    std::string bodyOuterHtml() const;

    // Scripts and the document as a whole.
    void suppressDialogs();
    void runScript(const std::string& script, const std::optional<std::string>& language = std::nullopt);
    std::string selectionText(std::optional<bool> asHtml = std::nullopt) const;
    void pasteHtml(const std::string& html);
    void navigateTo(const std::string& address);
    void writeDocument(const std::string& html);
    void shellOpen(const std::string& target) const;
    // An input becomes type "text" or "hidden"; any other element display "block" or "none".
    bool showElement(const AutomationObject& element, bool show);
    // A borderless window of its own holding the HTML (see popup_window.h), at the given place
    // on the screen: counted from the anchor element's corner when one is given, from the
    // view's corner when the anchor given is empty. Colours are 0x00BBGGRR.
    AutomationObject showPopup(int32_t left, int32_t top, int32_t width, int32_t height, const std::string& html,
                               std::optional<uint32_t> background = std::nullopt,
                               std::optional<int32_t> borderWidth = std::nullopt,
                               std::optional<uint32_t> borderColor = std::nullopt,
                               const std::optional<AutomationObject>& anchor = std::nullopt);
    // Closes the popup.
    void hidePopup(const AutomationObject& popup);
    // "RRGGBB" in upper case from a 0x00BBGGRR colour; the high byte is ignored.
    static std::string colorToHex(uint32_t color);

    AutomationObject document;
    std::vector<AutomationObject> divs;
    std::vector<AutomationObject> buttons;
    std::vector<AutomationObject> tables;
    std::vector<AutomationObject> tagged;
    std::vector<AutomationObject> radios;
    std::vector<AutomationObject> checkBoxes;
    std::vector<AutomationObject> textInputs;
    std::vector<AutomationObject> selects;
    std::vector<AutomationObject> links;
    std::vector<AutomationObject> hiddenInputs;
    std::vector<AutomationObject> imageInputs;
    std::vector<AutomationObject> textAreas;
    std::vector<AutomationObject> spans;
};

}  // namespace rf
