/*
 * Sets and reads the attached button's enabled state through runOnUiThread. isEnabled captures its
 * result by reference and returns it once that call is back.
 */
#include "button_control.h"

#include <QPushButton>

#include "ui_dispatch.h"

namespace rf {

void ButtonControl::setEnabled(bool enabled)
{
    runOnUiThread([&] { m_widget->setEnabled(enabled); });
}

bool ButtonControl::isEnabled() const
{
    bool enabled = false;
    runOnUiThread([&] { enabled = m_widget->isEnabled(); });
    return enabled;
}

}  // namespace rf
