#include "dispatch/QuitSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace wordlark::dispatch {
namespace {

TEST(QuitSignals, SignalsArriveOnThePipeInOrderAndNeverEndTheProcess) {
    QuitSignals signals;
    ASSERT_TRUE(signals.isActive());
    EXPECT_TRUE(signals.take().empty());
    for (int signal : QuitSignals::handledSignals) std::raise(signal);
    QuitSignals::post(250);
    EXPECT_EQ(signals.take(), (std::vector<int>{SIGTERM, SIGINT, SIGHUP, 250}));
    EXPECT_TRUE(signals.take().empty());

    std::raise(SIGHUP);
    EXPECT_EQ(signals.wait(), SIGHUP);
}

int seen = 0;

TEST(QuitSignals, TheEarlierHandlersComeBackAfterwards) {
    auto earlier = std::signal(SIGHUP, [](int signal) { seen = signal; });
    { QuitSignals signals; }
    std::raise(SIGHUP);
    EXPECT_EQ(seen, SIGHUP);
    QuitSignals::post(1);  // nobody listens: a no-op
    std::signal(SIGHUP, earlier);
}

}  // namespace
}  // namespace wordlark::dispatch
