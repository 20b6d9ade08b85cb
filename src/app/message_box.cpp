/*
 * Shows the program's messages and yes/no questions as modal Qt boxes, or passes them to a handler
 * set with setMessageBoxHandler, which then answers in their place. messageBox fills in the
 * default title and tries the handler first. Otherwise it shows the box and maps the pressed
 * button back to the MessageAnswer numbers.
 */
#include "message_box.h"

#include <QMessageBox>

#include "qt_text.h"

namespace rf {
namespace {
// A function-local static, so the handler exists on first use whatever the order of static
// initialisation.
MessageBoxHandler& handler()
{
    static MessageBoxHandler h;
    return h;
}
}  // namespace

void setMessageBoxHandler(MessageBoxHandler h)
{
    handler() = std::move(h);
}

int messageBox(const std::string& text, const std::optional<std::string>& ansiTitle, MessageButtons buttons,
               MessageAnswer enterAnswer)
{
    const std::string title = ansiTitle ? *ansiTitle : ansiText("信息：");
    // When a handler is set it answers instead of the box; it gets the filled-in title but never
    // enterAnswer.
    if (handler())
        return handler()(text, title, buttons);

    QMessageBox box(QMessageBox::NoIcon, toQString(title), toQString(text));
    box.setWindowModality(Qt::ApplicationModal);
    if (buttons == MessageButtons::YesNo) {
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Left to itself the box makes "是" the button Enter presses.
        box.setDefaultButton(enterAnswer == kAnswerYes ? QMessageBox::Yes : QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return kAnswerYes;
    case QMessageBox::No:
        return kAnswerNo;
    case QMessageBox::Ok:
        return kAnswerOk;
    default:
        // Any other result of exec counts as No for a question and Ok for a plain message.
        return buttons == MessageButtons::YesNo ? kAnswerNo : kAnswerOk;
    }
}

}  // namespace rf
