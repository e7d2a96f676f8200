#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Reads of the history for the view, one at a time and in order, on a thread of its own (named
// corvane-hread): a slow or full disk, or a year of rows, never holds up a tick or a paint. Each
// read hands back what is to be done with its answer, which runs on the main thread's event
// loop. The context of a read is the reader's owner: it outlives the thread, and an answer still
// queued when it goes is dropped with it.
class BackgroundReader
{
public:
    // What a read gives back: the work to do with its answer, on the main thread.
    using Answer = std::function<void()>;
    using Read = std::function<Answer()>;

    BackgroundReader();
    // Waits for the read under way; those not begun are dropped.
    ~BackgroundReader();
    BackgroundReader(const BackgroundReader &) = delete;
    BackgroundReader &operator=(const BackgroundReader &) = delete;

    void post(QObject *context, Read read);

private:
    struct Job
    {
        QObject *context;
        Read read;
    };
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    bool m_stop = false;
    std::thread m_thread;
};
