// The pill and the About window as real windows on a test X server: the
// pill never takes focus, sits where the overlay puts it, resizes for a
// notice and goes away; the About window is built once, keeps its
// statistics until closed, and "Visit Website" opens the site and closes
// it. Every state is also written as a picture to screenshots/ in the build
// folder (a screen capture, and a sharper rendering at twice the density).

#include "dispatch/NotificationCenter.h"
#include "support/FakeWorkspace.h"
#include "platform/qt/QtMainQueue.h"
#include "presentation/MicrophoneTexts.h"
#include "presentation/RecordingOverlay.h"
#include "presentation/ui/AboutWindowController.h"
#include "presentation/ui/RecordingOverlayPanel.h"
#include "presentation/ui/RecordingPillView.h"
#include "preferences/MemoryDefaultsStore.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "support/DesktopApplication.h"
#include "support/QtEventWait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace wordlark {
namespace {

using testing::pump;
using testing::screenshotDirectory;

class FixedAppearance final : public SystemAppearance {
public:
    ColorScheme scheme = ColorScheme::dark;
    ColorScheme colorScheme() override { return scheme; }
};

// A desktop behind the pill: a soft wallpaper and a window with a text
// field that holds keyboard focus.
class Backdrop final : public QWidget {
public:
    Backdrop() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(420, 160, 420, 500);
        field = new QLineEdit(this);
        field->setPlaceholderText(QStringLiteral("Focused text field"));
        layout->addWidget(field);
    }
    QLineEdit* field;

    // The wallpaper over `area`, in screen coordinates (also off screen).
    static void paintWallpaper(QPainter& painter, const QRect& area) {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QLinearGradient gradient(screen.topLeft(), screen.bottomRight());
        gradient.setColorAt(0, QColor(96, 122, 160));
        gradient.setColorAt(0.5, QColor(160, 140, 170));
        gradient.setColorAt(1, QColor(222, 176, 150));
        painter.fillRect(area, gradient);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintWallpaper(painter, rect());
    }
};

class PresentationDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        application = wordlark::testing::startDesktopApplication("presentation_desktop_tests");
        if (!application) return;
        // Translucency and shadows need a compositing manager.
        compositor = new QProcess;
        compositor->start(QStringLiteral("xcompmgr"), {});
        if (compositor->waitForStarted(2000)) pump(300);
    }
    static void TearDownTestSuite() {
        if (compositor) {
            compositor->terminate();
            compositor->waitForFinished(2000);
            delete compositor;
            compositor = nullptr;
        }
        delete application;
        application = nullptr;
    }

    void SetUp() override {
        if (!application) GTEST_SKIP() << "no X server: WORDLARK_DESKTOP_MISSING names x11";
        backdrop = std::make_unique<Backdrop>();
        backdrop->setGeometry(QGuiApplication::primaryScreen()->geometry());
        backdrop->show();
        backdrop->activateWindow();
        backdrop->field->setFocus();
        pump(300);
        mainQueue = std::make_unique<QtMainQueue>();
        host = std::make_unique<QtOverlayHost>(preferences, appearance);
        overlay = std::make_unique<RecordingOverlay>(preferences, *mainQueue, *host);
    }
    void TearDown() override {
        overlay.reset();
        host.reset();
        mainQueue.reset();
        backdrop.reset();
    }

    PillWindow* pillWindow() const {
        auto panel = host->lastPanel();
        return panel ? panel->window() : nullptr;
    }

    // Fills the waveform with a speech-like pattern and stops the clock at
    // `elapsed` seconds, so that every picture shows the same moment.
    void freezeRecording(int elapsed) {
        auto& model = overlay->viewModel();
        model.stopTimers();
        std::vector<double> samples;
        for (int i = 0; i < 20; ++i) {
            double envelope = 0.55 + 0.45 * std::sin(i * 0.45);
            samples.push_back(std::clamp(envelope * (0.35 + 0.65 * std::abs(std::sin(i * 1.7))), 0.0, 1.0));
        }
        model.waveformSamples = samples;
        model.elapsedSeconds = elapsed;
    }

    // Writes the screen around the pill, and the pill window rendered at
    // twice the density over the same wallpaper.
    void snapshot(const std::string& name, double progressPhase = 0.45) {
        pump(450);  // fades, layout animation and cross-fades have ended
        auto* window = pillWindow();
        ASSERT_NE(window, nullptr);
        window->pill()->holdAnimationsForSnapshot(progressPhase);
        pump(60);
        const QRect frame = window->geometry();
        const QString dir = screenshotDirectory();
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect around = frame.adjusted(-16, -16, 16, 16).intersected(screen->geometry());
        QPixmap shot = screen->grabWindow(0, around.x(), around.y(), around.width(), around.height());
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/pill-%1.png").arg(QString::fromStdString(name))));

        const qreal ratio = 2.0;
        QImage image((QSizeF(frame.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        {
            QPainter painter(&image);
            painter.translate(-frame.topLeft());
            Backdrop::paintWallpaper(painter, frame);
        }
        window->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_TRUE(image.save(dir + QStringLiteral("/pill-%1@2x.png").arg(QString::fromStdString(name))));
    }

    // The colour on screen at the centre of the recording dot.
    QColor dotColor() {
        auto* pill = pillWindow()->pill();
        const QPoint center = pill->mapToGlobal(QPoint(16 + 5, pill->height() / 2));
        return QGuiApplication::primaryScreen()->grabWindow(0, center.x(), center.y(), 1, 1).toImage().pixelColor(0, 0);
    }

    static inline QApplication* application = nullptr;
    static inline QProcess* compositor = nullptr;

    NotificationCenter center;
    MemoryDefaultsStore store{center};
    Preferences preferences{store};
    FixedAppearance appearance;
    std::unique_ptr<Backdrop> backdrop;
    std::unique_ptr<QtMainQueue> mainQueue;
    std::unique_ptr<QtOverlayHost> host;
    std::unique_ptr<RecordingOverlay> overlay;
};

void expectColorNear(const QColor& actual, int r, int g, int b, const char* what) {
    EXPECT_NEAR(actual.red(), r, 3) << what;
    EXPECT_NEAR(actual.green(), g, 3) << what;
    EXPECT_NEAR(actual.blue(), b, 3) << what;
}

TEST_F(PresentationDesktop, PillFloatsWithoutFocusAndFollowsTheOverlay) {
    overlay->show();
    pump(400);
    auto* window = pillWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    const auto flags = window->windowFlags();
    for (auto flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus,
                      Qt::X11BypassWindowManagerHint}) {
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    }
    // The text field keeps the keyboard.
    EXPECT_EQ(QApplication::activeWindow(), backdrop.get());
    EXPECT_EQ(QApplication::focusWidget(), backdrop->field);

    // Centred at the top, 20 pixels down; recording content is 40 high.
    const QSize pill = window->pill()->size();
    EXPECT_EQ(pill.height(), 40);
    EXPECT_EQ(pill, window->pill()->sizeHint());
    const QPoint pillOnScreen = window->pill()->mapToGlobal(QPoint(0, 0));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_NEAR(pillOnScreen.x(), screen.center().x() + 1 - pill.width() / 2.0, 1);
    EXPECT_EQ(pillOnScreen.y(), screen.top() + 20);

    // A notice is measured anew and the window follows, still centred.
    overlay->presentCopiedNotice();
    pump(400);
    EXPECT_EQ(window->pill()->size(), window->pill()->sizeHint());
    EXPECT_LT(window->pill()->width(), pill.width());
    EXPECT_NEAR(window->pill()->mapToGlobal(QPoint(0, 0)).x(),
                screen.center().x() + 1 - window->pill()->width() / 2.0, 1);
    EXPECT_EQ(QApplication::focusWidget(), backdrop->field);

    overlay->hide();
    pump(400);
    // Hiding ends the panel and with it the window: ask the host again.
    auto* afterHide = pillWindow();
    EXPECT_TRUE(afterHide == nullptr || !afterHide->isVisible());
}

TEST_F(PresentationDesktop, DotPulsesTurnsOnlyWithGradientsAndSettlesWhenTranscribing) {
    for (const char* accent : {"indigo", "forest"}) {
        const bool gradient = std::string(accent) == "forest";
        preferences.setAccentColor(accent);
        overlay->show();
        pump(300);
        auto* pill = pillWindow()->pill();
        EXPECT_TRUE(pill->isDotPulsing()) << accent;
        EXPECT_EQ(pill->isDotTurning(), gradient) << accent;
        EXPECT_EQ(pill->liveLayerOpacity(), 1.0);
        EXPECT_EQ(pill->progressLayerOpacity(), 0.0);

        overlay->presentTranscribing();
        pump(500);  // the cross-fade takes 0.4 s, the dot 0.3 s
        EXPECT_FALSE(pill->isDotPulsing()) << accent;
        EXPECT_EQ(pill->dotOpacity(), 1.0) << accent;
        EXPECT_EQ(pill->liveLayerOpacity(), 0.0) << accent;
        EXPECT_EQ(pill->progressLayerOpacity(), 1.0) << accent;
        EXPECT_EQ(pill->size(), pill->sizeHint());  // same size as while recording

        // A new recording in the same panel pulses again with the live layer.
        overlay->show();
        pump(500);
        EXPECT_TRUE(pill->isDotPulsing()) << accent;
        EXPECT_EQ(pill->liveLayerOpacity(), 1.0) << accent;
        EXPECT_EQ(pill->progressLayerOpacity(), 0.0) << accent;
        overlay->hide();
        pump(250);
    }
}

TEST_F(PresentationDesktop, RecordingInAccentColoursAndGradients) {
    struct Case {
        const char* name;
        ThemePreference theme;
        const char* accent;
        int r, g, b;  // the dot's centre; -1: a gradient, not checked
    };
    const Case cases[] = {
        {"recording-dark-indigo", ThemePreference::dark, "indigo", 110, 133, 248},
        {"recording-light-teal", ThemePreference::light, "teal", 47, 157, 127},  // dimmed ×0.85
        {"recording-dark-rainbow", ThemePreference::dark, "rainbow", -1, 0, 0},
        {"recording-light-ocean", ThemePreference::light, "ocean", -1, 0, 0},
        {"recording-dark-fire", ThemePreference::dark, "fire", -1, 0, 0},
    };
    for (const auto& c : cases) {
        preferences.setTheme(c.theme);
        preferences.setAccentColor(c.accent);
        overlay->show();
        freezeRecording(7);
        snapshot(c.name);
        if (c.r >= 0) expectColorNear(dotColor(), c.r, c.g, c.b, c.name);
        overlay->hide();
        pump(250);
    }
}

TEST_F(PresentationDesktop, TranscribingAndEveryNotice) {
    struct Case {
        const char* name;
        ThemePreference theme;
        std::function<void(RecordingOverlay&)> present;
    };
    const Case cases[] = {
        {"transcribing-dark", ThemePreference::dark, [](RecordingOverlay& o) { o.presentTranscribing(); }},
        {"transcribing-light", ThemePreference::light, [](RecordingOverlay& o) { o.presentTranscribing(); }},
        {"notice-copied", ThemePreference::dark, [](RecordingOverlay& o) { o.presentCopiedNotice(); }},
        {"notice-copied-fallback", ThemePreference::dark,
         [](RecordingOverlay& o) { o.presentAccessibilityFallbackNotice(); }},
        {"notice-no-speech", ThemePreference::dark, [](RecordingOverlay& o) { o.presentNoSpeechNotice(); }},
        {"notice-error", ThemePreference::dark, [](RecordingOverlay& o) { o.presentError("Microphone unavailable"); }},
        {"notice-loading", ThemePreference::dark, [](RecordingOverlay& o) { o.presentModelLoading(); }},
        {"notice-copied-light", ThemePreference::light, [](RecordingOverlay& o) { o.presentCopiedNotice(); }},
        {"notice-no-speech-light", ThemePreference::light, [](RecordingOverlay& o) { o.presentNoSpeechNotice(); }},
        {"notice-error-light", ThemePreference::light,
         [](RecordingOverlay& o) { o.presentError("Couldn’t load the speech model"); }},
        // The longest notice: the pill grows to hold it.
        {"notice-sound-server", ThemePreference::dark,
         [](RecordingOverlay& o) { o.presentError(localizedText(microphoneTexts::pillSoundServerUnreachable)); }},
    };
    preferences.setAccentColor("violet");
    for (const auto& c : cases) {
        preferences.setTheme(c.theme);
        overlay->show();
        freezeRecording(12);
        c.present(*overlay);
        snapshot(c.name);
        overlay->hide();
        pump(250);
    }
}

TEST_F(PresentationDesktop, AboutWindowKeepsItsStatisticsUntilClosed) {
    testing::FakeWorkspace workspace;
    AboutWindowController controller(preferences, workspace, "https://wordlark.example/");
    auto statisticsShown = [&] {
        QStringList texts;
        for (auto* label : controller.window()->findChildren<QLabel*>()) texts << label->text();
        return texts.filter(QStringLiteral("You’ve transcribed")).join(QString());
    };

    preferences.setTotalSecondsTranscribed(3725);
    controller.showAboutWindow();
    pump(400);
    auto* first = controller.window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("About Wordlark"));
    // An ordinary window: what it opens may come in front of it.
    EXPECT_FALSE(first->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    auto* credits = first->findChild<QLabel*>(QStringLiteral("aboutCredits"));
    ASSERT_NE(credits, nullptr);
    EXPECT_TRUE(credits->text().contains(QStringLiteral("Whisper small by OpenAI (MIT License)")));
    EXPECT_EQ(statisticsShown(), QStringLiteral("You’ve transcribed 1 hr 2 min of speech."));
    EXPECT_EQ(first->width(), 300 + 2 * 24);
    QPixmap shot = first->grab();
    EXPECT_TRUE(shot.save(screenshotDirectory() + QStringLiteral("/about.png")));
    {
        QImage image((QSizeF(first->size()) * 2.0).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2.0);
        first->render(&image);
        EXPECT_TRUE(image.save(screenshotDirectory() + QStringLiteral("/about@2x.png")));
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect frame = first->frameGeometry();
    screen->grabWindow(0, frame.x() - 20, frame.y() - 20, frame.width() + 40, frame.height() + 40)
        .save(screenshotDirectory() + QStringLiteral("/about-screen.png"));

    // Shown again while open: the same window, the same (old) statistics.
    preferences.setTotalSecondsTranscribed(59.5);
    controller.showAboutWindow();
    EXPECT_EQ(controller.window(), first);
    EXPECT_EQ(statisticsShown(), QStringLiteral("You’ve transcribed 1 hr 2 min of speech."));

    // "Visit Website" opens the site and closes the window.
    first->view()->visitWebsiteButton()->click();
    EXPECT_EQ(workspace.openedURLs, (std::vector<std::string>{"https://wordlark.example/"}));
    EXPECT_EQ(controller.window(), nullptr);
    pump(100);

    controller.showAboutWindow();
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_EQ(statisticsShown(), QStringLiteral("You’ve transcribed 1 min of speech."));
    controller.window()->close();
    EXPECT_EQ(controller.window(), nullptr);
}

}  // namespace
}  // namespace wordlark
