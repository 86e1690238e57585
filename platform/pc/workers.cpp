#include "platform/pc/workers.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define WORKERS_PAUSE() _mm_pause()
#else
#define WORKERS_PAUSE() std::atomic_signal_fence(std::memory_order_seq_cst)
#endif

namespace {

// How long a thread keeps looking before it sleeps. A frame hands the pool one call, so a
// helper that has finished its share sleeps at once (the next call is a frame away, and a
// look would only burn the processor the rest of the frame needs); the caller, whose last
// helpers end within microseconds of each other, looks briefly for their end before it
// sleeps. Sleeping and waking go through the kernel only when the look finds nothing.
constexpr std::chrono::microseconds SPIN_HELPER{0};
constexpr std::chrono::microseconds SPIN_CALLER{20};

// Spins until `word` differs from `seen` or the time is up; true when it changed.
bool Spin_For_Change(const std::atomic<uint32_t>& word, uint32_t seen,
                     std::chrono::microseconds limit)
{
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        for (int i = 0; i < 64; i++)
        {
            if (word.load(std::memory_order_acquire) != seen)
                return true;
            WORKERS_PAUSE();
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
    }
}

// Every thread of the pool has a word of its own that the caller bumps to hand it a call, so
// a call on n threads wakes exactly the n - 1 it uses and no other; the caller takes jobs too
// and waits for the count of helpers still at work to reach 0.
class Pool
{
  public:
    ~Pool()
    {
        quit.store(true);
        for (size_t i = 0; i < threads.size(); i++)
        {
            slots[i].go.fetch_add(1, std::memory_order_release);
            slots[i].go.notify_one();
        }
        for (std::thread& t : threads)
            t.join();
    }

    void Run(uint32_t jobs, uint32_t count, WorkerJob func, void* ctx)
    {
        while (threads.size() + 1 < count)
            threads.emplace_back([this, id = threads.size()] { Serve(id); });
        job = func;
        context = ctx;
        total = jobs;
        next.store(0, std::memory_order_relaxed);
        busy.store(count - 1, std::memory_order_relaxed);
        for (uint32_t i = 0; i + 1 < count; i++)
        {
            slots[i].go.fetch_add(1, std::memory_order_release);
            slots[i].go.notify_one();
        }
        Take();
        uint32_t left = busy.load(std::memory_order_acquire);
        if (left != 0 && !Spin_For_Change(busy, left, SPIN_CALLER))
            left = busy.load(std::memory_order_acquire);
        while ((left = busy.load(std::memory_order_acquire)) != 0)
            busy.wait(left, std::memory_order_acquire);
    }

  private:
    struct alignas(64) Slot
    {
        std::atomic<uint32_t> go{0};
    };

    void Take()
    {
        for (uint32_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < total;)
            job(i, context);
    }

    void Serve(size_t id)
    {
        std::atomic<uint32_t>& go = slots[id].go;
        uint32_t seen = 0;
        for (;;)
        {
            if (SPIN_HELPER.count() == 0 || !Spin_For_Change(go, seen, SPIN_HELPER))
                go.wait(seen, std::memory_order_acquire);
            seen = go.load(std::memory_order_acquire);
            if (quit.load())
                return;
            Take();
            if (busy.fetch_sub(1, std::memory_order_acq_rel) == 1)
                busy.notify_one();
        }
    }

    Slot slots[WORKERS_MAX];
    std::vector<std::thread> threads;
    WorkerJob job = nullptr;
    void* context = nullptr;
    uint32_t total = 0;
    alignas(64) std::atomic<uint32_t> next{0};
    alignas(64) std::atomic<uint32_t> busy{0};
    std::atomic<bool> quit{false};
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
