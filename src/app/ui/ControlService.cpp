#include "app/ui/ControlService.h"

#include "common/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace wordlark {

InstanceClaim claimInstance(QDBusConnection bus) {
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
    bus.call(activate, QDBus::BlockWithGui, 5000);
    return InstanceClaim::handedOver;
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

void ControlService::Start() { answer(hooks_.start()); }
void ControlService::Stop() { answer(hooks_.stop()); }
void ControlService::Toggle() { answer(hooks_.toggle()); }
void ControlService::Cancel() { answer(hooks_.cancel()); }
QString ControlService::Status() { return QString::fromStdString(hooks_.status()); }

void ControlService::Activate() {
    logLine("another start of Wordlark handed over to this one");
    if (hooks_.activate) hooks_.activate();
}

}  // namespace wordlark
