// Delivery on the virtual clock: the paste timeline, the user's pasteboard
// coming back, the fallback without post access, and placeholder learning.

#include "InjectionHarness.h"

#include "text/SmartInsertionPlaceholders.h"

#include <gtest/gtest.h>

namespace wordlark::testing {
namespace {

const FakeEventPoster::Keystroke kPasteChord{kVirtualKeyV, kEventFlagCommand};

// A picture with its file reference, and a second item with rich and plain
// text: what the user had copied before dictating.
std::vector<PasteboardItem> userClipboard() {
    return {
        pasteboardItem({{"image/png", std::string("\x89PNG\r\n\x1a\n\0\x01", 10)}, {"text/uri-list", "file:///tmp/a.png"}}),
        pasteboardItem({{"text/html", "<b>hi</b>"}, {"text/plain", "hi"}}),
    };
}

TEST(TextDelivery, PastesAndPutsTheUsersPasteboardBackAfterThreeTenths) {
    InjectionHarness h;
    h.pasteboard.contents = userClipboard();
    std::optional<std::string> atKeystroke;
    h.poster.onKeystroke = [&] { atKeystroke = h.pasteboard.string(); };

    h.service->insertText("hello");
    EXPECT_EQ(h.pasteboard.string(), "hello");
    EXPECT_EQ(h.pasteboard.contents.size(), 1u);

    h.dispatcher.advance(0.099);
    EXPECT_TRUE(h.poster.posted.empty());
    h.dispatcher.advance(0.001);
    EXPECT_EQ(h.poster.posted, std::vector{kPasteChord});
    EXPECT_EQ(atKeystroke, "hello");

    h.dispatcher.advance(0.199);
    EXPECT_EQ(h.pasteboard.string(), "hello");
    h.dispatcher.advance(0.001);
    EXPECT_EQ(h.pasteboard.contents, userClipboard());
    EXPECT_EQ(h.poster.posted.size(), 1u);
}

TEST(TextDelivery, TheUsersClipboardIsReadWithoutHoldingUpTheMainQueueAndASilentOwnerDelaysAtMostASecond) {
    struct Case {
        const char* name;
        std::optional<double> answerAt;  // none: the owner never answers
        bool readable;                   // the answer holds the contents (else the read failed)
        double pastedAt;                 // when the text goes on and the keys follow 0.1 s later
        bool restored;
    } cases[] = {
        {"owner answers after 0.5 s: the paste follows, the contents come back", 0.5, true, 0.5, true},
        {"owner never answers: the paste goes ahead at 1 s and the text stays", std::nullopt, true, 1.0, false},
        {"owner answers after the deadline: too late, nothing changes", 3.0, true, 1.0, false},
        {"the read fails at once: the text is pasted and stays", 0.0, false, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InjectionHarness h;
        h.pasteboard.contents = userClipboard();
        h.pasteboard.deferReads = true;
        h.service->insertText("hello");
        EXPECT_EQ(h.pasteboard.itemsReads, 0) << "no read that blocks the main queue";
        EXPECT_EQ(h.pasteboard.contents, userClipboard()) << "nothing replaced before the contents are in";
        auto answer = [&] { h.pasteboard.answerReads(c.readable ? std::optional(userClipboard()) : std::nullopt); };
        const bool answersFirst = c.answerAt && *c.answerAt <= c.pastedAt;
        if (answersFirst) {
            h.dispatcher.advance(*c.answerAt);
            answer();
        }
        h.dispatcher.advance(c.pastedAt - h.dispatcher.now());
        EXPECT_EQ(h.pasteboard.string(), "hello");
        h.dispatcher.advance(0.099);
        EXPECT_TRUE(h.poster.posted.empty());
        h.dispatcher.advance(0.001);
        EXPECT_EQ(h.poster.posted, std::vector{kPasteChord});
        if (c.answerAt && !answersFirst) {
            h.dispatcher.advance(*c.answerAt - h.dispatcher.now());
            answer();
        }
        h.dispatcher.advance(5);
        h.pasteboard.answerReads(userClipboard());  // a late answer changes nothing
        if (c.restored) {
            EXPECT_EQ(h.pasteboard.contents, userClipboard());
        } else {
            EXPECT_EQ(h.pasteboard.string(), "hello") << "the text stays rather than an empty clipboard";
        }
        EXPECT_EQ(h.poster.posted.size(), 1u);
    }
}

struct FailureCase {
    const char* name;
    bool postAccess;
    bool failPosting;
    bool remoteClipboard;
    std::size_t keystrokes;
    bool restored;  // else the text stays on the pasteboard
    int missingCalls;
};

TEST(TextDelivery, ClipboardOutcomeWhenSomethingStandsInTheWay) {
    const FailureCase cases[] = {
        {"keystroke cannot be posted: text left on the pasteboard, user told", true, true, false, 0, false, 1},
        {"no post access: text left on the pasteboard, user told", false, false, false, 0, false, 1},
        {"content from another device: nothing saved or restored", true, false, true, 1, false, 0},
    };
    for (const auto& c : cases) {
        InjectionHarness h;
        h.pasteboard.contents = userClipboard();
        if (c.remoteClipboard) h.pasteboard.contents.push_back(pasteboardItem({{kRemoteClipboardType, ""}}));
        auto before = h.pasteboard.contents;
        h.poster.postAccess = c.postAccess;
        h.poster.failPosting = c.failPosting;
        int missingCalls = 0;
        h.service->onAccessibilityMissing = [&] { ++missingCalls; };

        h.service->insertText("hello");
        EXPECT_EQ(missingCalls, 0) << c.name << ": the callback comes from the main queue";
        h.dispatcher.advance(2);
        EXPECT_EQ(h.poster.posted.size(), c.keystrokes) << c.name;
        EXPECT_EQ(missingCalls, c.missingCalls) << c.name;
        if (c.restored) {
            EXPECT_EQ(h.pasteboard.contents, before) << c.name;
        } else {
            EXPECT_EQ(h.pasteboard.string(), "hello") << c.name;
            EXPECT_EQ(h.pasteboard.contents.size(), 1u) << c.name;
        }
    }
}

// A desktop that keeps the clipboard from a program without keyboard focus:
// the keystroke would paste the user's own content, and "copied" would be
// untrue. Nothing is posted, the user's content stays, the user is told.
TEST(TextDelivery, ADesktopThatRefusesTheClipboardGetsNoKeystrokeAndTheUserIsTold) {
    struct Case {
        const char* name;
        bool postAccess;
    } cases[] = {{"paste", true}, {"no post access", false}};
    for (const auto& c : cases) {
        InjectionHarness h;
        h.pasteboard.contents = userClipboard();
        h.pasteboard.refusesText = true;
        h.poster.postAccess = c.postAccess;
        int missingCalls = 0, refusedCalls = 0;
        h.service->onAccessibilityMissing = [&] { ++missingCalls; };
        h.service->onClipboardRefused = [&] { ++refusedCalls; };

        h.service->insertText("hello");
        h.dispatcher.advance(4);
        EXPECT_TRUE(h.poster.posted.empty()) << c.name;
        EXPECT_EQ(h.pasteboard.contents, userClipboard()) << c.name;
        EXPECT_EQ(refusedCalls, 1) << c.name;
        EXPECT_EQ(missingCalls, 0) << c.name << ": \"copied\" would not be true";
    }
}

// Where the pasteboard reports reads, the user's contents come back once
// the target has fetched the paste, however late; reads before the
// keystroke (a clipboard manager) do not count. A paste nobody fetched
// leaves the text on the clipboard, and the user is told.
TEST(TextDelivery, RestoresOnceTheTargetHasReadThePaste) {
    struct Case {
        const char* name;
        std::vector<double> readsAt;  // seconds after insertText
        double restoredAt;  // negative: never, the text stays
    };
    const Case cases[] = {
        {"prompt target", {0.12}, 0.17},
        {"slow target", {1.6}, 1.65},
        {"clipboard manager, then the target", {0.01, 0.9}, 0.95},
        {"read twice", {0.5, 0.52}, 0.55},
        {"never read", {}, -1},
        {"read only before the keystroke", {0.01}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InjectionHarness h;
        h.pasteboard.reportsReads = true;
        h.pasteboard.contents = userClipboard();
        std::vector<std::optional<std::string>> served;
        int missingCalls = 0;
        h.service->onAccessibilityMissing = [&] { ++missingCalls; };
        h.service->insertText("hello");
        double now = 0;
        auto advanceTo = [&](double t) {
            h.dispatcher.advance(t - now);
            now = t;
        };
        for (double at : c.readsAt) {
            advanceTo(at);
            served.push_back(h.pasteboard.string());
            h.pasteboard.readByAnotherApplication();
        }
        for (const auto& text : served) EXPECT_EQ(text, "hello");
        if (c.restoredAt < 0) {
            advanceTo(10);
            EXPECT_EQ(h.pasteboard.string(), "hello");
            EXPECT_EQ(missingCalls, 1);
            continue;
        }
        advanceTo(c.restoredAt - 0.001);
        EXPECT_EQ(h.pasteboard.string(), "hello");
        advanceTo(c.restoredAt);
        EXPECT_EQ(h.pasteboard.contents, userClipboard());
        EXPECT_EQ(missingCalls, 0);
    }
}

// Where posting the keystroke takes a while (a helper program), the target
// may fetch the text before the posting returns: that read counts.
TEST(TextDelivery, ReadWhileTheKeystrokeIsPostedCounts) {
    InjectionHarness h;
    h.pasteboard.reportsReads = true;
    h.pasteboard.contents = userClipboard();
    int missingCalls = 0;
    h.service->onAccessibilityMissing = [&] { ++missingCalls; };
    h.poster.onKeystroke = [&] { h.pasteboard.readByAnotherApplication(); };
    h.service->insertText("hello");
    h.dispatcher.advance(0.149);
    EXPECT_EQ(h.pasteboard.string(), "hello");
    h.dispatcher.advance(0.001);
    EXPECT_EQ(h.pasteboard.contents, userClipboard());
    h.dispatcher.advance(5);
    EXPECT_EQ(h.pasteboard.contents, userClipboard());
    EXPECT_EQ(missingCalls, 0);
}

// Content copied between the paste and the restore (by the user, or by the
// target itself) is newer than what was saved: it stays.
TEST(TextDelivery, KeepsContentCopiedBeforeTheRestore) {
    for (bool reportsReads : {false, true}) {
        SCOPED_TRACE(reportsReads ? "reads observed" : "fixed timing");
        InjectionHarness h;
        h.pasteboard.reportsReads = reportsReads;
        h.pasteboard.contents = userClipboard();
        h.service->insertText("hello");
        h.dispatcher.advance(0.15);
        h.pasteboard.readByAnotherApplication();
        h.pasteboard.clearContents();
        h.pasteboard.setString("copied meanwhile");
        h.dispatcher.advance(5);
        EXPECT_EQ(h.pasteboard.string(), "copied meanwhile");
        EXPECT_EQ(h.pasteboard.contents.size(), 1u);
    }
}

// A second dictation while the first one's text still waits for its
// restore: the user's own contents come back at the end, not the first
// dictation's text.
TEST(TextDelivery, BackToBackDictationsRestoreTheUsersContents) {
    InjectionHarness h;
    h.pasteboard.reportsReads = true;
    h.pasteboard.contents = userClipboard();
    h.service->insertText("first");
    h.dispatcher.advance(0.5);  // keystroke posted, the target has not read yet
    h.service->insertText("second");
    h.dispatcher.advance(0.1);
    EXPECT_EQ(h.pasteboard.string(), "second");
    h.pasteboard.readByAnotherApplication();
    h.dispatcher.advance(0.1);
    EXPECT_EQ(h.pasteboard.contents, userClipboard());
    h.dispatcher.advance(5);
    EXPECT_EQ(h.pasteboard.contents, userClipboard());
}

TEST(TextDelivery, EmptyTextIsDeliveredLikeAnyOther) {
    InjectionHarness h;
    h.service->insertText("");
    EXPECT_EQ(h.pasteboard.string(), "");
    h.dispatcher.advance(0.1);
    EXPECT_EQ(h.poster.posted, std::vector{kPasteChord});
    h.dispatcher.advance(0.2);
    EXPECT_TRUE(h.pasteboard.contents.empty());
}

TEST(TextDelivery, PendingStepsDoNothingOnceTheServiceIsGone) {
    InjectionHarness h;
    h.service->onAccessibilityMissing = [] { FAIL() << "called after the service went away"; };
    h.service->insertText("hello");
    h.service.reset();
    h.dispatcher.advance(2);
    EXPECT_TRUE(h.poster.posted.empty());
}

TEST(TextDelivery, PostAccessOnceProvenOrAnnouncedIsNotAskedAgain) {
    InjectionHarness h;
    h.poster.postAccess = false;
    EXPECT_FALSE(h.service->canPostEvents());
    EXPECT_FALSE(h.service->didConfirmPostEventAccess());

    h.center.post(notifications::accessibilityGranted);
    h.dispatcher.runUntilIdle();
    EXPECT_TRUE(h.service->didConfirmPostEventAccess());
    int checks = h.poster.accessChecks;
    h.service->insertText("hello");
    h.dispatcher.advance(0.1);
    EXPECT_EQ(h.poster.posted.size(), 1u);
    EXPECT_EQ(h.poster.accessChecks, checks);

    InjectionHarness fresh;
    EXPECT_TRUE(fresh.service->canPostEvents());
    EXPECT_TRUE(fresh.service->canPostEvents());
    EXPECT_EQ(fresh.poster.accessChecks, 1);
}

// A chat box whose grey hint reads as text: pasting replaces the hint, so
// the hint is learned; the field then shows the hint again.
struct ChatBox {
    InjectionHarness& h;
    std::shared_ptr<FakeElement> box = FakeElement::text("AXTextArea", "Message #general");

    explicit ChatBox(InjectionHarness& harness) : h(harness) {
        h.workspace.frontmost = "org.example.Chat";
        h.accessibility.focused = box;
        h.poster.onKeystroke = [this] { box->setText(*h.pasteboard.string()); };
    }
    void dictate(const std::string& text) {
        h.service->insertText(h.service->adjustForSmartInsertion(text));
        h.dispatcher.advance(1);
        box->setText("Message #general");
    }
};

TEST(TextDelivery, LearnsAVanishingHintAndTreatsItAsEmptyFromThenOn) {
    InjectionHarness h;
    ChatBox chat(h);
    EXPECT_EQ(h.service->probe(), ProbeResult::context(SentencePosition::midSentence, true, false));

    chat.dictate("hello");
    EXPECT_EQ(learnedPlaceholders(h.preferences, "org.example.Chat"), std::vector<std::string>{"Message #general"});
    EXPECT_FALSE(h.service->lastProbe());
    EXPECT_EQ(h.service->probe(), ProbeResult::context(SentencePosition::sentenceStart, false, true));
    EXPECT_EQ(learnedPlaceholders(h.preferences, "org.example.Other"), std::vector<std::string>{});
}

TEST(TextDelivery, LearnsNothingWhenTheOldTextWasRealOrTheSceneChanged) {
    // Each row probes the chat box, then acts; without the rule that stops
    // it, every row would learn "Message #general" (or "Hi").
    struct Case {
        const char* name;
        const char* fieldText;
        std::function<void(InjectionHarness&, ChatBox&)> act;
    };
    auto insertAndWait = [](InjectionHarness& h) {
        h.service->insertText("hello");
        h.dispatcher.advance(1);
    };
    const Case cases[] = {
        {"old text still in the field", "Message #general",
         [&](InjectionHarness& h, ChatBox& chat) {
             h.poster.onKeystroke = [&] { chat.box->setText("Message #general " + *h.pasteboard.string()); };
             insertAndWait(h);
         }},
        {"another application came to the front", "Message #general",
         [&](InjectionHarness& h, ChatBox& chat) {
             h.poster.onKeystroke = [&] {
                 chat.box->setText(*h.pasteboard.string());
                 h.workspace.frontmost = "org.example.Mail";
             };
             insertAndWait(h);
         }},
        {"probe three seconds old", "Message #general",
         [](InjectionHarness& h, ChatBox& chat) {
             chat.box->setText("hello");
             h.dispatcher.advance(3);
             h.service->learnPlaceholder("hello");
             EXPECT_TRUE(h.service->lastProbe()) << "an old probe is kept";
         }},
        {"hint shorter than four characters", "Hi ", [&](InjectionHarness& h, ChatBox&) { insertAndWait(h); }},
    };
    for (const auto& c : cases) {
        InjectionHarness h;
        ChatBox chat(h);
        chat.box->setText(c.fieldText);
        h.service->probe();
        c.act(h, chat);
        EXPECT_FALSE(h.preferences.smartInsertionLearnedPlaceholders()) << c.name;
    }
}

TEST(TextDelivery, KeepsTenLearnedPlaceholdersPerApplicationOldestOut) {
    InjectionHarness h;
    for (int i = 1; i <= 11; ++i) storeLearnedPlaceholder(h.preferences, "org.example.Chat", "hint " + std::to_string(i));
    storeLearnedPlaceholder(h.preferences, "org.example.Chat", "hint 5");
    storeLearnedPlaceholder(h.preferences, "org.example.Mail", "Subject");

    auto chat = learnedPlaceholders(h.preferences, "org.example.Chat");
    ASSERT_EQ(chat.size(), 10u);
    EXPECT_EQ(chat.front(), "hint 2");
    EXPECT_EQ(chat.back(), "hint 11");
    EXPECT_EQ(learnedPlaceholders(h.preferences, "org.example.Mail"), std::vector<std::string>{"Subject"});

    // A stored value of another shape counts as nothing learned.
    h.store.setObject(keys::smartInsertionLearnedPlaceholders,
                      PropertyValue(PropertyDictionary{{"org.example.Chat", PropertyValue("hint")}}));
    EXPECT_TRUE(learnedPlaceholders(h.preferences, "org.example.Chat").empty());
}

}  // namespace
}  // namespace wordlark::testing
