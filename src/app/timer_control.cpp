/*
 * Runs each QTimer call on the window's thread.
 */
#include "timer_control.h"

#include <QTimer>

#include "ui_dispatch.h"

namespace rf {

void TimerControl::setPeriod(int milliseconds)
{
    runOnUiThread([&] {
        if (milliseconds > 0)
            m_widget->start(milliseconds);
        else
            m_widget->stop();
    });
}

int TimerControl::period() const
{
    int value = 0;
    // When the dispatch is closed the job is dropped and 0 comes back.
    runOnUiThread([&] { value = m_widget->isActive() ? m_widget->interval() : 0; });
    return value;
}

}  // namespace rf
