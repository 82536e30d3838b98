// Refreshing the tray icon and status line.

#include "app/AppDelegate.h"

namespace wordlark {

void AppDelegate::refreshStatusItem(AppState state) {
    if (!shell_.statusItem.exists()) return;
    if (!services_.whisper.isReady()) shell_.statusItem.setIcon(icons::menuBarLoading);
    else if (state == AppState::listening) shell_.statusItem.setIcon(icons::menuBarRecording);
    else shell_.statusItem.setIcon(icons::menuBar);
    shell_.statusItem.setStatusLine(statusText());
}

}  // namespace wordlark
