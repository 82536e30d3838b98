#include "app/ProcessorCheck.h"

#include "common/Log.h"
#include "common/Texts.h"

#include <string>

namespace wordlark {

bool passesProcessorCheck(ProcessorInfo& processor, const std::string& requirement, dictation::AlertPresenter& alerts) {
    auto supported = processor.isSupported();
    if (supported) return true;
    logLine("Unsupported processor: ", supported.error().message);
    dictation::Alert alert;
    alert.messageText =
        localizedText(QT_TRANSLATE_NOOP("Wordlark", "Wordlark requires an x86-64 processor with %1"), {requirement});
    alert.informativeText = localizedText(
        QT_TRANSLATE_NOOP("Wordlark",
                          "Wordlark transcribes speech on this computer with its own engine, which needs an x86-64 "
                          "processor with %1. It can’t run under emulation or on an older processor."),
        {requirement});
    alert.style = dictation::AlertStyle::critical;
    alert.buttons = {localizedText(QT_TRANSLATE_NOOP("Wordlark", "Quit"))};
    alerts.runModal(alert);
    return false;
}

}  // namespace wordlark
