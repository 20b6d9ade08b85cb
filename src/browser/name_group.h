#pragma once
#include <cstdint>
#include <string>

#include "browser/automation_object.h"

namespace rf {

// The document's elements that share one name (radio buttons, check boxes), numbered from 1.
// A value: copying adds a reference to the collection.
class NameGroup {
public:
    void destroy();
    NameGroup clone() const;
    void bind(const AutomationObject& collection);
    int32_t count() const;
    // True for a checked element, whether the page gives its state as a boolean or as the
    // old browser's -1.
    bool isChecked(int32_t n) const;
    void check(int32_t n) const;
    void uncheck(int32_t n) const;
    std::string valueAt(int32_t n) const;

    AutomationObject elements;

private:
    AutomationObject element(int32_t n) const;
};

}  // namespace rf
