// The setup wizard as a real window on a test X server: each page and state
// is written as a picture to screenshots/ in the build folder, and the
// Download button fetches the model from a local HTTP server.

#include "onboarding/ui/QtSetupWizardWindow.h"

#include "WizardFakes.h"
#include "platform/qt/QtMainQueue.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace wordlark {
namespace {

using namespace testing;

void pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Real queues: the Qt main queue, the shared thread pool for downloads.
class QtDispatcher final : public dispatch::Dispatcher {
public:
    dispatch::Queue& mainQueue() override { return main; }
    dispatch::Queue& globalQueue() override { return main; }
    std::shared_ptr<dispatch::Queue> makeSerialQueue(std::string) override { return nullptr; }
    const dispatch::Clock& clock() const override { return clock_; }

    QtMainQueue main;
    struct SteadyClock final : dispatch::Clock {
        double now() const override { return 0; }
    } clock_;
};

class WizardDesktopTest : public ::testing::Test, public WizardSurroundings<QtDispatcher> {
protected:
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY")) return;
        static int argc = 1;
        static char name[] = "onboarding_desktop_tests";
        static char* argv[] = {name, nullptr};
        application = new QApplication(argc, argv);
    }
    void SetUp() override {
        if (!application) GTEST_SKIP() << "no X display";
    }
    void TearDown() override {
        if (controller) controller->closeProgrammatically();
        pump(50);
    }

    QtSetupWizardWindow& open() {
        controller = std::make_unique<SetupWizardController>(
            services([] { return 2; }),
            [this](std::shared_ptr<SetupWizardViewModel> vm) {
                auto window = qtSetupWizardWindowFactory()(std::move(vm));
                shown = static_cast<QtSetupWizardWindow*>(window.get());
                return window;
            });
        controller->showWizard();
        pump(150);
        return *shown;
    }

    void screenshot(const std::string& name) {
        pump(500);  // cross-fades and layout settle
        QString dir = QStringLiteral(WORDLARK_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        QImage image(shown->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(shown->palette().color(QPalette::Window));
        shown->render(&image);
        EXPECT_TRUE(image.save(dir + QStringLiteral("/wizard-%1.png").arg(QString::fromStdString(name))));
    }

    static inline QApplication* application = nullptr;
    std::unique_ptr<SetupWizardController> controller;
    QtSetupWizardWindow* shown = nullptr;
};

TEST_F(WizardDesktopTest, StepsPageStates) {
    tap.allowStart = false;
    poster.postAccess = false;
    auto& window = open();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Wordlark Setup"));
    EXPECT_EQ(window.size(), QSize(480, 620));
    screenshot("steps-model-absent");

    auto& vm = window.viewModel();
    vm.downloadService().isDownloading = true;
    vm.downloadService().progress = 0.4;
    screenshot("steps-downloading-40");

    vm.downloadService().isDownloading = false;
    vm.downloadService().error = std::string("Download failed: the server answered 404");
    screenshot("steps-download-error");

    vm.downloadService().error = std::nullopt;
    putModelOnDisk();
    vm.refreshModelPresence();
    vm.poller().requestAccessibility();
    screenshot("steps-accessibility-opened");

    tap.allowStart = true;
    poster.postAccess = true;
    vm.poller().poll();
    screenshot("steps-all-granted");
}

TEST_F(WizardDesktopTest, PreparingAndCompletePages) {
    putModelOnDisk();
    auto& window = open();
    auto& vm = window.viewModel();
    vm.continueToPreparing();
    screenshot("preparing");

    center.post(notifications::modelLoadFailed, nullptr,
                {{"error", PropertyValue(std::string("The model file is damaged."))}});
    pump(50);
    screenshot("preparing-error");

    vm.retryModelLoad();
    center.post(notifications::modelLoaded);
    pump(300);
    EXPECT_EQ(vm.page(), WizardPage::complete);
    EXPECT_TRUE(window.completePage()->tryItField()->hasFocus());
    screenshot("complete");

    tap.allowStart = false;
    vm.poller().poll();
    screenshot("complete-without-input-monitoring");

    media.status = AuthorizationStatus::denied;
    vm.poller().poll();
    screenshot("complete-without-microphone");
}

}  // namespace
}  // namespace wordlark
