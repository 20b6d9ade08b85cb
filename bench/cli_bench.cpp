// rf_cli_bench CLI MODE   ringfetch-cli (the program at path CLI) as a child process against an
//                          in-process demo site.
//   batch:   20 sounds of one category at 1 s: each row's time in flight (its sound page's
//            request to the end of its row), the wall time from start to the last row against
//            the sum over rows of max(interval, time in flight) + 3 s, and the PSS of this
//            process and every process below it (the demo site, the program, its browser):
//            sampled every 250 ms (peak) and when the last row ends.
//   nightly: a category of 105 sounds of which the first 100 are in the record and in the
//            folder, with --skip-recorded at 1 s: the wall time against 5 intervals + 5 s and
//            the audio requests made.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "batch/download_record.h"
#include "demo_site.h"
#include "pss.h"
#include "web/codepage.h"

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

struct Run {
    int exitCode = -1;
    qint64 endMs = 0;                                   // the "end" event, from the program's start
    std::map<std::string, Clock::time_point> rowEnded;  // page address -> when its row ended
    long pssPeakKiB = 0;
    long pssAtEndKiB = 0;
    int saved = 0, duplicate = 0, failed = 0;
};

Run runCli(const QString& program, const QStringList& arguments)
{
    Run run;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    QByteArray pending;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { run.pssPeakKiB = std::max(run.pssPeakKiB, rf::bench::treePssKb(int(::getpid()))); });
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
        pending += process.readAllStandardOutput();
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QJsonObject event = QJsonDocument::fromJson(pending.left(end)).object();
            pending.remove(0, end + 1);
            const QString kind = event.value("event").toString();
            if (kind == QLatin1String("sound")) {
                run.rowEnded[event.value("page").toString().toStdString()] = Clock::now();
            } else if (kind == QLatin1String("end")) {
                run.endMs = clock.elapsed();
                run.pssAtEndKiB = rf::bench::treePssKb(int(::getpid()));
                run.saved = event.value("saved").toInt();
                run.duplicate = event.value("duplicate").toInt();
                run.failed = event.value("failed").toInt();
            }
        }
    });
    clock.start();
    sampler.start(250);
    process.start(program, arguments);
    process.waitForStarted();
    while (process.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
    run.exitCode = process.exitCode();
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: rf_cli_bench CLI batch|nightly\n");
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    const std::string mode = argv[2];
    const fs::path folder = fs::temp_directory_path() / ("rf_cli_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder / "save");
    const QStringList common{"--config-dir", QString::fromStdString((folder / "config").string()),
                             "-o",           QString::fromStdString((folder / "save").string()),
                             "-i",           "1",
                             "--json"};

    if (mode == "batch") {
        rf::demo::DemoSite site;
        if (!site.start())
            return 1;
        const Run run = runCli(program, common + QStringList{"--site", QString::fromStdString(site.baseUrl()),
                                                             "--pages", "2", "/channel/1"});
        // A row is in flight from its page's request to the end of its row.
        const auto log = site.requestLog();
        const auto times = site.requestTimes();
        qint64 boundMs = 3000;
        int row = 0;
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].rfind("/sound/", 0) != 0)
                continue;
            const auto ended = run.rowEnded.find(site.baseUrl() + log[i]);
            if (ended == run.rowEnded.end())
                continue;
            const qint64 inFlight =
                std::chrono::duration_cast<std::chrono::milliseconds>(ended->second - times[i]).count();
            std::printf("row %2d in_flight_ms %lld\n", row++, (long long)inFlight);
            boundMs += std::max<qint64>(1000, inFlight);
        }
        int files = 0;
        for (const auto& entry : fs::directory_iterator(folder / "save"))
            files += entry.path().extension() == ".mp3";
        std::printf("exit %d saved %d files %d\n", run.exitCode, run.saved, files);
        std::printf("wall_ms %lld bound_ms %lld (%s)\n", (long long)run.endMs, (long long)boundMs,
                    run.endMs <= boundMs ? "within" : "OVER");
        std::printf("pss_peak_kib %ld pss_end_kib %ld\n", run.pssPeakKiB, run.pssAtEndKiB);
    } else if (mode == "nightly") {
        rf::demo::DemoSiteOptions options;
        options.longCategorySounds = 105;
        rf::demo::DemoSite site(options);
        if (!site.start())
            return 1;
        // The first 100 were saved by an earlier run: their files and their record.
        {
            fs::create_directories(folder / "config");
            rf::DownloadRecord record(QString::fromStdString((folder / "config" / "downloads.sqlite").string()));
            record.open();
            const auto& sounds = site.catalogue().back().categories.front().sounds;
            for (size_t i = 0; i < 100; ++i) {
                const fs::path file = folder / "save" / (sounds[i].name + ".mp3");
                const std::string bytes = site.audioBytes(sounds[i].id);
                std::ofstream(file, std::ios::binary) << bytes;
                record.add(rf::utf8ToAnsi(site.baseUrl() + site.soundPagePath(sounds[i].id)),
                           rf::utf8ToAnsi(file.string()), int64_t(bytes.size()), 0, nullptr);
            }
        }
        site.clearRequestLog();
        const Run run = runCli(program, common + QStringList{"--site", QString::fromStdString(site.baseUrl()),
                                                             "--skip-recorded", "/channel/9700"});
        int audio = 0;
        for (const std::string& target : site.requestLog())
            audio += target.rfind("/audio/", 0) == 0;
        const qint64 goalMs = 5 * 1000 + 5000;
        std::printf("exit %d saved %d skipped %d audio_requests %d\n", run.exitCode, run.saved, run.duplicate, audio);
        std::printf("wall_ms %lld goal_ms %lld (%s)\n", (long long)run.endMs, (long long)goalMs,
                    run.endMs <= goalMs ? "within" : "OVER");
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
