/*
 * Reads and sets the attached check box's state through runOnUiThread. checked captures its answer
 * by reference and returns it afterwards.
 */
#include "check_control.h"

#include <QCheckBox>

#include "ui_dispatch.h"

namespace rf {

bool CheckControl::checked() const
{
    bool on = false;
    runOnUiThread([&] { on = m_widget->isChecked(); });
    return on;
}

void CheckControl::setChecked(bool checked)
{
    runOnUiThread([&] { m_widget->setChecked(checked); });
}

}  // namespace rf
