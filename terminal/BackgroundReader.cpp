/*
 * Runs posted reads one at a time on a single thread: post() appends under the mutex, and run()
 * takes the oldest job, calls it unlocked so posting never waits for a read, and queues its answer
 * to the context's event loop.
 */
#include "terminal/BackgroundReader.h"

#include <pthread.h>

// m_thread is declared last because run() uses the mutex, queue and stop flag as soon as it
// starts.
BackgroundReader::BackgroundReader()
    : m_thread([this] { run(); })
{ }

BackgroundReader::~BackgroundReader()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
    }
    m_changed.notify_all();
    m_thread.join();
}

void BackgroundReader::post(QObject *context, Read read)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back({context, std::move(read)});
    }
    m_changed.notify_one();
}

void BackgroundReader::run()
{
    pthread_setname_np(pthread_self(), "corvane-hread");
    for (;;) {
        Job job{nullptr, {}};
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // A read that throws has nothing to hand back; the reads handle their own failures.
        Answer answer;
        try {
            answer = job.read();
        } catch (...) { }
        // A read may also return an empty answer, and then nothing is queued.
        if (answer)
            QMetaObject::invokeMethod(job.context, std::move(answer), Qt::QueuedConnection);
    }
}
