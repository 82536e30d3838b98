// The real queues, checked for ordering and cancellation only; timing is
// the virtual clock's business.

#include "dispatch/ThreadDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace wordlark {
namespace {

TEST(ThreadQueue, SerialQueueRunsTasksInOrderOnOneThread) {
    dispatch::ThreadQueue queue("serial", 1);
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::promise<void> done;
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
            if (i == 99) done.set_value();
        });
    }
    done.get_future().wait();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(threads.size(), 1u);
}

TEST(ThreadQueue, CancelledDelayedTaskDoesNotRunAndLaterOnesDo) {
    dispatch::ThreadQueue queue("serial", 1);
    std::atomic<int> cancelledRuns{0};
    auto item = queue.asyncAfter(0.05, [&] { ++cancelledRuns; });
    item->cancel();
    std::promise<void> done;
    queue.asyncAfter(0.1, [&] { done.set_value(); });
    done.get_future().wait();
    EXPECT_EQ(cancelledRuns.load(), 0);
}

TEST(ThreadQueue, StopJoinsTheWorkersAndDropsPendingAndLaterWork) {
    dispatch::ThreadQueue queue("serial", 1);
    std::atomic<int> runs{0};
    std::promise<void> ran;
    queue.async([&] {
        ++runs;
        ran.set_value();
    });
    ran.get_future().wait();
    queue.asyncAfter(60, [&] { ++runs; });
    queue.stop();
    queue.async([&] { ++runs; });
    EXPECT_EQ(runs.load(), 1);
}

TEST(MainLoop, RunsPostedWorkUntilQuit) {
    dispatch::MainLoop loop;
    dispatch::ThreadDispatcher dispatcher(loop);
    std::vector<std::string> order;
    dispatcher.globalQueue().async([&] {
        dispatcher.mainQueue().async([&] { order.push_back("from pool"); });
    });
    loop.asyncAfter(0.05, [&] {
        order.push_back("delayed");
        loop.quit();
    });
    loop.run();
    EXPECT_EQ(order, (std::vector<std::string>{"from pool", "delayed"}));
}

}  // namespace
}  // namespace wordlark
