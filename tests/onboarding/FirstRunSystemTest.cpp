// The real application on its first run, inside the test desktop: with no
// model on disk it opens the setup window, and closing that window with the
// window manager's close request lets the application carry on in the tray
// (it starts listening for the hotkey).

#include "../transcribe/WindowManagerClose.h"
#include "support/QtEventWait.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace wordlark::testing {
namespace {

// The ids of the visible windows titled exactly `title`.
std::vector<unsigned long> windowsTitled(const std::string& title) {
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--name", QString::fromStdString("^" + title + "$")});
    search.waitForFinished(5000);
    std::vector<unsigned long> ids;
    for (const auto& line : QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        ids.push_back(line.toULong());
    }
    return ids;
}

TEST(FirstRunSystem, SetupWindowOpensAndClosingItStartsTheApplication) {
    const char* missing = std::getenv("WORDLARK_DESKTOP_MISSING");
    if (!missing) GTEST_SKIP() << "not run inside the test desktop";
    if (std::string(missing).find("x11") != std::string::npos) GTEST_SKIP() << "desktop lacks: " << missing;
    int argc = 1;
    char name[] = "onboarding_system_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    TempDir home;
    QProcess wordlark;
    auto environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        environment.insert(variable, QString::fromStdString((home.path() / variable).string()));
    }
    wordlark.setProcessEnvironment(environment);
    wordlark.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    wordlark.start(WORDLARK_APP_PATH, {});
    std::string log;
    auto saw = [&](const std::string& fragment) {
        log += wordlark.readAllStandardOutput().toStdString();
        return log.find(fragment) != std::string::npos;
    };

    ASSERT_TRUE(runUntil([] { return windowsTitled("Wordlark Setup").size() == 1; }, 30)) << log;
    EXPECT_FALSE(saw("hotkey listener started")) << "the engine waits for the wizard";

    ASSERT_TRUE(askWindowManagerClose(windowsTitled("Wordlark Setup").front()));
    EXPECT_TRUE(runUntil([&] { return saw("hotkey listener started"); }, 20)) << log;
    EXPECT_TRUE(windowsTitled("Wordlark Setup").empty());
    EXPECT_EQ(wordlark.state(), QProcess::Running);

    wordlark.terminate();
    wordlark.waitForFinished(5000);
}

}  // namespace
}  // namespace wordlark::testing
