#pragma once
// The updater on Linux, reduced to what the application needs: "Check for
// Updates…" opens the project's releases page (nothing is downloaded or
// run), and the automatic-check flag is kept in the preference store under
// the local key automaticallyChecksForUpdates. Packages are updated by the
// distribution's tools, so the flag only records the user's choice.
//
// Thread safety: main queue only.

#include "platform/DefaultsStore.h"
#include "platform/Updater.h"
#include "platform/Workspace.h"

#include <string>

namespace wordlark {

class LinuxUpdater final : public Updater {
public:
    // `releasesURL`: a build setting (WORDLARK_RELEASES_URL) by default.
    LinuxUpdater(DefaultsStore& store, Workspace& workspace, std::string releasesURL = defaultReleasesURL());

    void checkForUpdates() override;
    bool automaticallyChecksForUpdates() override;
    void setAutomaticallyChecksForUpdates(bool on) override;

    static std::string defaultReleasesURL();

private:
    DefaultsStore& store_;
    Workspace& workspace_;
    std::string releasesURL_;
};

}  // namespace wordlark
