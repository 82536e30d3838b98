#include "text/TextInjectionService.h"

#include "common/Log.h"
#include "text/SmartInsertionText.h"

#include <algorithm>

namespace wordlark {

namespace {
constexpr double kPasteKeystrokeDelay = 0.1;
constexpr double kPlaceholderLearningDelay = 0.9;
}  // namespace

TextInjectionService::TextInjectionService(Dependencies dependencies)
    : deps_(std::move(dependencies)), debugLog_(deps_.preferences, deps_.logsDirectory) {
    accessibilityObserver_ = deps_.notificationCenter.addObserver(
        notifications::accessibilityGranted, &deps_.dispatcher.mainQueue(),
        lifetime_.guard([this](const Notification&) { didConfirmPostEventAccess_ = true; }));
}

TextInjectionService::~TextInjectionService() {
    deps_.notificationCenter.removeObserver(accessibilityObserver_);
    if (pendingRestore_) deps_.pasteboard.watchReads({});
}

std::string TextInjectionService::adjustForSmartInsertion(const std::string& text) {
    if (!deps_.preferences.smartInsertion() || text.empty()) return text;
    ProbeResult result = probe();
    switch (result.kind) {
    case ProbeResult::Kind::unreadableTextField: return fitToUnreadableField(text);
    case ProbeResult::Kind::unavailable: return text;
    case ProbeResult::Kind::context: break;
    }
    std::string adjusted = fitToContext(text, result, deps_.eventPoster.isCapsLockOn());
    log("adjust: " + debugForm(text) + " -> " + debugForm(adjusted));
    return adjusted;
}

bool TextInjectionService::canPostEvents() {
    if (didConfirmPostEventAccess_) return true;
    // One test covers both ways the platform can allow posting: the XTest
    // extension on X11, a writable /dev/uinput elsewhere.
    if (!deps_.eventPoster.hasPostAccess()) return false;
    didConfirmPostEventAccess_ = true;
    return true;
}

void TextInjectionService::insertText(const std::string& text) {
    if (!canPostEvents()) {
        dropPendingRestore();
        if (putOnPasteboard(text)) tellAccessibilityMissing();
        return;
    }
    pasteWithPreservation(text);
    deps_.dispatcher.mainQueue().asyncAfter(kPlaceholderLearningDelay,
                                            lifetime_.guard([this, text] { learnPlaceholder(text); }));
}

bool TextInjectionService::putOnPasteboard(const std::string& text) {
    deps_.pasteboard.clearContents();
    deps_.pasteboard.setString(text);
    if (deps_.pasteboard.holdsString(text)) return true;
    logLine("the desktop did not let Wordlark put the text on the clipboard; nothing was pasted or copied");
    deps_.dispatcher.mainQueue().async(lifetime_.guard([this] {
        if (onClipboardRefused) onClipboardRefused();
    }));
    return false;
}

void TextInjectionService::tellAccessibilityMissing() {
    deps_.dispatcher.mainQueue().async(lifetime_.guard([this] {
        if (onAccessibilityMissing) onAccessibilityMissing();
    }));
}

void TextInjectionService::pasteWithPreservation(const std::string& text) {
    Pasteboard& pasteboard = deps_.pasteboard;
    if (pendingRestore_ && pasteboard.changeCount() == pendingRestore_->ourChangeCount) {
        // The previous dictation's text is still there, waiting for its
        // restore: what the user had before that one is what comes back.
        // (replacePasteboard takes them from the pending restore.)
        replacePasteboard(text, std::vector<PasteboardItem>{});
        return;
    }
    // The first of the answer and the deadline wins; the other does nothing.
    struct Read {
        std::string text;
        bool done = false;
        std::shared_ptr<dispatch::WorkItem> deadline;
    };
    auto read = std::make_shared<Read>();
    read->text = text;
    read->deadline = deps_.dispatcher.mainQueue().asyncAfter(clipboardReadTimeout, lifetime_.guard([this, read] {
        if (read->done) return;
        read->done = true;
        logLine("the clipboard's owner did not answer within ", clipboardReadTimeout,
                " s; its content cannot be kept, the dictation stays on the clipboard");
        replacePasteboard(read->text, std::nullopt);
    }));
    pasteboard.readItems(lifetime_.guard([this, read](std::optional<std::vector<PasteboardItem>> items) {
        if (read->done) return;
        read->done = true;
        read->deadline->cancel();
        if (!items) logLine("the clipboard could not be read; its content cannot be kept");
        replacePasteboard(read->text, std::move(items));
    }));
}

void TextInjectionService::replacePasteboard(const std::string& text, std::optional<std::vector<PasteboardItem>> read) {
    Pasteboard& pasteboard = deps_.pasteboard;
    bool remote = false;
    std::vector<PasteboardItem> saved;
    if (pendingRestore_ && pasteboard.changeCount() == pendingRestore_->ourChangeCount) {
        // Another dictation's text went on while this one's read ran.
        saved = std::move(pendingRestore_->saved);
    } else if (read) {
        for (auto& item : *read) {
            for (const auto& r : item.representations) remote = remote || r.type == kRemoteClipboardType;
            if (!item.representations.empty()) saved.push_back(std::move(item));
        }
    }
    // Content from another device, or none that could be read, is not
    // restored: the text stays.
    const bool restore = read && !remote;
    dropPendingRestore();

    // Refused: the user's content is still there, and a keystroke would
    // paste that instead of the text.
    if (!putOnPasteboard(text)) return;
    if (restore) pendingRestore_ = PendingRestore{std::move(saved), pasteboard.changeCount(), nullptr, false};

    deps_.dispatcher.mainQueue().asyncAfter(kPasteKeystrokeDelay, lifetime_.guard([this] { pasteNow(); }));
}

void TextInjectionService::pasteNow() {
    // A read from now on is the target fetching the paste (a clipboard
    // manager reads right when the content changes, before the keystroke).
    // The watch starts before the keystroke: where posting it takes a while
    // (a helper program), the target may fetch the text before that ends.
    bool observed = false;
    if (pendingRestore_) {
        observed = deps_.pasteboard.watchReads(lifetime_.guard([this] {
            if (!pendingRestore_ || pendingRestore_->served) return;
            pendingRestore_->served = true;
            restoreAfter(restoreDelayAfterRead);
        }));
    }
    afterPasteKeystroke(postPasteKeystroke(), observed);
}

void TextInjectionService::afterPasteKeystroke(bool posted, bool observed) {
    if (!posted) {
        // Nothing was pasted: the text stays on the pasteboard for the user
        // to paste, and the user is told so.
        dropPendingRestore();
        tellAccessibilityMissing();
        return;
    }
    if (!pendingRestore_) return;  // remote content: the text stays
    pendingRestore_->watched = observed;
    if (!pendingRestore_->served) restoreAfter(observed ? pasteServedTimeout : restoreDelayAfterKeystroke);
}

void TextInjectionService::restoreAfter(double seconds) {
    if (!pendingRestore_) return;
    if (pendingRestore_->deadline) pendingRestore_->deadline->cancel();
    pendingRestore_->deadline =
        deps_.dispatcher.mainQueue().asyncAfter(seconds, lifetime_.guard([this] { restorePasteboard(); }));
}

void TextInjectionService::restorePasteboard() {
    if (!pendingRestore_) return;
    PendingRestore restore = std::move(*pendingRestore_);
    dropPendingRestore();
    if (deps_.pasteboard.changeCount() != restore.ourChangeCount) {
        logLine("clipboard changed since the paste; keeping its new content");
        return;
    }
    if (restore.watched && !restore.served) {
        // No application fetched the text: the keystroke reached nothing
        // that pastes (a modifier still held, a window that ignores it).
        // Restoring now would lose the text, so it stays for the user.
        logLine("the paste was not fetched; the text stays on the clipboard");
        tellAccessibilityMissing();
        return;
    }
    deps_.pasteboard.clearContents();
    deps_.pasteboard.writeItems(restore.saved);
}

void TextInjectionService::dropPendingRestore() {
    if (!pendingRestore_) return;
    if (pendingRestore_->deadline) pendingRestore_->deadline->cancel();
    pendingRestore_.reset();
    deps_.pasteboard.watchReads({});
}

bool TextInjectionService::postPasteKeystroke() {
    if (deps_.eventPoster.postKeyStroke(kVirtualKeyV, kEventFlagCommand)) return true;
    logLine("paste keystroke could not be posted; the text stays on the clipboard");
    return false;
}

}  // namespace wordlark
