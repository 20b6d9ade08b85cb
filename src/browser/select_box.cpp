/*
 * Wraps a select element through two automation objects, the element itself and its "options"
 * collection. bind fills both and destroy clears both. Option numbers given by callers start at 1
 * and are shifted to the collection's 0-based item index before each read or write, while the
 * selection goes through the element's own selectedIndex.
 */
#include "select_box.h"

namespace rf {

void SelectBox::destroy()
{
    element.clear();
    optionList.clear();
}

SelectBox SelectBox::clone() const
{
    return *this;
}

void SelectBox::bind(const AutomationObject& select)
{
    element = select;
    optionList = select.getObject("options");
}

int32_t SelectBox::optionCount() const
{
    return optionList.getInt("length");
}

AutomationObject SelectBox::option(int32_t n) const
{
    // The collection's "item" takes a 0-based number, passed as a double: option 1 is item 0.
    return optionList.callObject("item", {double(n) - 1});
}

std::string SelectBox::optionText(int32_t n) const
{
    return option(n).getText("text");
}

bool SelectBox::setOptionText(int32_t n, const std::string& text) const
{
    return option(n).setProperty("text", text);
}

std::string SelectBox::optionValue(int32_t n) const
{
    return option(n).getText("value");
}

bool SelectBox::setOptionValue(int32_t n, const std::string& value) const
{
    return option(n).setProperty("value", value);
}

int32_t SelectBox::currentIndex() const
{
    return element.getInt("selectedIndex");
}

bool SelectBox::selectOption(int32_t n) const
{
    // Example: selectOption(3) stores selectedIndex 2, so currentIndex() then reads 2, not 3.
    return element.setProperty("selectedIndex", int32_t(n - 1));
}

}  // namespace rf
