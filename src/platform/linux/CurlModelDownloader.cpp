#include "platform/linux/CurlModelDownloader.h"

#include "speech/ModelCatalog.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// WORDLARK_MODEL_HUB_URL comes from the build (src/platform/linux/CMakeLists.txt).

namespace wordlark {

namespace {

Failure<ModelDownloadError> failure(std::string text) { return fail(ModelDownloadError{std::move(text)}); }

std::string fileErrorText(int error) {
    if (error == ENOSPC || error == EDQUOT) return "not enough disk space";
    return std::string("the model file could not be written (") + std::strerror(error) + ")";
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The address to fetch from and whether it passes; `refusal` says why not.
struct HubAddress {
    std::string url;
    std::string refusal;  // empty: permitted
};

HubAddress chooseHubAddress(const CurlModelDownloader::Configuration& configuration) {
    auto chosen = [](const std::optional<std::string>& value) { return value && !value->empty(); };
    auto userAddress = [](std::string url, const char* origin) {
        bool permitted = CurlModelDownloader::isPermittedAddress(url, true);
        return HubAddress{std::move(url), permitted ? std::string()
                                                    : std::string("the model address from ") + origin +
                                                          " is not an https address (plain http only to this computer)"};
    };
    if (chosen(configuration.hubFromEnvironment)) {
        return userAddress(*configuration.hubFromEnvironment, "WORDLARK_MODEL_HUB_URL");
    }
    if (configuration.hubFromSetting) {
        auto setting = configuration.hubFromSetting();
        if (chosen(setting)) return userAddress(std::move(*setting), "the modelDownloadSource setting");
    }
    bool permitted =
        CurlModelDownloader::isPermittedAddress(configuration.hubBaseUrl, configuration.allowInsecureLoopbackForTesting);
    return {configuration.hubBaseUrl, permitted ? std::string() : "the model address is not a secure (https) address"};
}

}  // namespace

// https anywhere; plain http only to the loopback interface, and only when
// the caller allows it.
bool CurlModelDownloader::isPermittedAddress(const std::string& url, bool allowInsecureLoopback) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    auto part = [&](CURLUPart which) {
        char* text = nullptr;
        std::string value;
        if (curl_url_get(parsed.get(), which, &text, 0) == CURLUE_OK && text) value = lowercase(text);
        curl_free(text);
        return value;
    };
    auto scheme = part(CURLUPART_SCHEME);
    if (scheme == "https") return true;
    auto host = part(CURLUPART_HOST);
    return allowInsecureLoopback && scheme == "http" &&
           (host == "127.0.0.1" || host == "localhost" || host == "[::1]");
}

namespace {

std::optional<std::string> sha256Hex(const std::filesystem::path& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    std::vector<char> buffer(1 << 20);
    while (ok) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n)) == 1;
    }
    close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok || EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xf];
    }
    return hex;
}

void syncFolder(const std::filesystem::path& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Forwards the completed fraction, at most once per interval; a forced
// report (the end of a transfer) goes out whenever the fraction changed.
class ProgressReporter {
public:
    ProgressReporter(const ModelDownloader::ProgressHandler& handler, const dispatch::Clock& clock,
                     double interval, std::uint64_t total)
        : handler_(handler), clock_(clock), interval_(interval), total_(total) {}

    void update(std::uint64_t bytes, bool force) {
        if (!handler_ || total_ == 0) return;
        double fraction = std::min(1.0, static_cast<double>(bytes) / static_cast<double>(total_));
        if (fraction == lastFraction_) return;
        double now = clock_.now();
        if (!force && lastFraction_ >= 0 && now - lastTime_ < interval_ && bytes < total_) return;
        lastFraction_ = fraction;
        lastTime_ = now;
        handler_(ModelDownloadProgress{fraction});
    }

private:
    const ModelDownloader::ProgressHandler& handler_;
    const dispatch::Clock& clock_;
    double interval_;
    std::uint64_t total_;
    double lastFraction_ = -1;
    double lastTime_ = 0;
};

// The state the libcurl callbacks share with one transfer.
struct Transfer {
    CURL* curl = nullptr;
    int fd = -1;
    std::uint64_t onDisk = 0;  // bytes in the partial file
    std::uint64_t expected = 0;
    const std::atomic<bool>* cancelled = nullptr;
    ProgressReporter* reporter = nullptr;
    bool bodyStarted = false;
    std::string failure;         // why a callback stopped the transfer
    bool stoppedOnRequest = false;  // by `cancelled`
    bool discardPartial = false;  // the partial file cannot be resumed

    bool isCancelled() const { return cancelled && cancelled->load(std::memory_order_relaxed); }
};

constexpr const char* kCancelled = "the download was cancelled";

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    if (t.isCancelled()) {
        t.stoppedOnRequest = true;
        return 0;
    }
    if (!t.bodyStarted) {
        t.bodyStarted = true;
        long status = 0;
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
        // Anything but a partial answer is the whole file: start over.
        if (status != 206 && t.onDisk > 0) {
            if (ftruncate(t.fd, 0) != 0 || lseek(t.fd, 0, SEEK_SET) != 0) {
                t.failure = fileErrorText(errno);
                return 0;
            }
            t.onDisk = 0;
        }
    }
    if (t.onDisk + length > t.expected) {
        t.failure = "the server sent a larger file than expected";
        t.discardPartial = true;
        return 0;
    }
    for (std::size_t written = 0; written < length;) {
        ssize_t n = write(t.fd, data + written, length - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            t.failure = fileErrorText(errno);
            return 0;
        }
        written += static_cast<std::size_t>(n);
    }
    t.onDisk += length;
    t.reporter->update(t.onDisk, false);
    return length;
}

int checkCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (!t.isCancelled()) return 0;
    t.stoppedOnRequest = true;
    return 1;
}

std::string describe(CURLcode code, CURL* curl) {
    switch (code) {
    case CURLE_HTTP_RETURNED_ERROR: {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return "the server answered " + std::to_string(status);
    }
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return "no network connection";
    case CURLE_OPERATION_TIMEDOUT: return "the connection timed out";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return "the connection was interrupted";
    case CURLE_PEER_FAILED_VERIFICATION: return "the server's certificate could not be verified";
    case CURLE_SSL_CONNECT_ERROR: return "a secure connection could not be established";
    case CURLE_UNSUPPORTED_PROTOCOL: return "the server redirected to an address that is not secure";
    case CURLE_TOO_MANY_REDIRECTS: return "the server redirected too many times";
    default: return curl_easy_strerror(code);
    }
}

}  // namespace

CurlModelDownloader::Configuration CurlModelDownloader::builtInConfiguration(
    std::function<std::optional<std::string>()> hubFromSetting) {
    Configuration configuration;
    configuration.hubBaseUrl = WORDLARK_MODEL_HUB_URL;
    if (const char* environment = std::getenv("WORDLARK_MODEL_HUB_URL")) configuration.hubFromEnvironment = environment;
    configuration.hubFromSetting = std::move(hubFromSetting);
    for (const auto& model : kSpeechModels) {
        configuration.models.push_back({std::string(model.variant), std::string(model.fileName), model.size,
                                        std::string(model.sha256)});
    }
    return configuration;
}

CurlModelDownloader::CurlModelDownloader(Configuration configuration, const dispatch::Clock& clock)
    : configuration_(std::move(configuration)), clock_(clock) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<std::filesystem::path, ModelDownloadError> CurlModelDownloader::downloadModel(
    std::string_view variant, const std::filesystem::path& baseFolder, const ProgressHandler& progress,
    const std::atomic<bool>* cancelled) {
    auto known = std::find_if(configuration_.models.begin(), configuration_.models.end(),
                              [variant](const ModelFileSource& source) { return source.variant == variant; });
    if (known == configuration_.models.end()) return failure("unknown model variant " + std::string(variant));
    const auto& model = *known;
    if (model.sha256.empty() || model.size == 0) return failure("the model's size and checksum are not configured");
    const HubAddress hub = chooseHubAddress(configuration_);
    if (!hub.refusal.empty()) return failure(hub.refusal);
    auto url = hub.url;
    if (!url.empty() && url.back() != '/') url += '/';
    url += model.fileName;
    // What passed above may speak plain http only when it is http itself
    // (to this computer); everything else, redirects included, is https.
    const bool plainHttp = lowercase(url).starts_with("http:");

    auto folder = baseFolder / model.variant;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return failure(fileErrorText(ec.value()));
    auto finalPath = folder / model.fileName;
    auto partialPath = folder / (model.fileName + ".partial");

    auto existing = std::filesystem::file_size(partialPath, ec);
    if (ec) existing = 0;
    if (existing > model.size) {
        std::filesystem::remove(partialPath, ec);
        existing = 0;
    }
    auto space = std::filesystem::space(folder, ec);
    if (!ec && space.available < model.size - existing) return failure("not enough disk space");

    ProgressReporter reporter(progress, clock_, configuration_.progressInterval, model.size);
    if (existing < model.size) {
        Transfer t;
        t.fd = open(partialPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (t.fd < 0) return failure(fileErrorText(errno));
        t.onDisk = existing;
        t.expected = model.size;
        t.cancelled = cancelled;
        t.reporter = &reporter;
        lseek(t.fd, static_cast<off_t>(existing), SEEK_SET);

        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
        if (!curl) {
            close(t.fd);
            return failure("the download could not be started");
        }
        t.curl = curl.get();
        auto range = std::to_string(existing) + "-";
        auto userAgent = std::string("Wordlark/") + WORDLARK_VERSION;
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, plainHttp ? "http,https" : "https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.c_str());
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, configuration_.connectTimeoutSeconds);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, configuration_.stallBytesPerSecond);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, configuration_.stallTimeoutSeconds);
        if (existing > 0) curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, checkCancelled);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

        CURLcode code = curl_easy_perform(c);
        reporter.update(t.onDisk, true);
        bool synced = code == CURLE_OK && fsync(t.fd) == 0;
        int syncError = errno;
        close(t.fd);
        if (code != CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
            // Nothing to resume from, or a partial file the server will not
            // continue (416: the range is past its end).
            if (t.discardPartial || t.onDisk == 0 || status == 416) std::filesystem::remove(partialPath, ec);
            if (t.stoppedOnRequest) return fail(ModelDownloadError::cancelled(kCancelled));
            return failure(t.failure.empty() ? describe(code, c) : t.failure);
        }
        if (!synced) return failure(fileErrorText(syncError));
    }

    auto size = std::filesystem::file_size(partialPath, ec);
    if (ec) return failure(fileErrorText(ec.value()));
    if (size != model.size) {
        // A transfer that ended cleanly but short (the server closed early):
        // what arrived can be resumed.
        return failure("the connection was interrupted");
    }
    auto digest = sha256Hex(partialPath);
    if (!digest) return failure("the downloaded file could not be read");
    if (*digest != lowercase(model.sha256)) {
        std::filesystem::remove(partialPath, ec);
        return failure("checksum mismatch");
    }
    if (std::rename(partialPath.c_str(), finalPath.c_str()) != 0) return failure(fileErrorText(errno));
    syncFolder(folder);
    return folder;
}

}  // namespace wordlark
