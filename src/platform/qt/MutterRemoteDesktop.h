#pragma once
// Paste keys and the clipboard under GNOME on Wayland, through mutter's
// remote desktop interface (org.gnome.Mutter.RemoteDesktop) on the session
// bus: no privileges, no window and no keyboard focus needed.
//
// One remote desktop session lives as long as this object, on a D-Bus
// connection of its own: mutter ends a session when the connection that made
// it closes, so the connection is kept for the whole run. Right after the
// session starts one Shift tap is posted: a compositor without a keyboard of
// its own (headless) swallows the first key event of a new virtual one.
// While the session exists GNOME Shell shows its screen-sharing indicator.
//
// Keys: the paste chord goes as kernel key codes (NotifyKeyboardKeycode),
// which mutter maps through the session's keymap: Ctrl+V, or Ctrl+Shift+V
// when a terminal has focus. Every modifier pressed is released, in reverse
// order, whatever fails on the way. While the user still holds a modifier
// (seen on the keyboards under /dev/input where they can be read) the chord
// would combine with it: the poster waits up to modifierWaitSeconds, then
// makes no paste and answers false.
//
// Clipboard: the session takes the clipboard (EnableClipboard, then
// SetSelection with the types offered) and serves each read another
// application makes (SelectionTransfer → SelectionWrite, the data,
// SelectionWriteDone); a served read of our text is what watchReads()
// reports. Another owner's content is read through SelectionRead, type by
// type (the types from SelectionOwnerChanged), each read bounded in time.
// The clipboard reads as one item holding every type (the types in the
// owner's order, each once). After a restore this process owns the user's
// earlier content and serves it until it ends (mutter's own clipboard keeper
// then holds its text). Writing no items leaves the clipboard as it is: the
// session cannot give the clipboard up without taking it again. clearContents()
// does nothing by itself; the write that follows replaces the content.
// holdsString() answers from the ownership mutter confirmed: the session owns
// the clipboard (SetSelection succeeded, and no other owner was reported up to
// a round trip after it) with that text.
//
// Thread safety: main queue only (needs a QCoreApplication). Calls block on
// mutter's answers (milliseconds) and on another owner's data (bounded).

#include "platform/EventPoster.h"
#include "platform/Pasteboard.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wordlark {

class MutterRemoteDesktop final : public QObject, public Pasteboard, public EventPoster {
    Q_OBJECT
public:
    // `isTerminalFocused` picks the terminal's paste chord;
    // `inputDevices`: where held modifiers are looked for.
    explicit MutterRemoteDesktop(std::function<bool()> isTerminalFocused,
                                 std::filesystem::path inputDevices = "/dev/input");
    ~MutterRemoteDesktop() override;

    // Whether the session runs (made, started, not closed by mutter).
    bool isRunning() const { return running_; }

    // EventPoster
    bool hasPostAccess() override { return running_; }
    bool requestPostAccess() override { return running_; }
    bool postKeyStroke(std::uint16_t keyCode, std::uint64_t flags) override;
    bool isCapsLockOn() override;

    // Pasteboard
    std::int64_t changeCount() const override { return changeCount_; }
    std::vector<std::string> types() const override;
    std::vector<PasteboardItem> items() const override;
    std::optional<std::string> string() const override;
    void readItems(ItemsCompletion completion) override;
    void clearContents() override {}
    void setString(const std::string& text) override;
    bool holdsString(const std::string& text) const override;
    void writeItems(const std::vector<PasteboardItem>& items) override;
    bool watchReads(std::function<void()> onRead) override;

    // The longest wait for the user to let go of a modifier before a paste.
    static constexpr double modifierWaitSeconds = 0.6;
    // Seconds one type of another owner's content may take to arrive, and
    // all of its types together.
    static constexpr double readLimitSeconds = 0.5;
    static constexpr double allReadsLimitSeconds = 1.0;

private slots:
    void onSelectionOwnerChanged(const QVariantMap& options);
    void onSelectionTransfer(const QString& mimeType, uint serial);
    void onClosed();

private:
    bool start();
    bool key(unsigned keycode, bool pressed);
    bool takeSelection(std::vector<PasteboardRepresentation> content);
    // Takes in the signals mutter sent before now (owner changes, reads of
    // our content), in their order.
    void deliverPendingSignals();
    std::optional<std::vector<std::uint8_t>> readType(const std::string& type,
                                                      double limitSeconds = readLimitSeconds) const;
    std::optional<std::vector<PasteboardItem>> readOwnerItems() const;

    std::function<bool()> isTerminalFocused_;
    std::filesystem::path inputDevices_;
    QDBusConnection bus_;
    QString sessionPath_;
    bool running_ = false;
    bool clipboardEnabled_ = false;

    std::int64_t changeCount_ = 0;
    // What this session offers while it owns the clipboard.
    bool owner_ = false;
    std::vector<PasteboardRepresentation> offered_;
    std::optional<std::string> offeredText_;  // set by setString
    // The types another owner offers (from its last SelectionOwnerChanged).
    std::vector<std::string> otherTypes_;
    std::function<void()> onRead_;
};

}  // namespace wordlark
