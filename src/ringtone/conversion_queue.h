#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <QObject>

#include "m4r_maker.h"

namespace rf {

// Ringtones made one at a time, in the order asked, on a thread of the queue's own, so the
// window never waits for one. Each result comes back on the thread the queue lives in (its
// event loop), through the callback given with the request.
class ConversionQueue : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const RingtoneResult&)>;
    using Convert = std::function<RingtoneResult(const std::string& soundPath, const std::string& title)>;

    // `convert` stands in for makeRingtone (tests).
    explicit ConversionQueue(QObject* parent = nullptr, Convert convert = makeRingtone);
    // Waits for the conversion under way; those not started are dropped, their callbacks never run.
    ~ConversionQueue() override;

    void add(std::string utf8SoundPath, std::string utf8Title, Done done);
    // Conversions asked and not yet delivered.
    int pending() const;

signals:
    // After each result's callback has run.
    void delivered();

private:
    struct Job {
        std::string path;
        std::string title;
        Done done;
    };
    void run();

    Convert m_convert;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    int m_pending = 0;  // window thread only
    bool m_stopping = false;
    std::thread m_thread;
};

// What a row shows while its ringtone is made, and the note a failure leaves on it (UTF-8).
inline constexpr char kConvertingStatus[] = "转换中";
std::string ringtoneFailureNote(const std::string& reason);

// The one queue of `owner` (the window), made on first use and gone with it: the batch's
// conversions and the menu's share it, so they too run one at a time.
ConversionQueue& conversionQueueOf(QObject& owner);

}  // namespace rf
