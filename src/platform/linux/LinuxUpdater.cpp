#include "platform/linux/LinuxUpdater.h"

#include "common/Log.h"
#include "settings/Preferences.h"

namespace wordlark {

LinuxUpdater::LinuxUpdater(DefaultsStore& store, Workspace& workspace, std::string releasesURL)
    : store_(store), workspace_(workspace), releasesURL_(std::move(releasesURL)) {}

std::string LinuxUpdater::defaultReleasesURL() {
#ifdef WORDLARK_RELEASES_URL
    return WORDLARK_RELEASES_URL;
#else
    return "https://wordlark.org/releases";
#endif
}

void LinuxUpdater::checkForUpdates() {
    if (!workspace_.openURL(releasesURL_)) logLine("Could not open the releases page: ", releasesURL_);
}

bool LinuxUpdater::automaticallyChecksForUpdates() { return Preferences(store_).automaticallyChecksForUpdates(); }

void LinuxUpdater::setAutomaticallyChecksForUpdates(bool on) { Preferences(store_).setAutomaticallyChecksForUpdates(on); }

}  // namespace wordlark
