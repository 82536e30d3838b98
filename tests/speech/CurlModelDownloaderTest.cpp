// The model download end to end: the download service on the virtual clock,
// the libcurl downloader, and a local HTTP server serving a small stand-in
// for the model file.

#include "platform/linux/CurlModelDownloader.h"
#include "speech/ModelDownloadService.h"
#include "speech/SpeechSurroundings.h"
#include "support/LocalHttpServer.h"
#include "support/Sha256.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace wordlark {
namespace {

constexpr std::size_t kModelSize = 300000;
const std::string kFilePath = "/models/ggml-small.bin";

std::string modelBytes() {
    std::mt19937 random(7);
    std::string bytes(kModelSize, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    return bytes;
}

using testing::sha256;

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A clock that never moves: only the first report and the end of a transfer
// get through the once-per-interval limit.
struct FrozenClock final : dispatch::Clock {
    double now() const override { return 42.0; }
};

// A server with the model file, a downloader configured for it, and the
// service's surroundings.
struct DownloadRig : testing::SpeechSurroundings {
    DownloadRig() {
        server.serve(kFilePath, model);
        configuration.hubBaseUrl = server.baseUrl() + "/models";
        configuration.models = {{"openai_whisper-small", "ggml-small.bin", kModelSize, sha256(model)}};
        configuration.allowInsecureLoopbackForTesting = true;
    }

    std::unique_ptr<ModelDownloadService> makeService() {
        return std::make_unique<ModelDownloadService>(
            dispatcher, location, std::make_shared<CurlModelDownloader>(configuration, clock));
    }

    std::filesystem::path folder() const { return paths.modelsDirectory / "openai_whisper-small"; }
    std::filesystem::path finalFile() const { return folder() / "ggml-small.bin"; }

    const std::string model = modelBytes();
    testing::LocalHttpServer server;
    CurlModelDownloader::Configuration configuration;
    FrozenClock clock;
};

class ModelDownloadTest : public ::testing::Test, public DownloadRig {};

TEST_F(ModelDownloadTest, DownloadsChecksAndRemembersTheModel) {
    auto service = makeService();
    std::vector<double> seen;
    auto subscription = service->progress.subscribe([&](double p) { seen.push_back(p); });
    service->downloadModel();
    service->downloadModel();
    dispatcher.runUntilIdle();

    EXPECT_EQ(service->error(), std::nullopt);
    EXPECT_FALSE(service->isDownloading());
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(sha256(contents(finalFile())), sha256(model));
    EXPECT_FALSE(std::filesystem::exists(folder() / "ggml-small.bin.partial"));
    EXPECT_EQ(preferences.downloadedModelPath(), folder().string());
    EXPECT_TRUE(location.isModelDownloaded());
    ASSERT_EQ(seen.size(), 2u) << "first report, then the end: the interval holds the rest back";
    EXPECT_GT(seen[0], 0.0);
    EXPECT_EQ(seen[1], 1.0);
}

TEST_F(ModelDownloadTest, DroppedConnectionIsResumedByTheNextRequest) {
    server.dropNextAfter(kFilePath, kModelSize * 4 / 10);
    auto service = makeService();
    service->downloadModel();
    dispatcher.runUntilIdle();

    EXPECT_EQ(service->error(), "Download failed: the connection was interrupted");
    EXPECT_EQ(service->progress(), 0.4);
    EXPECT_FALSE(location.isModelDownloaded());
    EXPECT_FALSE(std::filesystem::exists(finalFile()));

    service->downloadModel();
    dispatcher.runUntilIdle();

    EXPECT_EQ(service->error(), std::nullopt);
    EXPECT_EQ(service->progress(), 1.0);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].range, std::nullopt);
    EXPECT_EQ(requests[1].range, "bytes=120000-");
    EXPECT_EQ(sha256(contents(finalFile())), sha256(model));
    EXPECT_TRUE(location.isModelDownloaded());
}

// A port on 127.0.0.1 that nothing listens on.
int closedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

