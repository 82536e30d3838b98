// Wiring the application's parts together.

#include "app/AppDelegate.h"

namespace wordlark {

AppDelegate::AppDelegate(AppServices services, AppShellServices shell)
    : microphones_(services.dispatcher, services.preferences, services.mediaAuthorization, shell.microphoneHardware),
      dictation_(services),
      permissions_({services.dispatcher, services.notificationCenter, services.eventTap, services.mediaAuthorization,
                    services.workspace, dictation_.hotkeyManager()}),
      menu_(services, shell, dictation_, microphones_, permissions_),
      startup_(services, shell, dictation_, microphones_, permissions_, menu_) {
    microphones_.onCreateStatusItem = [this] { menu_.createStatusItem(); };
    microphones_.onRebuildMenu = [this] { menu_.rebuildMenuIfStatusItemExists(); };
    permissions_.onChanged = [this] { menu_.rebuildMenuIfStatusItemExists(); };
    dictation_.noMicrophoneFound = [this] { return microphones_.noMicrophoneFound(); };
    menu_.needsSetup = [this] { return startup_.needsSetup(); };
    menu_.onShowSetupWizard = [this] { startup_.beginSetupFlow(); };
}

}  // namespace wordlark
