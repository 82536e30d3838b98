/*
 * Hosts the three wizard pages in one fixed-size window and turns Qt's show and close events into
 * the view model's appear() and disappear(). Page changes travel one way: the view model publishes
 * a page and showPage() selects the matching widget. The factory hands the window out as a shared
 * pointer whose deleter posts a deferred delete, and two free functions raise open wizard windows
 * and pass on the application's quit.
 */
#include "onboarding/ui/QtSetupWizardWindow.h"

#include "onboarding/SetupWizardTexts.h"
#include "onboarding/ui/WizardWidgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QScreen>
#include <QStackedLayout>

namespace wordlark {

QtSetupWizardWindow::QtSetupWizardWindow(std::shared_ptr<SetupWizardViewModel> viewModel)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      viewModel_(std::move(viewModel)) {
    setWindowTitle(wizardui::text(wizardTexts::windowTitle));
    setFixedSize(480, 620);
    pages_ = new QStackedLayout(this);
    steps_ = new wizardui::StepsPage(*viewModel_, this);
    preparing_ = new wizardui::PreparingPage(*viewModel_, this);
    complete_ = new wizardui::CompletePage(*viewModel_, this);
    // Added in the order of WizardPage, because showPage() uses the enum value as the index:
    // preparing is 1, the second widget.
    pages_->addWidget(steps_);
    pages_->addWidget(preparing_);
    pages_->addWidget(complete_);
    pageSubscription_ = viewModel_->page.subscribe([this](WizardPage page) { showPage(page); });
    showPage(viewModel_->page());
    viewModel_->poller().onBringSetupWindowToFront = raiseSetupWizardWindows;
    if (auto* screen = QGuiApplication::primaryScreen()) {
        // On a 1920 × 1080 area at the origin this is (959, 539) minus (239, 309), so the window
        // lands at (720, 230).
        move(screen->availableGeometry().center() - rect().center());
    }
}

QtSetupWizardWindow::~QtSetupWizardWindow() { pageSubscription_.reset(); }

void QtSetupWizardWindow::showPage(WizardPage page) {
    pages_->setCurrentIndex(static_cast<int>(page));
}

void QtSetupWizardWindow::present() {
    show();
    raise();
    activateWindow();
}

// Goes through closeEvent(), so a close from code and one from the title bar take the same path.
void QtSetupWizardWindow::close() { QWidget::close(); }

void QtSetupWizardWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt can send several show events for one opening; the flag lets one through until the next
    // close.
    if (!appeared_) {
        appeared_ = true;
        viewModel_->appear();
    }
}

void QtSetupWizardWindow::closeEvent(QCloseEvent* event) {
    if (onWillClose) {
        // Runs a copy, so a handler that clears or replaces onWillClose does not destroy itself
        // while running.
        auto handler = onWillClose;
        handler();
    }
    if (appeared_) {
        appeared_ = false;
        viewModel_->disappear();
    }
    event->accept();
}

SetupWizardController::WindowFactory qtSetupWizardWindowFactory() {
    return [](std::shared_ptr<SetupWizardViewModel> viewModel) -> std::shared_ptr<SetupWizardWindow> {
        auto* window = new QtSetupWizardWindow(std::move(viewModel));
        // Qt deletes the widget later, after the close and the controller's
        // hold are both over; the controller's pointer does not delete it.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        // Turns null if the widget is destroyed by other means, and the deleter then does nothing.
        QPointer<QtSetupWizardWindow> guard(window);
        return std::shared_ptr<SetupWizardWindow>(window, [guard](SetupWizardWindow*) {
            if (guard) guard->deleteLater();
        });
    };
}

void raiseSetupWizardWindows() {
    const QString title = wizardui::text(wizardTexts::windowTitle);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == title) {
            widget->raise();
            widget->activateWindow();
        }
    }
}

void followApplicationQuit(SetupWizardController& controller) {
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp,
                     [&controller] { controller.applicationWillTerminate(); });
}

}  // namespace wordlark
