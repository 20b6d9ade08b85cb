#include "label_control.h"

#include <QLabel>

#include "qt_text.h"
#include "ui_dispatch.h"

namespace rf {

void LabelControl::setCaption(const std::string& ansiText)
{
    runOnUiThread([&] {
        const QString text = toQString(ansiText);
        m_widget->setText(text);
        // A status or a name longer than the label is cut off on screen; the whole text
        // stays one hover away.
        m_widget->setToolTip(text);
    });
}

std::string LabelControl::caption() const
{
    std::string text;
    runOnUiThread([&] { text = fromQString(m_widget->text()); });
    return text;
}

}  // namespace rf
