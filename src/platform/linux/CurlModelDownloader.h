#pragma once
// ModelDownloader over HTTPS with libcurl.
//
// Each variant the downloader knows has one file (openai_whisper-small →
// ggml-small.bin), fetched from the hub's base address into
// <base folder>/<variant>/<file>.partial, resumed with an HTTP Range request when a partial file is already there, checked
// against the expected size and SHA-256, and only then renamed over the
// final name. A failed or cancelled download therefore never leaves a file
// under the final name and never replaces an earlier model; the partial
// file is kept for the next attempt unless it is known to be bad.
//
// The files come from the built-in model hub unless the user names another
// address: the environment variable WORDLARK_MODEL_HUB_URL, else the
// modelDownloadSource setting (empty counts as unset). A user's address may
// be https, or plain http to this computer only (127.0.0.1, ::1, localhost:
// a local mirror); anything else is refused with a message that names where
// the address came from, and nothing is fetched. Every file is checked
// against the catalogue's size and SHA-256 whatever its source.
//
// Only https is spoken otherwise, with certificate checks, redirects
// included (a redirect is always https-only). Plain http to the loopback
// interface can be allowed for the built-in address in tests.
//
// A transfer slower than `stallBytesPerSecond` for `stallTimeoutSeconds` (a
// server that drips a byte now and then, or stops sending) is given up as
// timed out; what arrived is kept for a resume.
//
// Thread safety: see ModelDownloader. Progress is reported at most once per
// `progressInterval` of the given clock, plus once at the end of a transfer.

#include "dispatch/Queue.h"
#include "platform/ModelDownloader.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wordlark {

struct ModelFileSource {
    std::string variant;   // "openai_whisper-small"
    std::string fileName;  // "ggml-small.bin"
    std::uint64_t size = 0;
    std::string sha256;  // hexadecimal
};

class CurlModelDownloader final : public ModelDownloader {
public:
    struct Configuration {
        std::string hubBaseUrl;  // a file's address is hubBaseUrl + "/" + fileName
        // Addresses the user chose, before hubBaseUrl in this order: the
        // environment's (read once by builtInConfiguration), then the
        // setting's, asked for at the start of each download (on the
        // downloading thread). None or empty: not chosen.
        std::optional<std::string> hubFromEnvironment;
        std::function<std::optional<std::string>()> hubFromSetting;
        // The variants that can be downloaded. A variant without a size or a
        // SHA-256 is refused: nothing unchecked is ever put under a model name.
        std::vector<ModelFileSource> models;
        // Allows http:// base addresses on 127.0.0.1, ::1 or localhost, for a
        // test server. Redirects stay https-only.
        bool allowInsecureLoopbackForTesting = false;
        double progressInterval = 0.1;
        long connectTimeoutSeconds = 30;
        // A transfer below this rate for this long is given up.
        long stallBytesPerSecond = 1024;
        long stallTimeoutSeconds = 30;
    };

    // The hub address chosen at build time, WORDLARK_MODEL_HUB_URL from the
    // environment, the setting's address from `hubFromSetting`, and every
    // model of the catalogue (speech/ModelCatalog.h) with its size and SHA-256.
    static Configuration builtInConfiguration(std::function<std::optional<std::string>()> hubFromSetting = {});

    CurlModelDownloader(Configuration configuration, const dispatch::Clock& clock);

    Result<std::filesystem::path, ModelDownloadError> downloadModel(
        std::string_view variant, const std::filesystem::path& baseFolder, const ProgressHandler& progress,
        const std::atomic<bool>* cancelled = nullptr) override;

    // Whether files may be fetched from `url`: https, or http to the loopback
    // interface when `allowLoopbackHttp`.
    static bool isPermittedAddress(const std::string& url, bool allowLoopbackHttp);

private:
    Configuration configuration_;
    const dispatch::Clock& clock_;
};

}  // namespace wordlark
