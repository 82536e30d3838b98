#include "dispatch/NotificationCenter.h"
#include "support/VirtualDispatcher.h"

#include <gtest/gtest.h>

namespace wordlark {
namespace {

TEST(NotificationCenter, DeliversOnTheObserversQueueOrAtOnceWithUserInfo) {
    testing::VirtualDispatcher d;
    NotificationCenter center;
    std::vector<std::string> seen;
    auto onMain = center.addObserver("wordlarkDidTranscribe", &d.mainQueue(), [&](const Notification& n) {
        seen.push_back("main:" + *n.userInfo.at("text").asString());
    });
    auto immediate = center.addObserver("wordlarkDidTranscribe", nullptr, [&](const Notification& n) {
        seen.push_back("now:" + *n.userInfo.at("text").asString());
    });
    auto other = center.addObserver("somethingElse", nullptr, [&](const Notification&) { seen.push_back("other"); });

    center.post("wordlarkDidTranscribe", nullptr, {{"text", PropertyValue("hi")}});
    EXPECT_EQ(seen, (std::vector<std::string>{"now:hi"}));
    d.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"now:hi", "main:hi"}));
}

TEST(NotificationCenter, RemovedObserverGetsNothingEvenWhenAlreadyQueued) {
    testing::VirtualDispatcher d;
    NotificationCenter center;
    int calls = 0;
    auto token = center.addObserver("n", &d.mainQueue(), [&](const Notification&) { ++calls; });
    center.post("n");
    center.removeObserver(token);  // queued delivery must not run
    center.post("n");
    d.runUntilIdle();
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, ObserverOutlivingItsCentreCanStillBeRemoved) {
    // A view model held by a queued task may end after the centre at shutdown.
    testing::VirtualDispatcher d;
    auto center = std::make_unique<NotificationCenter>();
    int calls = 0;
    auto token = center->addObserver("n", &d.mainQueue(), [&](const Notification&) { ++calls; });
    center->post("n");
    center.reset();
    NotificationCenter::removeObserver(token);
    d.runUntilIdle();
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, CarriesTheSender) {
    NotificationCenter center;
    int sender = 0;
    const void* seen = nullptr;
    auto token = center.addObserver("n", nullptr, [&](const Notification& n) { seen = n.object; });
    center.post("n", &sender);
    EXPECT_EQ(seen, &sender);
}

}  // namespace
}  // namespace wordlark
