#pragma once
// The error of a Result when all a caller needs is why something failed:
// a user-visible message, and whether the operation failed or was
// cancelled. Callers tell a cancellation by its kind (isCancelled()), never
// by its message; a cancelled operation is not a failure to report.

#include <string>

namespace wordlark {

enum class ErrorKind { failed, cancelled };

struct Error {
    std::string message;  // user-visible text
    ErrorKind kind = ErrorKind::failed;

    static Error failed(std::string message) { return {std::move(message), ErrorKind::failed}; }
    // Stopped on request; `message` says what stopped, for log lines.
    static Error cancelled(std::string message) { return {std::move(message), ErrorKind::cancelled}; }

    bool isCancelled() const { return kind == ErrorKind::cancelled; }
    bool operator==(const Error&) const = default;
};

}  // namespace wordlark
