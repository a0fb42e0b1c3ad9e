#include "core/parallel.h"
#include "core/posix/cpus.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qm {
namespace {

// More would only wait on memory: the jobs are copies of pixels.
constexpr int kMostThreads = 3;

// Inside a part of a job: a job started there is done on the spot.
thread_local bool t_inPart = false;

class Pool {
public:
    explicit Pool(int threads)
    {
        for (int i = 0; i < threads; ++i)
            std::thread([this] { Serve(); }).detach();
        m_threads = threads;
    }

    int Threads() const { return m_threads; }

    void Run(int parts, const std::function<void(int)>& part)
    {
        const std::lock_guard one(m_running);  // one job at a time
        std::unique_lock lock(m_mutex);
        m_job = &part;
        m_next = 1;
        m_parts = parts;
        m_left = parts - 1;
        ++m_generation;
        lock.unlock();
        m_wake.notify_all();
        t_inPart = true;
        part(0);
        lock.lock();
        // Parts not yet taken are the caller's too, rather than waited for.
        while (m_next < m_parts) {
            const int i = m_next++;
            lock.unlock();
            part(i);
            lock.lock();
            --m_left;
        }
        t_inPart = false;
        m_done.wait(lock, [this] { return m_left == 0; });
        m_job = nullptr;
    }

private:
    void Serve()
    {
        std::unique_lock lock(m_mutex);
        unsigned seen = 0;
        for (;;) {
            m_wake.wait(lock, [&] { return m_generation != seen && m_job && m_next < m_parts; });
            while (m_job && m_next < m_parts) {
                const int i = m_next++;
                const std::function<void(int)>* job = m_job;
                lock.unlock();
                t_inPart = true;
                (*job)(i);
                t_inPart = false;
                lock.lock();
                if (--m_left == 0)
                    m_done.notify_one();
            }
            seen = m_generation;
        }
    }

    std::mutex m_running;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    const std::function<void(int)>* m_job = nullptr;
    int m_next = 0, m_parts = 0, m_left = 0;
    unsigned m_generation = 0;
    int m_threads = 0;
};

Pool& ThePool()
{
    // Never destroyed: its threads wait for work until the program ends.
    static Pool* pool = new Pool(std::clamp(UsableProcessors() - 1, 0, kMostThreads));
    return *pool;
}

}  // namespace

int ParallelParts() { return ThePool().Threads() + 1; }

void RunInParallel(int parts, const std::function<void(int)>& part)
{
    if (parts <= 1 || t_inPart || ThePool().Threads() == 0) {
        for (int i = 0; i < parts; ++i)
            part(i);
        return;
    }
    ThePool().Run(parts, part);
}

}  // namespace qm
