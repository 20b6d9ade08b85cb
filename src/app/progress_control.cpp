/*
 * Each access to the attached bar is wrapped in runOnUiThread. The getters capture a local by
 * reference and return it afterwards, which relies on that call having run the lambda before it
 * returns.
 */
#include "progress_control.h"

#include <QProgressBar>

#include "ui_dispatch.h"

namespace rf {

int ProgressControl::position() const
{
    int value = 0;
    runOnUiThread([&] { value = m_widget->value(); });
    return value;
}

void ProgressControl::setPosition(int position)
{
    runOnUiThread([&] { m_widget->setValue(position); });
}

int ProgressControl::minimum() const
{
    int value = 0;
    runOnUiThread([&] { value = m_widget->minimum(); });
    return value;
}

int ProgressControl::maximum() const
{
    int value = 0;
    runOnUiThread([&] { value = m_widget->maximum(); });
    return value;
}

}  // namespace rf
