#pragma once
// The control interface on the session bus (QtDBus), under the
// application's id:
//   bus name    org.wordlark.Wordlark (the application's id)
//   object      /org/wordlark/Wordlark
//   interface   org.wordlark.Wordlark.Dictation
//     Start(), Stop(), Toggle(), Cancel()   answer at once; the dictation
//                      follows on the main queue as after a key press
//     StartBefore(t), StopBefore(t), ToggleBefore(t), CancelBefore(t)
//                      the same, unless the call is served after the
//                      deadline given (controlClockMicroseconds()): then it
//                      does nothing and answers ...Error.TooLate. A caller
//                      that waits a limited time (wordlarkctl) passes the
//                      end of its wait, so that a call still queued in a
//                      busy Wordlark cannot act after the caller has
//                      reported a failure.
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
    claimed,       // this process holds the name now
    handedOver,    // another instance holds it and showed itself
    notAnswering,  // another instance holds it but did not answer in time
    noBus,         // no session bus: runs without the control interface
};

// Takes the application's bus name on `bus`; when another process holds it,
// calls its Activate() instead and waits up to `timeoutMs` for its answer.
InstanceClaim claimInstance(QDBusConnection bus, int timeoutMs = 5000);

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
    void StartBefore(qulonglong deadline);
    void StopBefore(qulonglong deadline);
    void ToggleBefore(qulonglong deadline);
    void CancelBefore(qulonglong deadline);
    QString Status();
    void Activate();

private:
    void answer(ControlInterface::Outcome outcome);
    // Runs `command` unless `deadline` has passed.
    void answerBefore(qulonglong deadline, const char* name,
                      const std::function<ControlInterface::Outcome()>& command);

    Hooks hooks_;
};

}  // namespace wordlark
