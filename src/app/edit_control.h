/*
 * Holds a QLineEdit pointer, which must be attached before text or setText is called. The text
 * goes in and out as system text, and the wrapper never deletes the box.
 */
#pragma once
#include <string>

class QLineEdit;

namespace rf {

// A one-line edit box.
class EditControl {
public:
    EditControl() = default;
    EditControl(const EditControl&) = delete;
    EditControl& operator=(const EditControl&) = delete;

    void attach(QLineEdit* widget) { m_widget = widget; }
    QLineEdit* widget() const { return m_widget; }

    std::string text() const;
    void setText(const std::string& ansiText);

private:
    QLineEdit* m_widget = nullptr;
};

}  // namespace rf
