#include "app/ui/ControlService.h"

#include "common/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace wordlark {

InstanceClaim claimInstance(QDBusConnection bus, int timeoutMs) {
    if (!bus.isConnected() || !bus.interface()) return InstanceClaim::noBus;
    const QString name = QString::fromStdString(controlBusName());
    QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        logLine("the control interface's bus name could not be taken (", reply.error().message().toStdString(), ")");
        return InstanceClaim::noBus;
    }
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered) return InstanceClaim::claimed;
    auto activate = QDBusMessage::createMethodCall(name, QString::fromStdString(controlObjectPath()),
                                                   kControlInterfaceName, "Activate");
    activate.setAutoStartService(false);
    // Events keep flowing while it answers (it may be served by this very
    // thread in a test).
    const QDBusMessage answer = bus.call(activate, QDBus::BlockWithGui, timeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage) return InstanceClaim::handedOver;
    logLine("the running Wordlark did not answer (", answer.errorName().toStdString(), ": ",
            answer.errorMessage().toStdString(), ")");
    return InstanceClaim::notAnswering;
}

ControlService::ControlService(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {}

bool ControlService::exportOn(QDBusConnection bus) {
    return bus.registerObject(QString::fromStdString(controlObjectPath()), this, QDBusConnection::ExportAllSlots);
}

void ControlService::answer(ControlInterface::Outcome outcome) {
    if (outcome != ControlInterface::Outcome::notListening || !calledFromDBus()) return;
    sendErrorReply(kControlNotReadyError,
                   "Wordlark is not listening for the push-to-talk key yet: finish its setup first.");
}

void ControlService::answerBefore(qulonglong deadline, const char* name,
                                  const std::function<ControlInterface::Outcome()>& command) {
    if (controlClockMicroseconds() > deadline) {
        const auto lateMs = (controlClockMicroseconds() - deadline) / 1000u;
        logLine("the dictation command ", name, " came ", lateMs, " ms after its caller stopped waiting; ignored");
        if (calledFromDBus()) {
            sendErrorReply(kControlTooLateError, "The command arrived after its caller had stopped waiting.");
        }
        return;
    }
    answer(command());
}

void ControlService::Start() { answer(hooks_.start()); }
void ControlService::StartBefore(qulonglong deadline) { answerBefore(deadline, "start", hooks_.start); }
void ControlService::StopBefore(qulonglong deadline) { answerBefore(deadline, "stop", hooks_.stop); }
void ControlService::ToggleBefore(qulonglong deadline) { answerBefore(deadline, "toggle", hooks_.toggle); }
void ControlService::CancelBefore(qulonglong deadline) { answerBefore(deadline, "cancel", hooks_.cancel); }
void ControlService::Stop() { answer(hooks_.stop()); }
void ControlService::Toggle() { answer(hooks_.toggle()); }
void ControlService::Cancel() { answer(hooks_.cancel()); }
QString ControlService::Status() { return QString::fromStdString(hooks_.status()); }

void ControlService::Activate() {
    logLine("another start of Wordlark handed over to this one");
    if (hooks_.activate) hooks_.activate();
}

}  // namespace wordlark
