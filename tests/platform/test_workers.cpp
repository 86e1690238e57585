// The host's worker pool: every job of a call runs once, and the call returns after the last,
// however the thread count changes from call to call.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/pc/workers.h"

namespace {

struct Tally
{
    std::vector<std::atomic<int>> runs;
    std::atomic<int> finished{0};
    explicit Tally(uint32_t jobs) : runs(jobs) {}
};

void Count_Job(uint32_t index, void* context)
{
    Tally* t = (Tally*)context;
    // Long enough that the pool's threads take part.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    t->runs[index]++;
    t->finished++;
}

TEST(Workers, EveryJobRunsOnceAndTheCallWaitsForTheLast)
{
    struct Case
    {
        uint32_t jobs, threads;
    };
    // Growing, shrinking and growing again; more threads than jobs; more than the cap.
    const Case cases[] = {{1, 1}, {5, 1}, {8, 8},    {24, 8},    {3, 16}, {24, 2},
                          {0, 4}, {7, 3}, {100, 64}, {200, 500}, {9, 2},  {24, 8}};
    for (const Case& c : cases)
        for (int repeat = 0; repeat < 3; repeat++)
        {
            SCOPED_TRACE(std::to_string(c.jobs) + " jobs on " + std::to_string(c.threads));
            Tally t(c.jobs);
            Workers_Run(c.jobs, c.threads, Count_Job, &t);
            EXPECT_EQ(t.finished.load(), (int)c.jobs);
            for (uint32_t i = 0; i < c.jobs; i++)
                EXPECT_EQ(t.runs[i].load(), 1) << "job " << i;
        }
    EXPECT_GE(Workers_Cores(), 1u);
}

void Quick_Job(uint32_t index, void* context) { ((Tally*)context)->runs[index]++; }

// Jobs that end at once, call after call: the threads are handed each call while some are
// still looking for the last one's work and others have gone to sleep, and none is lost.
TEST(Workers, QuickCallsInARowNeitherLoseNorRepeatAJob)
{
    const uint32_t threads[] = {2, 8, 3, 15};
    Tally t(24);
    int calls = 0;
    for (uint32_t n : threads)
        for (int k = 0; k < 500; k++, calls++)
        {
            Workers_Run(24, n, Quick_Job, &t);
            // Now and then a pause long enough for the pool to fall asleep.
            if (k % 100 == 99)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    for (uint32_t i = 0; i < 24; i++)
        EXPECT_EQ(t.runs[i].load(), calls) << "job " << i;
}

} // namespace
