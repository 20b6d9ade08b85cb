/*
 * Holds a QPushButton pointer, which must be attached before setEnabled or isEnabled is called.
 * The wrapper never deletes the button and cannot be copied.
 */
#pragma once

class QPushButton;

namespace rf {

// A push button.
class ButtonControl {
public:
    ButtonControl() = default;
    ButtonControl(const ButtonControl&) = delete;
    ButtonControl& operator=(const ButtonControl&) = delete;

    void attach(QPushButton* widget) { m_widget = widget; }
    QPushButton* widget() const { return m_widget; }

    void setEnabled(bool enabled);
    bool isEnabled() const;

private:
    QPushButton* m_widget = nullptr;
};

}  // namespace rf
