#include "platform/qt/QtMainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace wordlark {

QtMainQueue::QtMainQueue() : context_(new QObject) {
    context_->moveToThread(QCoreApplication::instance()->thread());
}

QtMainQueue::~QtMainQueue() {
    if (QThread::currentThread() != context_->thread()) {
        context_->deleteLater();
        return;
    }
    // Work still pending is dropped here, while the application object
    // stands: left for it to destroy in its own clean-up, a task whose
    // captures post an event as they go (a deleteLater) would deadlock it.
    QCoreApplication::removePostedEvents(context_);
    delete context_;  // with its pending timers
}

void QtMainQueue::async(dispatch::Task task) {
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

std::shared_ptr<dispatch::WorkItem> QtMainQueue::asyncAfter(double seconds, dispatch::Task task) {
    auto item = std::make_shared<dispatch::WorkItem>();
    int ms = seconds > 0 ? static_cast<int>(std::ceil(seconds * 1000.0)) : 0;
    // The timer must be started on the main thread; hop there first.
    QMetaObject::invokeMethod(
        context_,
        [context = context_, ms, item, task = std::move(task)]() mutable {
            QTimer::singleShot(ms, Qt::PreciseTimer, context, [item, task = std::move(task)] {
                if (!item->isCancelled()) task();
            });
        },
        Qt::QueuedConnection);
    return item;
}

}  // namespace wordlark
