#include "platform/pc/workers.h"

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Threads wait for a new generation, take indices until none is left and report; the caller
// takes indices too, so a call on n threads needs n - 1 of the pool's.
class Pool
{
  public:
    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        start.notify_all();
        for (std::thread& t : threads)
            t.join();
    }

    void Run(uint32_t jobs, uint32_t count, WorkerJob func, void* ctx)
    {
        while (threads.size() + 1 < count)
            threads.emplace_back([this, id = threads.size()] { Serve(id); });
        {
            std::lock_guard<std::mutex> lock(mutex);
            job = func;
            context = ctx;
            total = jobs;
            next.store(0);
            helpers = count - 1;
            busy = helpers;
            generation++;
        }
        start.notify_all();
        Take();
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return busy == 0; });
    }

  private:
    void Take()
    {
        for (uint32_t i; (i = next.fetch_add(1)) < total;)
            job(i, context);
    }

    void Serve(size_t id)
    {
        uint64_t seen = 0;
        for (;;)
        {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Only the first n - 1 threads join a call on n.
                start.wait(lock, [&] { return quit || (generation != seen && id < helpers); });
                if (quit)
                    return;
                seen = generation;
            }
            Take();
            std::lock_guard<std::mutex> lock(mutex);
            if (--busy == 0)
                done.notify_one();
        }
    }

    std::mutex mutex;
    std::condition_variable start, done;
    std::vector<std::thread> threads;
    WorkerJob job = nullptr;
    void* context = nullptr;
    uint32_t total = 0;
    std::atomic<uint32_t> next{0};
    size_t helpers = 0;
    size_t busy = 0;
    uint64_t generation = 0;
    bool quit = false;
};

Pool pool;

} // namespace

uint32_t Workers_Cores()
{
#ifdef __EMSCRIPTEN__
    // A page without cross-origin isolation has no shared memory: one thread.
    return 1;
#else
    // The cores this process may run on (taskset, a container's share), not all the machine's.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return (uint32_t)CPU_COUNT(&set);
    uint32_t n = std::thread::hardware_concurrency();
    return n ? n : 1;
#endif
}

void Workers_Run(uint32_t jobs, uint32_t threads, WorkerJob job, void* context)
{
    if (threads > WORKERS_MAX)
        threads = WORKERS_MAX;
    if (threads > jobs)
        threads = jobs;
    if (threads <= 1)
    {
        for (uint32_t i = 0; i < jobs; i++)
            job(i, context);
        return;
    }
    pool.Run(jobs, threads, job, context);
}
