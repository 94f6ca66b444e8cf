#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <semaphore>
#include <thread>
#include <vector>

#include "platform/portable/MainQueue.h"
#include "platform/portable/Process.h"
#include "platform/portable/Task.h"

namespace quillfen {
namespace {

using namespace std::chrono_literals;

TEST(MainQueueTest, JobsRunInSubmissionOrderIncludingJobsPostedByJobs) {
    std::vector<int> order;
    mainQueue().post([&] { order.push_back(1); });
    mainQueue().post([&] {
        order.push_back(2);
        mainQueue().post([&] { order.push_back(4); });  // behind what is already queued
    });
    mainQueue().post([&] { order.push_back(3); });
    EXPECT_EQ(order, std::vector<int>{});  // nothing runs before the loop does
    EXPECT_EQ(mainQueue().runUntilIdle(), 4);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MainQueueTest, JobsFromOtherThreadsRunOnTheMainThreadInEachThreadsOrder) {
    constexpr int kThreads = 4, kJobsEach = 200;
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::vector<int>> seen(kThreads);  // main thread only
    int offMainThread = 0;
    std::vector<std::thread> posters;
    posters.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kJobsEach; ++i)
                mainQueue().post([&, t, i] {
                    if (std::this_thread::get_id() != mainThread) ++offMainThread;
                    seen[t].push_back(i);
                });
        });
    // Served while the others are still posting.
    int ran = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (ran < kThreads * kJobsEach && std::chrono::steady_clock::now() < deadline)
        ran += mainQueue().runUntilIdle(5ms);
    for (std::thread& poster : posters) poster.join();
    ran += mainQueue().runUntilIdle();

    EXPECT_EQ(ran, kThreads * kJobsEach);
    EXPECT_EQ(offMainThread, 0);
    std::vector<int> inOrder(kJobsEach);
    for (int i = 0; i < kJobsEach; ++i) inOrder[i] = i;
    for (const auto& jobs : seen) EXPECT_EQ(jobs, inOrder);
}

TEST(MainQueueTest, WatchedSignalBecomesAMainQueueJobAndDeliveriesMerge) {
    const auto mainThread = std::this_thread::get_id();
    int handled = 0;
    bool onMainThread = true;
    mainQueue().watchSignal(SIGUSR1, [&] {
        ++handled;
        onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
    });

    ASSERT_EQ(::raise(SIGUSR1), 0);  // the default action would end the test process
    ASSERT_EQ(::raise(SIGUSR1), 0);
    EXPECT_EQ(handled, 0);  // nothing runs inside the signal handler itself
    mainQueue().runUntilIdle();
    EXPECT_EQ(handled, 1);  // two deliveries before the loop ran: one run

    // A signal sent from elsewhere wakes a loop that is waiting for work.
    std::thread sender([] {
        std::this_thread::sleep_for(20ms);
        ::kill(::getpid(), SIGUSR1);
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (handled < 2 && std::chrono::steady_clock::now() < deadline)
        mainQueue().runUntilIdle(50ms);
    sender.join();
    EXPECT_EQ(handled, 2);
    EXPECT_TRUE(onMainThread);
}

TEST(MainQueueTest, BackgroundThreadsLeaveTheTerminationSignalsToTheMainThread) {
    sigset_t background;
    backgroundThread([&] { ::pthread_sigmask(SIG_BLOCK, nullptr, &background); }).join();
    sigset_t creator;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &creator);
    for (const int signal : kTerminationSignals) {
        EXPECT_EQ(sigismember(&background, signal), 1) << signal;
        EXPECT_EQ(sigismember(&creator, signal), 0) << signal;  // the creator's mask as it was
    }
}

TEST(MainQueueTest, ARunningJobSeesSignalsAndFirstJobsWaitingButNotOtherJobs) {
    static std::atomic<int> handled = 0;  // the handler stays for the process's life
    mainQueue().watchSignal(SIGUSR2, [] { ++handled; });
    const int handledBefore = handled;
    std::vector<bool> seen;
    const auto look = [&] { seen.push_back(mainQueue().priorityWorkWaits()); };
    mainQueue().post([&] {
        look();
        mainQueue().post([] {});
        look();
        mainQueue().postFirst([] {});
        look();
    });
    mainQueue().post([&] {
        look();  // the first job ran before this one
        ASSERT_EQ(::raise(SIGUSR2), 0);
        look();
    });
    mainQueue().post(look);  // the handler ran before this one
    mainQueue().runUntilIdle();
    EXPECT_EQ(seen, (std::vector<bool>{false, false, true, false, true, false}));
    EXPECT_EQ(handled, handledBefore + 1);
}

struct Awaited {
    bool started = false;
    int value = 0;
    std::thread::id resumedOn;
};

// Awaits a completion that `report` delivers, inline or from a thread of its own.
MainTask awaitCompletion(Awaited& awaited, std::function<void(std::function<void(int)>)> report) {
    awaited.started = true;
    awaited.value = co_await completionOf<int>(std::move(report));
    awaited.resumedOn = std::this_thread::get_id();
}

TEST(MainQueueTest, CompletionResumesTheTaskOnTheMainQueueWhateverThreadReportsIt) {
    const auto mainThread = std::this_thread::get_id();

    Awaited fromThread;
    std::binary_semaphore report{0};
    std::thread worker;
    awaitCompletion(fromThread, [&](auto done) {
        worker = std::thread([&report, done] {
            report.acquire();
            done(42);
        });
    });
    EXPECT_FALSE(fromThread.started);  // a task starts from the main queue, not at the call
    mainQueue().runUntilIdle();
    ASSERT_TRUE(fromThread.started);
    report.release();
    worker.join();  // reported, but the task goes on only when the main queue runs it
    EXPECT_EQ(fromThread.value, 0);
    mainQueue().runUntilIdle();
    EXPECT_EQ(fromThread.value, 42);
    EXPECT_EQ(fromThread.resumedOn, mainThread);

    Awaited inline_;
    awaitCompletion(inline_, [](auto done) { done(7); });  // reported before the task suspends
    mainQueue().runUntilIdle();
    EXPECT_EQ(inline_.value, 7);
    EXPECT_EQ(inline_.resumedOn, mainThread);
}

}  // namespace
}  // namespace quillfen
