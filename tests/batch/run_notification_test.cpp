/*
 * Checks that notifyRunEnded reports a finished batch run over D-Bus to the desktop notification
 * service. Each test starts its own dbus-daemon through PrivateBus, so no session bus of the user
 * is touched. On that bus a NotificationRecorder, registered under the standard notification name
 * and path, keeps every Notify call for inspection. The tests cover a bus with the service, a bus
 * without it, and an address where no bus listens; in the last two cases notifyRunEnded must
 * return false.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QVariantMap>

#include "batch/run_notification.h"
#include "support/temp_dir.h"

using namespace rf;

namespace {

// A message bus of the test's own, with nothing on it but what the test puts there.
class PrivateBus {
public:
    // Writes a session bus configuration that listens in the temporary directory and allows every
    // name and message, then starts dbus-daemon with it. Any failure on the way leaves the address
    // empty, which each test asserts against before use.
    PrivateBus()
    {
        const QString config = QString::fromStdString(m_dir.file("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                  "<auth>EXTERNAL</auth><policy context=\"default\">"
                                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                  "<allow own=\"*\"/></policy></busconfig>\n")
                       .arg(QString::fromStdString(m_dir.path().string()))
                       .toUtf8());
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(10000))
            return;
        // The daemon prints its address once it listens.
        QDeadlineTimer deadline(30000);
        // Waits until the daemon's printed address line is readable, the daemon exits, or 30 s
        // pass.
        while (!m_daemon.canReadLine() && !deadline.hasExpired() && m_daemon.state() == QProcess::Running)
            m_daemon.waitForReadyRead(100);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // The daemon runs with --nofork, so killing the started process stops the bus itself.
        m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }
    const QString& address() const { return m_address; }

private:
    test::TempDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

// Stands in for the desktop's notification service and remembers what it was asked.
class NotificationRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // replaces starts at 99 so that a recorded 0 shows the caller really passed 0.
    struct Call {
        QString app, icon, summary, body;
        uint replaces = 99;
        QVariantMap hints;
        int timeout = 0;
    };
    QList<Call> calls;

public slots:
    // Exported as the interface's Notify method through ExportAllSlots; it returns a fixed
    // notification id of 1.
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        Q_UNUSED(actions);
        calls.append({app, icon, summary, body, replaces, hints, timeout});
        return 1;
    }
};

// Each connection gets a distinct name, and every test disconnects its names at the end so no
// named connection outlives its bus.
QDBusConnection connectTo(const QString& address, const QString& name)
{
    return QDBusConnection::connectToBus(address, name);
}

}  // namespace

TEST(RunNotification, TheServiceOnTheBusIsToldTheCounts)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    QDBusConnection serviceSide = connectTo(bus.address(), "service");
    ASSERT_TRUE(serviceSide.isConnected());
    NotificationRecorder recorder;
    ASSERT_TRUE(
        serviceSide.registerObject("/org/freedesktop/Notifications", &recorder, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serviceSide.registerService("org.freedesktop.Notifications"));

    QDBusConnection program = connectTo(bus.address(), "program");
    ASSERT_TRUE(program.isConnected());
    EXPECT_TRUE(notifyRunEnded(17, 2, 1, program));

    QDeadlineTimer deadline(30000);
    // The Notify call reaches the recorder through this thread's event loop, so events are
    // processed until it arrives or 30 s pass.
    while (recorder.calls.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_EQ(recorder.calls.size(), 1);
    const NotificationRecorder::Call& call = recorder.calls.front();
    EXPECT_EQ(call.app, "ringfetch");
    EXPECT_EQ(call.replaces, 0u);
    EXPECT_EQ(call.summary, runEndedSummary());
    // The body carries the three counts in the order they were passed: 17, 2 and 1.
    EXPECT_EQ(call.body, QStringLiteral("本轮结束：完成17，重复2，失败1"));
    EXPECT_EQ(call.hints.value("desktop-entry").toString(), "org.ringfetch.ringfetch");
    // Under the notification specification a timeout of -1 leaves the display time to the server.
    EXPECT_EQ(call.timeout, -1);

    serviceSide.unregisterService("org.freedesktop.Notifications");
    QDBusConnection::disconnectFromBus("service");
    QDBusConnection::disconnectFromBus("program");
}

TEST(RunNotification, ABusWithoutTheServiceGetsNothing)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    QDBusConnection program = connectTo(bus.address(), "lonely");
    ASSERT_TRUE(program.isConnected());
    // The bus is reachable but nothing owns the notification name, so the call fails and false is
    // returned.
    EXPECT_FALSE(notifyRunEnded(1, 0, 0, program));
    QDBusConnection::disconnectFromBus("lonely");
}

TEST(RunNotification, NoBusIsNoNotificationAndNoError)
{
    test::TempDir dir;
    // A socket path in an empty temporary directory, where nothing listens, so the connection
    // cannot be made.
    const QString nowhere = QStringLiteral("unix:path=") + QString::fromStdString(dir.file("no-bus"));
    QDBusConnection program = connectTo(nowhere, "nobus");
    EXPECT_FALSE(program.isConnected());
    EXPECT_FALSE(notifyRunEnded(1, 0, 0, program));
    QDBusConnection::disconnectFromBus("nobus");
}

int main(int argc, char** argv)
{
    // The application object must exist before any D-Bus connection is made, and its event loop is
    // the one the first test spins.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "run_notification_test.moc"
