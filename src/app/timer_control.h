#pragma once

class QTimer;

namespace rf {

// A timer driven by its period: a period above 0 runs it and ticks on the window's thread
// (QTimer::timeout), 0 stops it. Setting a period restarts the count.
class TimerControl {
public:
    TimerControl() = default;
    TimerControl(const TimerControl&) = delete;
    TimerControl& operator=(const TimerControl&) = delete;

    void attach(QTimer* widget) { m_widget = widget; }
    QTimer* widget() const { return m_widget; }

    void setPeriod(int milliseconds);
    int period() const;  // 0 while stopped
private:
    QTimer* m_widget = nullptr;
};

}  // namespace rf