TEST_F(ModelDownloadTest, FailuresNeverReplaceAnEarlierModel) {
    struct Case {
        const char* name;
        std::function<void(DownloadRig&)> arrange;
        std::string error;
        std::size_t requests;
    };
    const Case cases[] = {
        {"missing file", [](auto& t) { t.server.answer(kFilePath, 404); }, "the server answered 404", 1},
        {"wrong checksum", [](auto& t) { t.configuration.models[0].sha256 = std::string(64, '0'); }, "checksum mismatch",
         1},
        {"redirect to plain http",
         [](auto& t) {
             t.server.serve("/elsewhere", t.model);
             t.server.redirect(kFilePath, t.server.baseUrl() + "/elsewhere");
         },
         "the server redirected to an address that is not secure", 1},
        {"plain http without the test option",
         [](auto& t) { t.configuration.allowInsecureLoopbackForTesting = false; },
         "the model address is not a secure (https) address", 0},
        {"no space for the file", [](auto& t) { t.configuration.models[0].size = std::uint64_t(1) << 60; },
         "not enough disk space", 0},
        {"server unreachable",
         [](auto& t) { t.configuration.hubBaseUrl = "http://127.0.0.1:" + std::to_string(closedPort()); },
         "no network connection", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadRig t;
        std::filesystem::create_directories(t.folder());
        std::ofstream(t.finalFile()) << "earlier model";
        t.preferences.setDownloadedModelPath(t.folder().string());
        c.arrange(t);

        auto service = t.makeService();
        service->downloadModel();
        t.dispatcher.runUntilIdle();

        EXPECT_EQ(service->error(), "Download failed: " + c.error);
        EXPECT_FALSE(service->isDownloading());
        EXPECT_EQ(t.server.requests().size(), c.requests);
        EXPECT_EQ(contents(t.finalFile()), "earlier model");
        EXPECT_EQ(t.preferences.downloadedModelPath(), t.folder().string());
        EXPECT_FALSE(std::filesystem::exists(t.folder() / "ggml-small.bin.partial"))
            << "nothing was kept that a later attempt could resume";
    }
}

TEST_F(ModelDownloadTest, CancelledDownloadStopsAndKeepsNoModel) {
    CurlModelDownloader downloader(configuration, clock);
    std::atomic<bool> cancelled{true};
    auto outcome = downloader.downloadModel("openai_whisper-small", paths.modelsDirectory, {}, &cancelled);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "the download was cancelled");
    EXPECT_TRUE(outcome.error().isCancelled()) << "callers tell a cancellation by its kind";
    EXPECT_FALSE(std::filesystem::exists(finalFile()));
}

TEST_F(ModelDownloadTest, AServerThatDripsIsGivenUpAndWhatArrivedIsKept) {
    // 50 bytes a second: something arrives all the time, far below 1 KB/s.
    const std::string small = model.substr(0, 200);
    server.serve(kFilePath, small);
    server.drip(kFilePath, std::chrono::milliseconds(20));
    configuration.models[0].size = small.size();
    configuration.models[0].sha256 = sha256(small);
    configuration.stallTimeoutSeconds = 1;
    CurlModelDownloader downloader(configuration, clock);

    auto outcome = downloader.downloadModel("openai_whisper-small", paths.modelsDirectory, {});

    ASSERT_FALSE(outcome) << "the whole file dripped in: the stall went unnoticed";
    EXPECT_EQ(outcome.error().message, "the connection timed out");
    EXPECT_FALSE(std::filesystem::exists(finalFile()));
    const auto kept = std::filesystem::file_size(folder() / "ggml-small.bin.partial");
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, small.size());
}

