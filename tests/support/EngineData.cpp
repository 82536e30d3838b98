#include "support/EngineData.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

namespace wordlark::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kMagic = 0x67676d6c;  // "ggml"
constexpr std::int32_t kFftBins = 201;
constexpr std::int32_t kLongestToken = 1024;  // far above any real token

std::vector<fs::path> dataFolders() {
    std::vector<fs::path> folders{fs::path(WORDLARK_SHARED_DIR) / "engine"};
    if (const char* env = std::getenv("WORDLARK_ENGINE_TEST_DATA"); env && *env) folders.emplace_back(env);
    return folders;
}

fs::path modelsFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return fs::path(data) / "Wordlark" / "Models";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share/Wordlark/Models";
    return {};
}

// The vocabulary size and mel bins that tell the layouts apart.
std::pair<std::int32_t, std::int32_t> layoutOf(EngineHead head) {
    switch (head) {
        case EngineHead::english: return {51864, 80};
        case EngineHead::multilingual: return {51865, 80};
        case EngineHead::multilingual128: return {51866, 128};
    }
    return {0, 0};
}

std::optional<std::vector<std::byte>> headOfLayout(const fs::path& file, EngineHead head) {
    auto bytes = readModelHead(file);
    if (!bytes) return std::nullopt;
    std::int32_t vocabulary = 0, mels = 0;
    std::memcpy(&vocabulary, bytes->data() + 4, 4);
    std::memcpy(&mels, bytes->data() + 4 + 9 * 4, 4);
    if (std::pair{vocabulary, mels} != layoutOf(head)) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<std::vector<std::byte>> findEngineHead(EngineHead head, const std::vector<fs::path>& folders,
                                                     const fs::path& models) {
    for (const fs::path& folder : folders) {
        if (auto bytes = headOfLayout(folder / engineHeadFileName(head), head)) return bytes;
    }
    std::error_code ec;
    if (models.empty() || !fs::is_directory(models, ec)) return std::nullopt;
    std::vector<fs::path> candidates;
    for (const auto& entry : fs::directory_iterator(models, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("ggml-") && name.ends_with(".bin")) candidates.push_back(entry.path());
    }
    std::sort(candidates.begin(), candidates.end());  // the same choice on every run
    for (const fs::path& file : candidates) {
        if (auto bytes = headOfLayout(file, head)) return bytes;
    }
    return std::nullopt;
}

std::string engineHeadFileName(EngineHead head) {
    switch (head) {
        case EngineHead::english: return "vocab-mel-english.ggml.bin";
        case EngineHead::multilingual: return "vocab-mel-multilingual.ggml.bin";
        case EngineHead::multilingual128: return "vocab-mel128-multilingual.ggml.bin";
    }
    return {};
}

const std::vector<std::byte>* engineHead(EngineHead head) {
    static std::mutex mutex;
    static std::map<EngineHead, std::optional<std::vector<std::byte>>> found;
    const std::lock_guard lock(mutex);
    auto it = found.find(head);
    if (it == found.end()) it = found.emplace(head, findEngineHead(head, dataFolders(), modelsFolder())).first;
    return it->second ? &*it->second : nullptr;
}

std::optional<fs::path> engineDataFile(std::string_view name) {
    for (const fs::path& folder : dataFolders()) {
        std::error_code ec;
        if (fs::is_regular_file(folder / name, ec)) return folder / name;
    }
    return std::nullopt;
}

std::string engineDataMissing(std::string_view file) {
    return "needs the real engine data " + std::string(file) + ": put it in " +
           (fs::path(WORDLARK_SHARED_DIR) / "engine").lexically_normal().string() +
           " or in the folder named by WORDLARK_ENGINE_TEST_DATA";
}

std::string engineHeadMissing(EngineHead head) {
    const char* model = head == EngineHead::english        ? "an English-only speech model (ggml-*.en.bin)"
                        : head == EngineHead::multilingual ? "a multilingual speech model"
                                                           : "the large-v3 or large-v3-turbo speech model";
    return engineDataMissing(engineHeadFileName(head)) + ", or download " + model + " with Wordlark";
}

bool engineDataRequired() {
    const char* required = std::getenv("WORDLARK_REQUIRE_ENGINE_TEST_DATA");
    return required && *required && std::string_view(required) != "0";
}

std::optional<std::vector<std::byte>> readModelHead(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::byte> head;
    auto read = [&](std::size_t size) {
        const std::size_t at = head.size();
        head.resize(at + size);
        in.read(reinterpret_cast<char*>(head.data() + at), std::streamsize(size));
        return bool(in);
    };
    auto int32At = [&](std::size_t at) {
        std::int32_t v = 0;
        std::memcpy(&v, head.data() + at, 4);
        return v;
    };
    // Magic and the eleven hyper-parameters.
    if (!read(48) || std::uint32_t(int32At(0)) != kMagic) return std::nullopt;
    const std::int32_t vocabulary = int32At(4);
    const std::int32_t mels = int32At(4 + 9 * 4);
    if (vocabulary < 51864 || vocabulary > 51866 || (mels != 80 && mels != 128)) return std::nullopt;
    // The filter bank.
    if (!read(8) || int32At(48) != mels || int32At(52) != kFftBins) return std::nullopt;
    if (!read(std::size_t(mels) * kFftBins * 4)) return std::nullopt;
    // The vocabulary: a count, then each token's length and bytes.
    const std::size_t countAt = head.size();
    if (!read(4)) return std::nullopt;
    const std::int32_t count = int32At(countAt);
    if (count < 0 || count > vocabulary) return std::nullopt;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!read(4)) return std::nullopt;
        const std::int32_t length = int32At(head.size() - 4);
        if (length < 0 || length > kLongestToken || !read(std::size_t(length))) return std::nullopt;
    }
    return head;
}

}  // namespace wordlark::testing
