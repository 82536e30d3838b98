#include "app/ProcessorCheck.h"

#include "common/Log.h"
#include "common/Texts.h"

#include <string>

namespace wordlark {

bool passesProcessorCheck(ProcessorInfo& processor, dictation::AlertPresenter& alerts) {
    auto supported = processor.isSupported();
    if (supported) return true;
    logLine("Unsupported processor: ", supported.error().message);
    dictation::Alert alert;
    alert.messageText = localizedText(QT_TRANSLATE_NOOP("Wordlark", "Wordlark requires an Apple Silicon Mac"));
    alert.informativeText = localizedText(QT_TRANSLATE_NOOP(
        "Wordlark",
        "Wordlark uses Apple’s Neural Engine to transcribe speech locally. It can’t run on Intel processors. An M1, "
        "M2, M3, or M4 Mac is required."));
    alert.style = dictation::AlertStyle::critical;
    alert.buttons = {localizedText(QT_TRANSLATE_NOOP("Wordlark", "Quit"))};
    alerts.runModal(alert);
    return false;
}

}  // namespace wordlark
