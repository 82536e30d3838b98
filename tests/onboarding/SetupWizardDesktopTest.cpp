// The setup wizard as a real window on a test X server: each page and state
// is written as a picture to screenshots/ in the build folder, the pages show
// the controls their state calls for, and the Download button fetches the
// model from a local HTTP server.

#include "onboarding/ui/QtSetupWizardWindow.h"

#include "WizardFakes.h"
#include "dispatch/ThreadDispatcher.h"
#include "platform/linux/CurlModelDownloader.h"
#include "platform/qt/QtMainQueue.h"
#include "support/LocalHttpServer.h"
#include "support/QtEventWait.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>

namespace wordlark {
namespace {

using namespace testing;

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0xf];
    }
    return hex;
}

// Real queues: the Qt main queue, worker threads for the download.
class QtThreadDispatcher final : public dispatch::Dispatcher {
public:
    dispatch::Queue& mainQueue() override { return main_; }
    dispatch::Queue& globalQueue() override { return threads_.globalQueue(); }
    std::shared_ptr<dispatch::Queue> makeSerialQueue(std::string label) override {
        return threads_.makeSerialQueue(std::move(label));
    }
    const dispatch::Clock& clock() const override { return threads_.clock(); }

private:
    QtMainQueue main_;
    dispatch::ThreadDispatcher threads_{main_};
};

class WizardDesktopTest : public ::testing::Test, public WizardSurroundings<QtThreadDispatcher> {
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
            services([] { return 2; }), [this](std::shared_ptr<SetupWizardViewModel> vm) {
                auto window = qtSetupWizardWindowFactory()(std::move(vm));
                shown = static_cast<QtSetupWizardWindow*>(window.get());
                return window;
            });
        controller->onModelDownloaded = [this] { ++modelDownloadedReports; };
        controller->showWizard();
        pump(150);
        return *shown;
    }

    // The visible buttons of the window with this text.
    std::vector<QPushButton*> buttons(const QString& text) const {
        std::vector<QPushButton*> found;
        for (auto* button : shown->findChildren<QPushButton*>()) {
            if (button->isVisibleTo(shown) && button->text() == text) found.push_back(button);
        }
        return found;
    }

    void screenshot(const std::string& name) {
        pump(500);  // cross-fades and layout settle
        const QString dir = screenshotDirectory();
        QImage image(shown->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(shown->palette().color(QPalette::Window));
        shown->render(&image);
        EXPECT_TRUE(image.save(dir + QStringLiteral("/wizard-%1.png").arg(QString::fromStdString(name))));
    }

    static inline QApplication* application = nullptr;
    std::unique_ptr<SetupWizardController> controller;
    QtSetupWizardWindow* shown = nullptr;
    int modelDownloadedReports = 0;
};

TEST_F(WizardDesktopTest, StepsPageStates) {
    tap.allowStart = false;
    poster.postAccess = false;
    auto& window = open();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Wordlark Setup"));
    EXPECT_EQ(window.size(), QSize(480, 620));
    EXPECT_EQ(buttons("Download").size(), 1u);
    EXPECT_TRUE(buttons("Enable").empty()) << "steps 2-4 show no buttons without the model";
    // Only a disabled Continue that says why.
    ASSERT_EQ(buttons("Continue").size(), 1u);
    EXPECT_FALSE(buttons("Continue").at(0)->isEnabled());
    auto* reason = window.findChild<QLabel*>(QStringLiteral("continueReason"));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisibleTo(&window));
    EXPECT_EQ(reason->text(), QStringLiteral("Download the speech model first"));
    screenshot("steps-model-absent");

    auto& vm = window.viewModel();
    vm.downloadService().isDownloading = true;
    vm.downloadService().progress = 0.4;
    screenshot("steps-downloading-40");

    vm.downloadService().isDownloading = false;
    vm.downloadService().error = std::string("Download failed: the server answered 404");
    EXPECT_EQ(buttons("Retry").size(), 1u);
    screenshot("steps-download-error");

    vm.downloadService().error = std::nullopt;
    putModelOnDisk();
    vm.refreshModelPresence();
    EXPECT_EQ(buttons("Enable").size(), 2u) << "Input Monitoring and Accessibility";
    vm.poller().requestAccessibility();
    EXPECT_EQ(buttons("I’ve enabled it").size(), 1u);
    screenshot("steps-accessibility-opened");

    tap.allowStart = true;
    poster.postAccess = true;
    vm.poller().poll();
    EXPECT_TRUE(buttons("Enable").empty());
    EXPECT_EQ(buttons("Continue").size(), 1u);
    screenshot("steps-all-granted");
}

