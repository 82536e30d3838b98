#include "presentation/ui/WindowPresentation.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace wordlark {

void presentCentred(QWidget* window) {
    window->adjustSize();
    if (auto* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window->sizeHint());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace wordlark
