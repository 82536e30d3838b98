#pragma once
// The control interface on the session bus (QtDBus), under the
// application's id:
//   bus name    org.wordlark.Wordlark (the application's id)
//   object      /org/wordlark/Wordlark
//   interface   org.wordlark.Wordlark.Dictation
//     Start(), Stop(), Toggle(), Cancel()   answer at once; the dictation
//                      follows on the main queue as after a key press
//     Status() -> s    "idle", "listening" or "transcribing"
//     Activate()       a second start of the program hands over with this
// A command that cannot act yet answers the error
// org.wordlark.Wordlark.Error.NotReady with a sentence saying why.
//
// Holding the bus name is what makes this the one running instance:
// claimInstance() takes it, or tells the holder to show itself.
//
// Threading: main thread only (needs the QCoreApplication).

#include "app/ControlInterface.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace wordlark {

enum class InstanceClaim {
    claimed,      // this process holds the name now
    handedOver,   // another instance holds it and was asked to show itself
    noBus,        // no session bus: runs without the control interface
};

// Takes the application's bus name on `bus`; when another process holds it,
// calls its Activate() instead.
InstanceClaim claimInstance(QDBusConnection bus);

class ControlService final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.wordlark.Wordlark.Dictation")

public:
    struct Hooks {
        std::function<ControlInterface::Outcome()> start, stop, toggle, cancel;
        std::function<std::string()> status;
        std::function<void()> activate;
    };

    explicit ControlService(Hooks hooks, QObject* parent = nullptr);
    // Exports the object on `bus` at the control path; false when that fails.
    bool exportOn(QDBusConnection bus);

public slots:
    void Start();
    void Stop();
    void Toggle();
    void Cancel();
    QString Status();
    void Activate();

private:
    void answer(ControlInterface::Outcome outcome);

    Hooks hooks_;
};

}  // namespace wordlark
