// The time one status change of a batch row costs the window's thread, on a list of 5,000
// rows (names and addresses as long as the site's), median and 90th percentile over many
// changes. Columns:
//   row       BatchSessionStore::updateRow: the one row written (what the batch does now).
//   row+pos   updateRow then setPosition, as when a row ends and the run moves on.
//   list      the whole session as JSON through QSaveFile (written beside, synced, renamed):
//             how the session was kept before, given for comparison.
// The session lives in a fresh folder under the given one (default: the current directory);
// give a folder on the disk the program's data folder is on, since a memory file system
// hides the cost of syncing.
//
//   rf_session_bench [folder] [rows]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "batch/batch_session.h"
#include "web/codepage.h"

using namespace rf;

namespace {

// The earlier format, kept here only to measure what a change used to cost.
QJsonValue textValue(const std::string& text)
{
    const std::string utf8 = ansiToUtf8(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QByteArray wholeListBytes(const BatchSession& session)
{
    QJsonArray rows;
    for (const SessionRow& row : session.rows) {
        QJsonObject item{{QStringLiteral("name"), textValue(row.name)},
                         {QStringLiteral("address"), textValue(row.address)},
                         {QStringLiteral("status"), textValue(row.status)}};
        if (!row.reason.empty())
            item.insert(QStringLiteral("reason"), textValue(row.reason));
        rows.append(item);
    }
    const QJsonObject root{{QStringLiteral("format"), QStringLiteral("ringfetch-batch-session")},
                           {QStringLiteral("version"), 1},
                           {QStringLiteral("listAddress"), textValue(session.listAddress)},
                           {QStringLiteral("page"), session.page},
                           {QStringLiteral("append"), session.append},
                           {QStringLiteral("position"), session.position},
                           {QStringLiteral("rows"), rows}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool saveWholeList(const QString& path, const BatchSession& session)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = wholeListBytes(session);
    return file.write(bytes) == bytes.size() && file.commit();
}

struct Figures {
    double medianMs = 0;
    double p90Ms = 0;
};

Figures figuresOf(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 9 / 10]};
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString parent = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const int rowCount = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5000;
    QTemporaryDir folder(QDir(parent).filePath(QStringLiteral("session-bench-XXXXXX")));
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(parent));
        return 1;
    }

    BatchSession session;
    session.listAddress = "http://www.example.com/ring/list/category_12.html";
    session.page = 1;
    const std::string waiting = utf8ToAnsi("等待下载"), done = utf8ToAnsi("下载完成");
    for (int i = 0; i < rowCount; ++i)
        session.rows.push_back({utf8ToAnsi("来电铃声 第") + std::to_string(i) + utf8ToAnsi("首 经典老歌 钢琴版"),
                                "http://www.example.com/ring/sound/" + std::to_string(100000 + i) + ".html", waiting,
                                ""});

    BatchSessionStore store(folder.path());
    QString error;
    if (store.lock() != BatchSessionStore::LockStatus::Locked || !store.replaceList(session, &error)) {
        std::fprintf(stderr, "cannot keep a session: %s\n", qPrintable(error));
        return 1;
    }

    const int changes = std::min(rowCount, 2000);
    const int listChanges = 60;
    std::vector<double> row, rowAndPosition, list;
    QElapsedTimer timer;
    // Interleaved, so load from other work on the machine falls on every column alike.
    for (int i = 0; i < changes; ++i) {
        const int at = i * (rowCount / changes);
        timer.start();
        bool ok = store.updateRow(at, done, "", &error);
        row.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.start();
        ok = ok && store.updateRow(at, waiting, "", &error) && store.setPosition(at, &error);
        rowAndPosition.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!ok) {
            std::fprintf(stderr, "a change failed: %s\n", qPrintable(error));
            return 1;
        }
        if (i % (changes / listChanges) == 0) {
            session.rows[size_t(at)].status = done;
            session.position = at;
            timer.start();
            if (!saveWholeList(QDir(folder.path()).filePath(QStringLiteral("batch-session.json")), session)) {
                std::fprintf(stderr, "cannot write the whole list\n");
                return 1;
            }
            list.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    const Figures r = figuresOf(row), rp = figuresOf(rowAndPosition), l = figuresOf(list);
    std::printf("rows %d, in %s\n", rowCount, qPrintable(folder.path()));
    std::printf("%-8s %8s %12s %10s\n", "column", "changes", "median_ms", "p90_ms");
    std::printf("%-8s %8zu %12.3f %10.3f\n", "row", row.size(), r.medianMs, r.p90Ms);
    std::printf("%-8s %8zu %12.3f %10.3f\n", "row+pos", rowAndPosition.size(), rp.medianMs, rp.p90Ms);
    std::printf("%-8s %8zu %12.3f %10.3f\n", "list", list.size(), l.medianMs, l.p90Ms);
    return 0;
}
