#include "app/ui/EscapeKeyFilter.h"

#include "platform/EventTap.h"

#include <QKeyEvent>

#include <utility>

namespace wordlark {

EscapeKeyFilter::EscapeKeyFilter(std::function<bool(std::uint16_t)> handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {}

bool EscapeKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && !key->isAutoRepeat() && handler_(keycodes::escape)) return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace wordlark
