#pragma once
#include <QRect>

class QWidget;

#include "browser/automation_object.h"

namespace rf {

// The popup of a document's showPopup: a borderless top-level view of its own, outside the
// page's document (the page's scripts and styles cannot reach it, and it is no frame of the
// page). Its document starts without a doctype, so colour texts without "#" are taken as the
// old popups took them. One at a time: opening one closes the one before. It closes on
// closePopup and on a click outside it. Window thread only.

// A new popup, not yet shown: the popup object with its "document" and "isOpen". Empty when
// its document could not be made in time. It goes with `owner` (the view it was opened from).
AutomationObject openPopup(QWidget* owner);
// Shows the popup over `area` (screen coordinates).
void showPopupAt(const AutomationObject& popup, const QRect& area);
// Closes the popup; one already closed, or another object, is left alone.
void closePopup(const AutomationObject& popup);

}  // namespace rf
