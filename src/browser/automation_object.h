#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class QWebEnginePage;

namespace rf {

class AutomationObject;
// An argument or result of an automation call: nothing, text (code page 936), 32-bit
// integer, 64-bit float, bool or object.
using AutomationValue = std::variant<std::monostate, std::string, int32_t, double, bool, AutomationObject>;

// A counted reference to a live JavaScript object of a page. Copying adds a reference,
// clearing or destroying releases it. Every call addresses a property or method by name;
// a call on an empty object, on a name the object lacks, or one that fails (page gone,
// page replaced, no answer in time) gives the empty value of the wanted result.
class AutomationObject {
public:
    AutomationObject() = default;

    bool isEmpty() const;
    void clear();
    // True when both refer to the same entry of the same page's table.
    bool sameReference(const AutomationObject& other) const;
    // True when both refer to one and the same object of the page (through any entries).
    bool sameObject(const AutomationObject& other) const;
    // The page the object lives in; null when empty or the page is gone.
    QWebEnginePage* page() const;

    std::string getText(const std::string& name) const;
    double getNumber(const std::string& name) const;
    // Read as a 64-bit float and truncated toward zero.
    int32_t getInt(const std::string& name) const;
    bool getBool(const std::string& name) const;
    AutomationObject getObject(const std::string& name) const;
    AutomationValue getVariant(const std::string& name) const;
    // A property read with arguments (an indexed property such as "item"): a method under
    // that name is called with them.
    AutomationValue getVariant(const std::string& name, const std::vector<AutomationValue>& args) const;
    std::string getText(const std::string& name, const std::vector<AutomationValue>& args) const;
    AutomationObject getObject(const std::string& name, const std::vector<AutomationValue>& args) const;
    // True exactly when the write succeeded.
    bool setProperty(const std::string& name, const AutomationValue& value) const;

    void call(const std::string& name, const std::vector<AutomationValue>& args = {}) const;
    bool callBool(const std::string& name, const std::vector<AutomationValue>& args = {}) const;
    std::string callText(const std::string& name, const std::vector<AutomationValue>& args = {}) const;
    AutomationObject callObject(const std::string& name, const std::vector<AutomationValue>& args = {}) const;
    AutomationValue callVariant(const std::string& name, const std::vector<AutomationValue>& args = {}) const;

    // The entries 0 .. length-1 of an array-like object (a collection), in its order.
    std::vector<AutomationObject> items() const;

    // A reference to an entry of the page's table (used by the window request that hands
    // out a view's document).
    static AutomationObject fromPage(QWebEnginePage* page, const std::string& nonce, int64_t id);

    // Upper bound of one call's wait for the page's answer.
    static constexpr int kCallTimeoutMs = 3000;

    struct Reference;
    // The page-side entry, or null when empty; for this layer's own calls.
    const Reference* reference() const;

private:
    std::shared_ptr<Reference> m_ref;
};

}  // namespace rf
