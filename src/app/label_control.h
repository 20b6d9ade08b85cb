#pragma once
#include <string>

class QLabel;

namespace rf {

// A label; safe to write from any thread (carried out on the window's thread).
class LabelControl {
public:
    LabelControl() = default;
    LabelControl(const LabelControl&) = delete;
    LabelControl& operator=(const LabelControl&) = delete;

    void attach(QLabel* widget) { m_widget = widget; }
    QLabel* widget() const { return m_widget; }

    void setCaption(const std::string& ansiText);
    std::string caption() const;

private:
    QLabel* m_widget = nullptr;
};

}  // namespace rf
