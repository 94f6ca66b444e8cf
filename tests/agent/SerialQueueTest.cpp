#include <gtest/gtest.h>

#include <future>
#include <semaphore>
#include <thread>
#include <vector>

#include "platform/portable/SerialQueue.h"

namespace quillfen {
namespace {

// Waits until every job submitted before has run.
void drained(SerialQueue& queue) {
    std::promise<void> done;
    queue.async([&done] { done.set_value(); });
    done.get_future().wait();
}

TEST(SerialQueueTest, AJobSentToAnIdleQueueRunsAtOnceOnTheSendersThreadAsTheQueues) {
    SerialQueue queue("test.queue");  // nothing submitted yet
    std::thread::id ranOn;
    bool current = false;
    queue.runOrAsync([&] {
        ranOn = std::this_thread::get_id();
        current = queue.isCurrent();
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id());  // done before runOrAsync returned
    EXPECT_TRUE(current);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, JobsSentWhileTheQueueIsBusyWaitAndKeepTheirOrder) {
    SerialQueue queue("test.queue");
    std::binary_semaphore release(0), started(0);
    std::vector<int> order;  // each job's, in turn
    std::thread::id queueThread;
    queue.async([&] {
        queueThread = std::this_thread::get_id();
        started.release();
        release.acquire();
        order.push_back(1);
    });
    started.acquire();
    queue.runOrAsync([&] { order.push_back(2); });  // the first still runs: it waits
    queue.async([&] { order.push_back(3); });
    std::thread::id fourthOn;
    queue.runOrAsync([&] {
        fourthOn = std::this_thread::get_id();
        order.push_back(4);
    });
    release.release();
    drained(queue);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(fourthOn, queueThread);
}

TEST(SerialQueueTest, JobsSentWhileOneRunsOnItsSenderWaitForIt) {
    SerialQueue queue("test.queue");
    std::binary_semaphore release(0), started(0);
    std::vector<int> order;
    bool queueJobSawTheQueue = false;
    std::thread sender([&] {
        queue.runOrAsync([&] {
            started.release();
            release.acquire();
            order.push_back(1);
        });
    });
    started.acquire();
    queue.async([&] {
        queueJobSawTheQueue = queue.isCurrent();
        order.push_back(2);
    });
    queue.runOrAsync([&] { order.push_back(3); });  // not at once: the sender's job runs
    release.release();
    sender.join();
    drained(queue);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(queueJobSawTheQueue);
}

}  // namespace
}  // namespace quillfen
