/*
 * Wraps a page collection of same-named elements and reaches each by the collection's item method,
 * turning the 1-based number into its 0-based index.
 */
#include "name_group.h"

#include <cmath>

namespace rf {

void NameGroup::destroy()
{
    elements.clear();
}

NameGroup NameGroup::clone() const
{
    return *this;
}

void NameGroup::bind(const AutomationObject& collection)
{
    elements = collection;
}

int32_t NameGroup::count() const
{
    return elements.getInt("length");
}

AutomationObject NameGroup::element(int32_t n) const
{
    // Example: n = 1 asks for item(0), the index passed as a double.
    return elements.getObject("item", {double(n) - 1});
}

bool NameGroup::isChecked(int32_t n) const
{
    const AutomationValue state = element(n).getVariant("checked");
    if (const auto* b = std::get_if<bool>(&state))
        return *b;
    if (const auto* d = std::get_if<double>(&state))
        return std::fabs(*d + 1) < 1e-7;
    return false;
}

void NameGroup::check(int32_t n) const
{
    element(n).setProperty("checked", int32_t(1));
}

void NameGroup::uncheck(int32_t n) const
{
    element(n).setProperty("checked", int32_t(0));
}

std::string NameGroup::valueAt(int32_t n) const
{
    return element(n).getText("value");
}

}  // namespace rf
