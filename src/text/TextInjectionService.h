#pragma once
// Delivers a dictation into the application that has keyboard focus: fits
// it to the text around the cursor (smart insertion), puts it on the
// pasteboard, posts the paste keystroke, and puts the user's previous
// pasteboard contents back.
//
// Timeline of insertText(): the user's pasteboard contents read (without
// holding up the main queue where the pasteboard can), the pasteboard
// replaced once they are in, at the latest clipboardReadTimeout later, the
// paste keystroke 0.1 s after that, placeholder learning 0.9 s after
// insertText(), each step on the main queue. Contents whose owner does not
// answer within clipboardReadTimeout cannot be kept: the text is pasted
// all the same and then stays on the pasteboard (one log line). The
// previous contents come back once the target has been served the text:
// where the pasteboard reports reads, shortly after the first read from the
// moment the keystroke is posted (at the latest 3 s after it; a paste nobody
// fetched leaves the text on the pasteboard and the user is told); elsewhere 0.2 s after
// the keystroke. They come back only while the pasteboard still holds our
// text: content copied in the meantime stays. When the keystroke cannot be
// posted, the text stays on the pasteboard and the user is told, as when
// posting is not allowed. Before anything is pasted or said to be on the
// pasteboard, the pasteboard is read back: where the desktop did not let
// the text on, nothing is pasted (the keystroke would paste the user's own
// content), nothing is restored, and onClipboardRefused says so. Pending
// steps hold the service weakly and do nothing once it is gone.
//
// Thread safety: main queue only, including construction and destruction.

#include "dispatch/Lifetime.h"
#include "dispatch/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "platform/AccessibilityReader.h"
#include "platform/EventPoster.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"
#include "preferences/Preferences.h"
#include "text/SmartInsertion.h"
#include "text/SmartInsertionLog.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace wordlark {

// Marks pasteboard content that arrived from another device; it is left on
// the pasteboard and never saved or restored.
inline constexpr const char* kRemoteClipboardType = "com.apple.is-remote-clipboard";

class TextInjectionService {
public:
    struct Dependencies {
        dispatch::Dispatcher& dispatcher;
        NotificationCenter& notificationCenter;
        Preferences& preferences;
        AccessibilityReader& accessibility;
        Workspace& workspace;
        Pasteboard& pasteboard;
        EventPoster& eventPoster;
        std::filesystem::path logsDirectory;  // where smart-insertion.log goes
    };

    // The last successful probe, kept for placeholder learning.
    struct LastProbe {
        std::optional<std::string> bundleID;
        std::string textBefore;  // untrimmed
        double at = 0;           // dispatcher clock, seconds
    };

    explicit TextInjectionService(Dependencies dependencies);
    ~TextInjectionService();
    TextInjectionService(const TextInjectionService&) = delete;
    TextInjectionService& operator=(const TextInjectionService&) = delete;

    // Called on the main queue when text could not be inserted for lack of
    // permission to post events (the text is left on the pasteboard).
    std::function<void()> onAccessibilityMissing;
    // Called on the main queue when the desktop did not let the text on the
    // pasteboard: it was neither pasted nor copied.
    std::function<void()> onClipboardRefused;

    // Runs the probe and fits `text` to its result; unchanged when the
    // smartInsertion preference holds false or the text is empty.
    std::string adjustForSmartInsertion(const std::string& text);

    // Delivers `text` (an empty one too) into the focused application, or
    // leaves it on the pasteboard when events cannot be posted.
    void insertText(const std::string& text);

    // Whether keyboard events may be posted. Once proven (or announced by
    // "wordlarkAccessibilityGranted") it stays true for the run.
    bool canPostEvents();
    bool didConfirmPostEventAccess() const { return didConfirmPostEventAccess_; }

    // Reads the focused field around the cursor; see TextInjectionProbe.cpp.
    ProbeResult probe();
    // Learns the text read before the cursor as the application's
    // placeholder when it vanished as the inserted text arrived.
    void learnPlaceholder(const std::string& insertedText);

    const std::optional<LastProbe>& lastProbe() const { return lastProbe_; }

    // Seconds: the restore after a keystroke when reads cannot be observed;
    // the wait for a read before restoring anyway; the pause after a read,
    // for a target that fetches more than one format.
    static constexpr double restoreDelayAfterKeystroke = 0.2;
    static constexpr double pasteServedTimeout = 3.0;
    static constexpr double restoreDelayAfterRead = 0.05;
    // Seconds the user's pasteboard contents may take to arrive.
    static constexpr double clipboardReadTimeout = 1.0;

private:
    // The user's contents while our text is on the pasteboard.
    struct PendingRestore {
        std::vector<PasteboardItem> saved;
        std::int64_t ourChangeCount = 0;  // the pasteboard's count right after our text went on
        std::shared_ptr<dispatch::WorkItem> deadline;
        bool served = false;   // the target has read the text
        bool watched = false;  // reads are reported, so an unread paste can be told
    };

    void pasteWithPreservation(const std::string& text);
    // Puts `text` on the pasteboard, keeping `read` (the user's contents, or
    // none when they could not be read) for the restore.
    void replacePasteboard(const std::string& text, std::optional<std::vector<PasteboardItem>> read);
    void pasteNow();
    void afterPasteKeystroke(bool posted, bool observed);
    void restoreAfter(double seconds);
    void restorePasteboard();
    void dropPendingRestore();
    bool postPasteKeystroke();
    void tellAccessibilityMissing();
    // Puts `text` on the pasteboard; false (and the user told) when the
    // desktop did not let it on.
    bool putOnPasteboard(const std::string& text);
    void log(std::string_view message) const { debugLog_.write(message); }

    Dependencies deps_;
    SmartInsertionLog debugLog_;
    std::optional<LastProbe> lastProbe_;
    std::optional<PendingRestore> pendingRestore_;
    bool didConfirmPostEventAccess_ = false;
    NotificationCenter::TokenPtr accessibilityObserver_;
    dispatch::Lifetime lifetime_;  // last: closures stop before members go
};

}  // namespace wordlark
