#include "platform/qt/MutterRemoteDesktop.h"

#include "common/Log.h"
#include "platform/linux/ChordKeys.h"
#include "platform/linux/Terminals.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QCoreApplication>
#include <QDBusVariant>
#include <QEvent>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace wordlark {

namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString kPath = QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
const QString kInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString kSessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
// Milliseconds mutter may take to answer a call.
constexpr int kCallTimeoutMs = 3000;

// The names plain text goes by on the Wayland clipboard (and through
// XWayland), preferred first.
const std::array<const char*, 5> kTextTypes{"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING",
                                            "TEXT"};

// Targets of the X selection protocol that XWayland may list beside the
// content: not content.
bool isProtocolTarget(const std::string& type) {
    return type == "TARGETS" || type == "MULTIPLE" || type == "TIMESTAMP" || type == "SAVE_TARGETS" ||
           type == "DELETE" || type == "INCR";
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads `fd` to its end, within `limitSeconds`; none when the writer did not
// finish in time or the read failed.
std::optional<std::vector<std::uint8_t>> readAll(int fd, double limitSeconds) {
    std::vector<std::uint8_t> data;
    const auto start = std::chrono::steady_clock::now();
    std::array<std::uint8_t, 65536> buffer{};
    for (;;) {
        const double left = limitSeconds - secondsSince(start);
        if (left <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return data;
        data.insert(data.end(), buffer.begin(), buffer.begin() + n);
    }
}

// Writes all of `data` to `fd`, within `limitSeconds`.
bool writeAll(int fd, const std::vector<std::uint8_t>& data, double limitSeconds) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t done = 0;
    while (done < data.size()) {
        const double left = limitSeconds - secondsSince(start);
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        const int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A duplicate of the descriptor a reply carries (the reply's own closes with
// it); -1 when there is none.
int takeDescriptor(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return -1;
    const auto descriptor = reply.arguments().at(0).value<QDBusUnixFileDescriptor>();
    if (!descriptor.isValid()) return -1;
    return fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
}

// The types of an owner change: mutter sends them as a structure holding
// the list ("(as)"); a bare list is taken too.
QStringList mimeTypesOf(const QVariant& value) {
    if (value.canConvert<QStringList>() && value.userType() != qMetaTypeId<QDBusArgument>()) return value.toStringList();
    if (value.userType() != qMetaTypeId<QDBusArgument>()) return {};
    const auto argument = value.value<QDBusArgument>();
    QStringList types;
    if (argument.currentType() == QDBusArgument::StructureType) {
        argument.beginStructure();
        argument >> types;
        argument.endStructure();
    } else if (argument.currentType() == QDBusArgument::ArrayType) {
        argument >> types;
    }
    return types;
}

}  // namespace

MutterRemoteDesktop::MutterRemoteDesktop(std::function<bool()> isTerminalFocused, std::filesystem::path inputDevices)
    : isTerminalFocused_(std::move(isTerminalFocused)),
      inputDevices_(std::move(inputDevices)),
      bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("wordlark-remote-desktop"))) {
    running_ = start();
}

MutterRemoteDesktop::~MutterRemoteDesktop() {
    if (running_) {
        auto stop = QDBusMessage::createMethodCall(kService, sessionPath_, kSessionInterface, QStringLiteral("Stop"));
        bus_.call(stop, QDBus::Block, kCallTimeoutMs);
    }
    QDBusConnection::disconnectFromBus(bus_.name());
}

bool MutterRemoteDesktop::start() {
    if (!bus_.isConnected()) {
        logLine("remote desktop: no session bus");
        return false;
    }
    if (!(bus_.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        logLine("remote desktop: the session bus passes no file descriptors; the clipboard cannot be served");
    }
    auto create = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CreateSession"));
    const QDBusMessage created = bus_.call(create, QDBus::Block, kCallTimeoutMs);
    if (created.type() != QDBusMessage::ReplyMessage || created.arguments().isEmpty()) {
        logLine("remote desktop: no session could be made (", created.errorMessage().toStdString(), ")");
        return false;
    }
    sessionPath_ = created.arguments().at(0).value<QDBusObjectPath>().path();
    bus_.connect(kService, sessionPath_, kSessionInterface, QStringLiteral("SelectionOwnerChanged"), this,
                 SLOT(onSelectionOwnerChanged(QVariantMap)));
    bus_.connect(kService, sessionPath_, kSessionInterface, QStringLiteral("SelectionTransfer"), this,
                 SLOT(onSelectionTransfer(QString, uint)));
    bus_.connect(kService, sessionPath_, kSessionInterface, QStringLiteral("Closed"), this, SLOT(onClosed()));

    auto startCall = QDBusMessage::createMethodCall(kService, sessionPath_, kSessionInterface, QStringLiteral("Start"));
    const QDBusMessage started = bus_.call(startCall, QDBus::Block, kCallTimeoutMs);
    if (started.type() != QDBusMessage::ReplyMessage) {
        logLine("remote desktop: the session did not start (", started.errorMessage().toStdString(), ")");
        return false;
    }
    auto enable =
        QDBusMessage::createMethodCall(kService, sessionPath_, kSessionInterface, QStringLiteral("EnableClipboard"));
    enable << QVariantMap{};
    const QDBusMessage enabled = bus_.call(enable, QDBus::Block, kCallTimeoutMs);
    clipboardEnabled_ = enabled.type() == QDBusMessage::ReplyMessage;
    if (!clipboardEnabled_) {
        logLine("remote desktop: the clipboard is not offered (", enabled.errorMessage().toStdString(), ")");
    }
    // The primer: a compositor whose seat had no keyboard swallows the first
    // event of the new one. Shift alone types nothing.
    const bool primed = key(KEY_LEFTSHIFT, true);
    key(KEY_LEFTSHIFT, false);
    if (!primed) {
        logLine("remote desktop: the session posts no keys");
        return false;
    }
    logLine("remote desktop: session ", sessionPath_.toStdString(), " started (GNOME shows it as screen sharing)");
    return true;
}

bool MutterRemoteDesktop::key(unsigned keycode, bool pressed) {
    auto call =
        QDBusMessage::createMethodCall(kService, sessionPath_, kSessionInterface, QStringLiteral("NotifyKeyboardKeycode"));
    call << QVariant::fromValue(static_cast<uint>(keycode)) << pressed;
    return bus_.call(call, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

bool MutterRemoteDesktop::postKeyStroke(std::uint16_t keyCode, std::uint64_t flags) {
    if (!running_) return false;
    const auto chord = keyChordFor(keyCode, flags, isTerminalFocused_ && isTerminalFocused_());
    if (!chord) return false;
    // A modifier the user still holds would join the chord (Ctrl+Alt+V is
    // no paste): wait a moment for its release, then give up.
    const auto waitStart = std::chrono::steady_clock::now();
    while (keyboardHoldsModifier(inputDevices_)) {
        if (secondsSince(waitStart) >= modifierWaitSeconds) {
            logLine("a modifier key is still held; the paste keys were not posted");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Every key that went down comes up, in reverse order, even when a step
    // failed: a modifier left down would change every later keystroke.
    const bool ok = pressChord(*chord, [this](unsigned code, bool pressed) { return key(code, pressed); });
    if (!ok) logLine("remote desktop: the paste keys could not be posted");
    return ok;
}

bool MutterRemoteDesktop::isCapsLockOn() {
    if (!running_) return false;
    auto call = QDBusMessage::createMethodCall(kService, sessionPath_, QStringLiteral("org.freedesktop.DBus.Properties"),
                                               QStringLiteral("Get"));
    call << kSessionInterface << QStringLiteral("CapsLockState");
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    return reply.arguments().at(0).value<QDBusVariant>().variant().toBool();
}

std::vector<std::string> MutterRemoteDesktop::types() const {
    std::vector<std::string> result;
    if (owner_) {
        for (const auto& r : offered_) result.push_back(r.type);
        return result;
    }
    for (const auto& t : otherTypes_) {
        if (!isProtocolTarget(t)) result.push_back(t);
    }
    return result;
}

std::optional<std::vector<std::uint8_t>> MutterRemoteDesktop::readType(const std::string& type,
                                                                        double limitSeconds) const {
    if (owner_) {
        for (const auto& r : offered_) {
            if (r.type == type) return r.data;
        }
        return std::nullopt;
    }
    if (!running_ || !clipboardEnabled_) return std::nullopt;
    auto call = QDBusMessage::createMethodCall(kService, sessionPath_, kSessionInterface, QStringLiteral("SelectionRead"));
    call << QString::fromStdString(type);
    const int fd = takeDescriptor(bus_.call(call, QDBus::Block, kCallTimeoutMs));
    if (fd < 0) return std::nullopt;
    auto data = readAll(fd, limitSeconds);
    close(fd);
    return data;
}

std::optional<std::vector<PasteboardItem>> MutterRemoteDesktop::readOwnerItems() const {
    const auto offered = types();
    if (offered.empty()) return std::vector<PasteboardItem>{};
    PasteboardItem item;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& type : offered) {
        // Past the overall limit the content cannot be read whole (its
        // owner is slow or stuck): none of it is kept. A type the owner
        // refuses or leaves unanswered within its own limit is left out.
        const double left = allReadsLimitSeconds - secondsSince(start);
        if (left <= 0) return std::nullopt;
        if (auto data = readType(type, std::min(left, readLimitSeconds))) {
            item.representations.push_back({type, std::move(*data)});
        }
    }
    // Offered but unreadable: the content cannot be kept.
    if (item.representations.empty()) return std::nullopt;
    return std::vector<PasteboardItem>{std::move(item)};
}

std::vector<PasteboardItem> MutterRemoteDesktop::items() const {
    return readOwnerItems().value_or(std::vector<PasteboardItem>{});
}

void MutterRemoteDesktop::readItems(ItemsCompletion completion) { completion(readOwnerItems()); }

std::optional<std::string> MutterRemoteDesktop::string() const {
    if (owner_ && offeredText_) return offeredText_;
    const auto offered = types();
    for (const char* textType : kTextTypes) {
        for (const auto& type : offered) {
            if (type != textType) continue;
            if (auto data = readType(type)) return std::string(data->begin(), data->end());
        }
    }
    return std::nullopt;
}

void MutterRemoteDesktop::deliverPendingSignals() {
    // Mutter answers in order: once its answer to a ping is in, every signal
    // it sent before has reached the connection and waits for this object.
    auto ping = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Peer"),
                                               QStringLiteral("Ping"));
    bus_.call(ping, QDBus::Block, kCallTimeoutMs);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

bool MutterRemoteDesktop::takeSelection(std::vector<PasteboardRepresentation> content) {
    if (!running_ || !clipboardEnabled_) return false;
    // Owner changes from before this one are taken in first, so that none
    // taken in later can be mistaken for a newer owner.
    deliverPendingSignals();
    QStringList mimeTypes;
    for (const auto& r : content) mimeTypes << QString::fromStdString(r.type);
    auto call = QDBusMessage::createMethodCall(kService, sessionPath_, kSessionInterface, QStringLiteral("SetSelection"));
    call << QVariantMap{{QStringLiteral("mime-types"), mimeTypes}};
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        logLine("remote desktop: the clipboard could not be taken (", reply.errorMessage().toStdString(), ")");
        return false;
    }
    owner_ = true;
    offered_ = std::move(content);
    ++changeCount_;
    // What mutter reports from here on is newer: another owner that came
    // right after us shows as ours being gone.
    deliverPendingSignals();
    return owner_;
}

void MutterRemoteDesktop::setString(const std::string& text) {
    std::vector<PasteboardRepresentation> content;
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    for (const char* type : kTextTypes) content.push_back({type, bytes});
    offeredText_.reset();
    if (takeSelection(std::move(content))) offeredText_ = text;
}

bool MutterRemoteDesktop::holdsString(const std::string& text) const {
    return running_ && owner_ && offeredText_ && *offeredText_ == text;
}

void MutterRemoteDesktop::writeItems(const std::vector<PasteboardItem>& items) {
    // One item holding every type; the first item's data wins where two
    // carry the same type.
    std::vector<PasteboardRepresentation> content;
    for (const auto& item : items) {
        for (const auto& r : item.representations) {
            bool known = false;
            for (const auto& c : content) known = known || c.type == r.type;
            if (!known) content.push_back(r);
        }
    }
    offeredText_.reset();
    // Nothing to offer (the clipboard was empty): what is there stays.
    if (!content.empty()) takeSelection(std::move(content));
}

bool MutterRemoteDesktop::watchReads(std::function<void()> onRead) {
    onRead_ = std::move(onRead);
    return running_ && clipboardEnabled_;
}

void MutterRemoteDesktop::onSelectionOwnerChanged(const QVariantMap& options) {
    if (options.value(QStringLiteral("session-is-owner")).toBool()) return;  // our own SetSelection
    owner_ = false;
    offered_.clear();
    offeredText_.reset();
    otherTypes_.clear();
    for (const auto& type : mimeTypesOf(options.value(QStringLiteral("mime-types")))) {
        const std::string name = type.toStdString();
        if (std::find(otherTypes_.begin(), otherTypes_.end(), name) == otherTypes_.end()) otherTypes_.push_back(name);
    }
    ++changeCount_;
}

void MutterRemoteDesktop::onSelectionTransfer(const QString& mimeType, uint serial) {
    const std::string type = mimeType.toStdString();
    const std::vector<std::uint8_t>* data = nullptr;
    if (owner_) {
        for (const auto& r : offered_) {
            if (r.type == type) data = &r.data;
        }
    }
    bool served = false;
    if (data) {
        auto call =
            QDBusMessage::createMethodCall(kService, sessionPath_, kSessionInterface, QStringLiteral("SelectionWrite"));
        call << serial;
        const int fd = takeDescriptor(bus_.call(call, QDBus::Block, kCallTimeoutMs));
        if (fd >= 0) {
            served = writeAll(fd, *data, 1.0);
            close(fd);
        }
    }
    auto done =
        QDBusMessage::createMethodCall(kService, sessionPath_, kSessionInterface, QStringLiteral("SelectionWriteDone"));
    done << serial << served;
    bus_.call(done, QDBus::Block, kCallTimeoutMs);
    if (!served) {
        logLine("remote desktop: a read of the clipboard (", type, ") was not served");
        return;
    }
    if (offeredText_ && onRead_) {
        auto onRead = onRead_;  // the call may replace the watch
        onRead();
    }
}

void MutterRemoteDesktop::onClosed() {
    logLine("remote desktop: mutter closed the session; paste keys and the clipboard are off");
    running_ = false;
    clipboardEnabled_ = false;
    owner_ = false;
    offered_.clear();
    offeredText_.reset();
}

}  // namespace wordlark
