#pragma once
// Fetches one speech-model variant from the model hub into a base folder and
// answers with the local folder that holds it.
//
// Thread safety: downloadModel blocks until the download ends and runs on a
// background thread; `progress` is called on that same thread. A downloader
// serves one download at a time.

#include "common/Error.h"
#include "common/Result.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace wordlark {

struct ModelDownloadProgress {
    double fractionCompleted = 0;  // 0 to 1, of the whole file
};

// A user-visible message, e.g. "the server answered 404"; of the cancelled
// kind when the download was stopped through `cancelled`.
using ModelDownloadError = Error;

class ModelDownloader {
public:
    using ProgressHandler = std::function<void(const ModelDownloadProgress&)>;

    virtual ~ModelDownloader() = default;

    // Downloads `variant` into a folder of that name below `baseFolder`.
    // Nothing at the answered folder changes unless the download succeeds:
    // an earlier model there stays in place until the new file is complete
    // and checked. Setting `*cancelled` stops the download soon after
    // (answered with an error of the cancelled kind).
    virtual Result<std::filesystem::path, ModelDownloadError> downloadModel(
        std::string_view variant, const std::filesystem::path& baseFolder, const ProgressHandler& progress,
        const std::atomic<bool>* cancelled = nullptr) = 0;
};

}  // namespace wordlark
