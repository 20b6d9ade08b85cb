#include "label_control.h"

#include <QLabel>

#include "qt_text.h"
#include "ui_dispatch.h"

namespace rf {

void LabelControl::setCaption(const std::string& ansiText)
{
    runOnUiThread([&] { m_widget->setText(toQString(ansiText)); });
}

std::string LabelControl::caption() const
{
    std::string text;
    runOnUiThread([&] { text = fromQString(m_widget->text()); });
    return text;
}

}  // namespace rf
