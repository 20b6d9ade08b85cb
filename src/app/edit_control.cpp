/*
 * Gets and sets the attached edit box's text through runOnUiThread, converting between the
 * program's system text and QString with fromQString and toQString.
 */
#include "edit_control.h"

#include <QLineEdit>

#include "qt_text.h"
#include "ui_dispatch.h"

namespace rf {

std::string EditControl::text() const
{
    std::string text;
    runOnUiThread([&] { text = fromQString(m_widget->text()); });
    return text;
}

void EditControl::setText(const std::string& ansiText)
{
    runOnUiThread([&] { m_widget->setText(toQString(ansiText)); });
}

}  // namespace rf