TEST_F(ModelDownloadTest, TheUsersAddressGoesBeforeTheBuiltInHubAndMustBeHttpsOrThisComputer) {
    struct Case {
        const char* name;
        std::optional<std::string> environment;
        std::optional<std::string> setting;
        std::string error;  // empty: downloaded from /mirror
    };
    const std::string mirror = server.baseUrl() + "/mirror";
    const std::string other = server.baseUrl() + "/other";
    const std::string refusedEnvironment =
        "the model address from WORDLARK_MODEL_HUB_URL is not an https address (plain http only to this computer)";
    const std::string refusedSetting = "the model address from the modelDownloadSource setting is not an https "
                                       "address (plain http only to this computer)";
    const Case cases[] = {
        {"environment", mirror, std::nullopt, ""},
        {"setting", std::nullopt, mirror, ""},
        {"environment before setting", mirror, other, ""},
        {"empty environment: the setting", "", mirror, ""},
        {"neither: the built-in hub", "", "", "no network connection"},
        {"setting with http to another computer", std::nullopt, "http://192.0.2.1/models", refusedSetting},
        {"environment with another scheme", "ftp://127.0.0.1/models", mirror, refusedEnvironment},
        {"environment not an address", "mirror", mirror, refusedEnvironment},
    };
    server.serve("/mirror/ggml-small.bin", model);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = server.requests().size();
        auto chosen = configuration;
        // The built-in address is never plain http here, and nothing answers it.
        chosen.allowInsecureLoopbackForTesting = false;
        chosen.hubBaseUrl = "https://127.0.0.1:" + std::to_string(closedPort());
        chosen.hubFromEnvironment = c.environment;
        chosen.hubFromSetting = [&c] { return c.setting; };
        testing::TempDir base;
        CurlModelDownloader downloader(chosen, clock);
        auto outcome = downloader.downloadModel("openai_whisper-small", base.path(), {});
        const auto requests = server.requests();
        if (c.error.empty()) {
            ASSERT_TRUE(outcome) << outcome.error().message;
            ASSERT_EQ(requests.size(), before + 1);
            EXPECT_EQ(requests.back().path, "/mirror/ggml-small.bin");
            EXPECT_EQ(sha256(contents(base / "openai_whisper-small" / "ggml-small.bin")), sha256(model));
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().message, c.error);
            EXPECT_EQ(requests.size(), before) << "a refused address is never asked";
        }
    }
}

TEST(ModelDownloadAddress, HttpsEverywhereHttpOnlyToThisComputer) {
    struct Case {
        const char* url;
        bool withHttp;  // plain http to this computer allowed
        bool withoutHttp;
    };
    const Case cases[] = {
        {"https://huggingface.co/ggerganov/whisper.cpp/resolve/main", true, true},
        {"HTTPS://Mirror.Example/models", true, true},
        {"http://127.0.0.1:8080/models", true, false},
        {"http://localhost/models", true, false},
        {"http://[::1]:8080", true, false},
        {"HTTP://LOCALHOST/", true, false},
        {"http://mirror.example/models", false, false},
        {"http://127.0.0.1.example.com/", false, false},
        {"http://localhost.example/", false, false},
        {"ftp://127.0.0.1/models", false, false},
        {"file:///tmp/models", false, false},
        {"mirror.example/models", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CurlModelDownloader::isPermittedAddress(c.url, true), c.withHttp) << c.url;
        EXPECT_EQ(CurlModelDownloader::isPermittedAddress(c.url, false), c.withoutHttp) << c.url;
    }
}

TEST(ModelDownloadAddress, TheEnvironmentIsReadAtRunTimeAndTheSettingAtEachDownload) {
    ::unsetenv("WORDLARK_MODEL_HUB_URL");
    const auto plain = CurlModelDownloader::builtInConfiguration();
    EXPECT_EQ(plain.hubFromEnvironment, std::nullopt);
    EXPECT_TRUE(plain.hubBaseUrl.starts_with("https://")) << plain.hubBaseUrl;
    EXPECT_EQ(plain.stallBytesPerSecond, 1024);
    EXPECT_EQ(plain.stallTimeoutSeconds, 30);

    ::setenv("WORDLARK_MODEL_HUB_URL", "https://mirror.example/models", 1);
    int asked = 0;
    const auto chosen = CurlModelDownloader::builtInConfiguration([&asked] {
        ++asked;
        return std::optional<std::string>("https://setting.example");
    });
    ::unsetenv("WORDLARK_MODEL_HUB_URL");
    EXPECT_EQ(chosen.hubFromEnvironment, "https://mirror.example/models");
    EXPECT_EQ(chosen.hubBaseUrl, plain.hubBaseUrl);
    EXPECT_EQ(asked, 0) << "the setting is read when a download starts";
    ASSERT_TRUE(chosen.hubFromSetting);
    EXPECT_EQ(chosen.hubFromSetting(), "https://setting.example");
}

}  // namespace
}  // namespace wordlark
