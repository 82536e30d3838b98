#pragma once
// Whether this processor can run the speech engine as built.

#include "common/Error.h"
#include "common/Result.h"

namespace wordlark {

class ProcessorInfo {
public:
    virtual ~ProcessorInfo() = default;
    // Fails under emulation or without the instruction set the engine was
    // built for; the error's message says which.
    virtual Result<Ok, Error> isSupported() = 0;
};

}  // namespace wordlark
