#pragma once
// Starting the application at login (an XDG autostart entry on Linux).

#include "common/Error.h"
#include "common/Result.h"

namespace wordlark {

class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual bool isEnabled() = 0;
    // Fails, saying why, when the change could not be made.
    virtual Result<Ok, Error> setEnabled(bool enabled) = 0;
};

}  // namespace wordlark
