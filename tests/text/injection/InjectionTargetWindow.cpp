// A small window for the delivery system test: a line edit holding
// "Hello world." with the cursor at the end. It owns the clipboard at start
// (plain text and a private type), prints "ready" once the line edit has
// keyboard focus in the active window, and prints "text: <content>" on
// every change. A line "reset" on its standard input puts the first text
// back; "slow paste <ms>" makes the next paste keys fetch the clipboard
// that much later (a target too busy to paste at once) and prints "slow";
// it quits when its standard input closes.

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <utility>
#include <unistd.h>

namespace {

// Hands the paste keys to `intercept`, which answers whether it took them.
class PasteKeyFilter final : public QObject {
public:
    explicit PasteKeyFilter(std::function<bool()> intercept) : intercept_(std::move(intercept)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
            return intercept_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> intercept_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("wordlark-injection-target");

    // A Wayland compositor takes a selection only from a client that has
    // had input: there the test sets the clipboard itself (wl-copy).
    if (QGuiApplication::platformName() != "wayland") {
        auto* clip = new QMimeData;
        clip->setText("kept on the clipboard");
        clip->setData("application/x-wordlark-test", QByteArray("\x01\x02\x00\xff", 4));
        QApplication::clipboard()->setMimeData(clip);
    }

    QLineEdit edit;
    edit.setWindowTitle("Wordlark injection target");
    edit.resize(400, 40);
    edit.setText("Hello world.");
    edit.show();
    edit.raise();
    edit.activateWindow();
    edit.setFocus();
    edit.setCursorPosition(static_cast<int>(edit.text().size()));

    QObject::connect(&edit, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("text: %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });

    // The paste keys, when a slow paste is asked for: the clipboard is read
    // (and pasted) only after the delay.
    int pasteDelay = 0;
    PasteKeyFilter slowPaste([&] {
        if (pasteDelay == 0) return false;
        QTimer::singleShot(std::exchange(pasteDelay, 0), &edit, [&edit] { edit.paste(); });
        return true;
    });
    edit.installEventFilter(&slowPaste);

    bool announced = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (announced) return;
        if (!edit.isActiveWindow()) edit.activateWindow();
        if (edit.isActiveWindow() && edit.hasFocus()) {
            announced = true;
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    poll.start(50);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        QByteArray line(buffer, static_cast<int>(n));
        if (line.contains("reset")) {
            edit.setText("Hello world.");
            edit.setCursorPosition(static_cast<int>(edit.text().size()));
        } else if (line.startsWith("slow paste ")) {
            pasteDelay = line.mid(11).trimmed().toInt();
            std::printf("slow\n");
            std::fflush(stdout);
        }
    });
    return app.exec();
}
