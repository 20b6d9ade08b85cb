#pragma once
#include <optional>
#include <string>
#include <vector>

#include "browser/automation_object.h"
#include "browser/window_registry.h"

namespace rf {

// The handle on the HTML document of a browser view. A value: copying (clone) adds a
// reference to the document and to every list entry; destroying releases them.
class BrowserDocument {
public:
    BrowserDocument() = default;

    void destroy();
    BrowserDocument clone() const;
    // Attaches to the given document, or else to the document of the given window.
    bool attach(const std::optional<AutomationObject>& document,
                std::optional<WindowHandle> window);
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
    // Rebuilds the lists (all but `tagged`) from the document's elements.
    void scanPage();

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
