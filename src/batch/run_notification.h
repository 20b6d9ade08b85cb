#pragma once
#include <QDBusConnection>
#include <QString>

namespace rf {

// The text of the notification at the end of a run.
QString runEndedSummary();
QString runEndedBody(int done, int duplicate, int failed);

// Tells the desktop that a run ended, through org.freedesktop.Notifications on `bus`, when
// such a service is there (running or startable); otherwise does nothing. Never waits for
// the service's answer. True when the notification was sent. Whether to notify at all (not
// while the window is active) is the caller's decision.
bool notifyRunEnded(int done, int duplicate, int failed, const QDBusConnection& bus = QDBusConnection::sessionBus());

}  // namespace rf
