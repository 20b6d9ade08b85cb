/*
 * Holds a QCheckBox pointer, which must be attached before checked or setChecked is called. The
 * wrapper never deletes the box and cannot be copied.
 */
#pragma once

class QCheckBox;

namespace rf {

// A check box.
class CheckControl {
public:
    CheckControl() = default;
    CheckControl(const CheckControl&) = delete;
    CheckControl& operator=(const CheckControl&) = delete;

    void attach(QCheckBox* widget) { m_widget = widget; }
    QCheckBox* widget() const { return m_widget; }

    bool checked() const;
    void setChecked(bool checked);

private:
    QCheckBox* m_widget = nullptr;
};

}  // namespace rf