TEST_F(WizardDesktopTest, PreparingAndCompletePages) {
    putModelOnDisk();
    auto& window = open();
    auto& vm = window.viewModel();
    buttons("Continue").at(0)->click();
    EXPECT_EQ(vm.page(), WizardPage::preparing);
    screenshot("preparing");

    center.post(notifications::modelLoadFailed, nullptr,
                {{"error", PropertyValue(std::string("The model file is damaged."))}});
    pump(50);
    screenshot("preparing-error");

    buttons("Retry").at(0)->click();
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

// The microphone step on screen: an unreachable sound server and an empty
// device list each say what to check, with a "Check Again" that never opens
// the permissions page; the step ticks once a microphone is there, and the
// complete page says the same as the step.
TEST_F(WizardDesktopTest, MicrophoneStepSaysWhatToCheck) {
    putModelOnDisk();
    std::size_t microphones = 1;
    permissions.countMicrophones = [&microphones] { return microphones; };
    media.status = AuthorizationStatus::soundServerUnreachable;
    auto& window = open();
    auto& vm = window.viewModel();
    auto shows = [&](const QString& part) {
        for (auto* label : window.findChildren<QLabel*>()) {
            if (label->isVisibleTo(&window) && label->text().contains(part)) return true;
        }
        return false;
    };
    EXPECT_TRUE(shows(QStringLiteral("PulseAudio or PipeWire")));
    ASSERT_EQ(buttons("Check Again").size(), 1u);
    buttons("Check Again").at(0)->click();
    pump(50);
    EXPECT_TRUE(workspace.openedURLs.empty()) << "no permissions page for a server that does not answer";
    screenshot("steps-sound-server-unreachable");

    media.status = AuthorizationStatus::authorized;
    microphones = 0;
    vm.poller().poll();
    pump(50);
    EXPECT_FALSE(shows(QStringLiteral("PulseAudio or PipeWire")));
    EXPECT_TRUE(shows(QStringLiteral("No microphone found")));
    EXPECT_EQ(vm.step(2).status, StepStatus::active);
    EXPECT_EQ(buttons("Check Again").size(), 1u);
    screenshot("steps-no-microphone");

    microphones = 1;
    buttons("Check Again").at(0)->click();
    pump(50);
    EXPECT_EQ(vm.step(2).status, StepStatus::done);
    EXPECT_TRUE(buttons("Check Again").empty());
    EXPECT_TRUE(shows(QStringLiteral("capture your voice")));

    microphones = 0;
    vm.poller().poll();
    buttons("Continue").at(0)->click();
    center.post(notifications::modelLoaded);
    pump(300);
    ASSERT_EQ(vm.page(), WizardPage::complete);
    EXPECT_TRUE(shows(QStringLiteral("Dictation needs a microphone")));
    screenshot("complete-no-microphone");
}

TEST_F(WizardDesktopTest, DownloadButtonFetchesTheModelFromALocalServer) {
    std::string model(200 * 1024, '\0');
    for (std::size_t i = 0; i < model.size(); ++i) model[i] = static_cast<char>(i * 31 % 251);
    LocalHttpServer server;
    server.serve("/models/ggml-small.bin", model);
    CurlModelDownloader::Configuration configuration;
    configuration.hubBaseUrl = server.baseUrl() + "/models";
    configuration.models = {{"openai_whisper-small", "ggml-small.bin", model.size(), sha256Hex(model)}};
    configuration.allowInsecureLoopbackForTesting = true;
    modelDownloader = std::make_shared<CurlModelDownloader>(configuration, dispatcher.clock());

    auto& window = open();
    auto& vm = window.viewModel();
    ASSERT_EQ(buttons("Continue").size(), 1u);
    EXPECT_FALSE(buttons("Continue").at(0)->isEnabled()) << "disabled until the model is there";
    buttons("Download").at(0)->click();

    ASSERT_TRUE(runUntil([&] { return vm.step(1).status == StepStatus::done; }, 20))
        << vm.downloadService().error().value_or("no error");
    EXPECT_EQ(modelDownloadedReports, 1);
    EXPECT_TRUE(buttons("Download").empty());
    ASSERT_EQ(buttons("Continue").size(), 1u);
    EXPECT_TRUE(buttons("Continue")[0]->isEnabled());
    std::ifstream file(modelsDirectory() / "openai_whisper-small" / "ggml-small.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), model);
}

}  // namespace
}  // namespace wordlark
