#pragma once
// A login item that records each change asked of it and refuses them all
// ("not permitted") while `failChanges` is set.

#include "platform/LoginItem.h"

#include <vector>

namespace wordlark::testing {

class FakeLoginItem final : public LoginItem {
public:
    bool enabled = false;
    bool failChanges = false;
    std::vector<bool> requests;

    bool isEnabled() override { return enabled; }
    Result<Ok, Error> setEnabled(bool on) override {
        requests.push_back(on);
        if (failChanges) return fail(Error::failed("not permitted"));
        enabled = on;
        return Ok{};
    }
};

}  // namespace wordlark::testing
