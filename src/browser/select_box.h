#pragma once
#include <cstdint>
#include <string>

#include "browser/automation_object.h"

namespace rf {

// A "select" element and its options. Options are numbered from 1; `currentIndex` is the
// document's own 0-based "selectedIndex". A value: copying adds references.
class SelectBox {
public:
    void destroy();
    SelectBox clone() const;
    void bind(const AutomationObject& select);
    int32_t optionCount() const;
    std::string optionText(int32_t n) const;
    bool setOptionText(int32_t n, const std::string& text) const;
    std::string optionValue(int32_t n) const;
    bool setOptionValue(int32_t n, const std::string& value) const;
    int32_t currentIndex() const;
    bool selectOption(int32_t n) const;

    AutomationObject element;
    AutomationObject optionList;

private:
    AutomationObject option(int32_t n) const;
};

}  // namespace rf
