/*
 * Sends the end-of-run desktop notification over D-Bus: it first checks that the notifications
 * service is registered or can be started, then calls its Notify method without waiting for a
 * reply.
 */
#include "run_notification.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace rf {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

bool serviceAvailable(const QDBusConnection& bus)
{
    QDBusConnectionInterface* daemon = bus.interface();
    if (!daemon)
        return false;
    // A running service is enough; otherwise one the bus can start on demand also counts, and any
    // failed query counts as absent.
    const QDBusReply<bool> running = daemon->isServiceRegistered(kService);
    if (running.isValid() && running.value())
        return true;
    const QDBusReply<QStringList> startable = daemon->activatableServiceNames();
    return startable.isValid() && startable.value().contains(kService);
}

}  // namespace

QString runEndedSummary()
{
    return QStringLiteral("铃声批量下载结束");
}

QString runEndedBody(int done, int duplicate, int failed)
{
    return QStringLiteral("本轮结束：完成%1，重复%2，失败%3").arg(done).arg(duplicate).arg(failed);
}

bool notifyRunEnded(int done, int duplicate, int failed, const QDBusConnection& bus)
{
    if (!bus.isConnected() || !serviceAvailable(bus))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // The desktop-entry hint lets the notification server link the notification to the
    // application's desktop entry.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("org.ringfetch.ringfetch")}};
    // Notify's arguments in order: application name, 0 as replaces-id so a new notification is
    // made, icon, summary, body, no actions, hints, and -1 for the server's default timeout.
    call << QStringLiteral("ringfetch") << 0u << QStringLiteral("org.ringfetch.ringfetch") << runEndedSummary()
         << runEndedBody(done, duplicate, failed) << QStringList() << hints << -1;
    // The answer (the notification's id) is of no use: sent without waiting for it.
    return bus.send(call);
}

}  // namespace rf
