#pragma once
// The program entry's processor check: on a processor the speech engine
// cannot serve, one critical alert with a single "Quit" button, and the
// caller exits with status 1 before any service starts.

#include "app/DictationServices.h"
#include "platform/ProcessorInfo.h"

#include <string>

namespace wordlark {

// True when the processor is supported; otherwise runs the alert, which names
// `requirement` (the instruction sets the program needs, e.g. "SSE2"), logs
// the reason and returns false.
bool passesProcessorCheck(ProcessorInfo& processor, const std::string& requirement, dictation::AlertPresenter& alerts);

}  // namespace wordlark
