#include "support/SyntheticModel.h"

#include "engine/Fp16.h"
#include "engine/MelSpectrogram.h"
#include "engine/ModelFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string_view>
#include <stdexcept>

namespace wordlark::testing {
namespace {

using engine::TensorType;

// Text tokens stored in the published model files (English-only models use
// all but the last).
constexpr std::size_t kStoredTextTokens = 50257;

// Bytes per block of 32 values (per value for f32/f16), mirroring the file format.
std::size_t storedBytes(TensorType type, std::size_t values) {
    switch (type) {
        case TensorType::f32: return values * 4;
        case TensorType::f16: return values * 2;
        case TensorType::q4_0: return values / 32 * 18;
        case TensorType::q4_1: return values / 32 * 20;
        case TensorType::q5_0: return values / 32 * 22;
        case TensorType::q5_1: return values / 32 * 24;
        case TensorType::q8_0: return values / 32 * 34;
    }
    return 0;
}

// The file's summary of its weights: quantisation version × 1000 + kind.
std::int32_t fileType(TensorType type) {
    switch (type) {
        case TensorType::f32: return 0;
        case TensorType::f16: return 1;
        case TensorType::q4_0: return 2002;
        case TensorType::q4_1: return 2003;
        case TensorType::q8_0: return 2007;
        case TensorType::q5_0: return 2008;
        case TensorType::q5_1: return 2009;
    }
    return 0;
}

// The bytes of tokens 0..255: printable ASCII '!'..'~', 0xA1..0xAC,
// 0xAE..0xFF, then the remaining bytes in increasing order.
std::vector<std::string> byteTokens() {
    std::vector<std::string> tokens;
    std::vector<bool> taken(256);
    auto take = [&](int first, int last) {
        for (int b = first; b <= last; ++b) {
            tokens.emplace_back(1, char(b));
            taken[std::size_t(b)] = true;
        }
    };
    take('!', '~');
    take(0xA1, 0xAC);
    take(0xAE, 0xFF);
    for (int b = 0; b < 256; ++b) {
        if (!taken[std::size_t(b)]) tokens.emplace_back(1, char(b));
    }
    return tokens;
}

// Magic, hyper-parameters (filled in later), filter bank and vocabulary.
std::vector<std::byte> syntheticHead(int mels) {
    const std::vector<float> filters = engine::melFilterBank(mels);
    const auto& tokens = syntheticTokens();
    std::size_t size = 4 + 11 * 4 + 8 + filters.size() * sizeof(float) + 4;
    for (const std::string& token : tokens) size += 4 + token.size();
    std::vector<std::byte> head(size);
    std::size_t at = 0;
    auto put = [&](const void* data, std::size_t n) {
        std::memcpy(head.data() + at, data, n);
        at += n;
    };
    auto putInt32 = [&](std::int32_t v) { put(&v, 4); };
    putInt32(std::int32_t(engine::kModelMagic));
    at += 11 * 4;
    putInt32(mels);
    putInt32(engine::kFftBins);
    put(filters.data(), filters.size() * sizeof(float));
    putInt32(std::int32_t(tokens.size()));
    for (const std::string& token : tokens) {
        putInt32(std::int32_t(token.size()));
        put(token.data(), token.size());
    }
    return head;
}

class Writer {
public:
    explicit Writer(SyntheticModel& model) : model_(model) {}
    void int32(std::int32_t v) { append(&v, 4); }
    void append(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::byte*>(data);
        model_.bytes.insert(model_.bytes.end(), p, p + size);
    }

    void tensor(const std::string& name, std::vector<std::int32_t> dims, TensorType type, const std::vector<float>& values) {
        model_.tensorOffsets[name] = model_.bytes.size();
        int32(std::int32_t(dims.size()));
        int32(std::int32_t(name.size()));
        int32(std::int32_t(type));
        for (std::int32_t d : dims) int32(d);
        append(name.data(), name.size());
        const std::size_t start = model_.bytes.size();
        model_.bytes.resize(start + storedBytes(type, values.size()));
        std::byte* out = model_.bytes.data() + start;
        switch (type) {
            case TensorType::f32:
                std::memcpy(out, values.data(), values.size() * 4);
                break;
            case TensorType::f16:
                for (std::size_t i = 0; i < values.size(); ++i) {
                    const std::uint16_t h = engine::floatToHalf(values[i]);
                    std::memcpy(out + 2 * i, &h, 2);
                }
                break;
            default: {
                const std::size_t block = storedBytes(type, 32);
                for (std::size_t b = 0; b < values.size() / 32; ++b) quantizeBlock(type, values.data() + 32 * b, out + block * b);
            }
        }
    }

private:
    SyntheticModel& model_;
};

}  // namespace

const std::vector<std::string>& syntheticTokens() {
    static const std::vector<std::string> tokens = [] {
        std::vector<std::string> t = byteTokens();
        // Pieces and runs of punctuation, then symbols after a space.
        for (const char* piece : {"th", "he", "in", "er", "an", "re", "on", "at", "en", "nd", "ing", "ed", "ly",
                                  "'s", "'t", "'re", "'ll", "...", "--", "<<", ">>", "((", "))",
                                  "[[", "]]"}) {
            t.emplace_back(piece);
        }
        for (const char* symbol : {"  ", " (", " )", " [", " -", " '", " \"", " .", " ,", " *", " #", " <<",
                                   " \xE2\x99"}) {
            t.emplace_back(symbol);
        }
        // A piece of a CJK character (U+56xx) and U+FFFD, which stays one.
        t.emplace_back("\xE5\x9B");
        t.emplace_back("\xEF\xBF\xBD");
        // Words after a space, in lower case and capitalised.
        for (const char* word :
             {"the",   "a",     "an",    "and",   "or",    "of",    "to",    "in",    "on",    "at",    "is",
              "it",    "was",   "be",    "we",    "you",   "he",    "she",   "they",  "this",  "that",  "there",
              "here",  "with",  "for",   "from",  "not",   "but",   "so",    "do",    "go",    "run",   "end",
              "one",   "two",   "three", "four",  "five",  "hi",    "ho",    "hello", "hallo", "world", "again",
              "words", "word",  "text",  "plain", "next",  "more",  "long",  "short", "sure",  "some",  "good",
              "clear", "cat",   "dog",   "la",    "b",     "c",     "x",     "paris", "jane",  "doe",   "time",
              "day",   "night", "speech", "voice", "model", "test", "yes",   "no",    "okay",  "thank", "thanks",
              "please", "new",  "old",   "big",   "small", "first", "last",  "what",  "when",  "where", "why",
              "how",   "who",   "all",   "each",  "every", "many",  "much",  "little", "very", "just",  "now",
              "then",  "today", "name",  "file",  "note",  "send",  "call",  "meet",  "see",   "say",   "said"}) {
            std::string lower = std::string(" ") + word;
            std::string upper = lower;
            upper[1] = char(upper[1] - 'a' + 'A');
            t.push_back(lower);
            t.push_back(upper);
        }
        // Made-up words of syllables (" ba", " bebi", ...) fill the rest of
        // the real layout's 50257 text tokens, so that every text token a
        // random model picks has text.
        static constexpr std::string_view consonants = "bdfghklmnprstvz";
        static constexpr std::string_view vowels = "aeiou";
        constexpr std::size_t syllables = consonants.size() * vowels.size();
        std::set<std::string> taken(t.begin(), t.end());
        for (std::size_t n = 0; t.size() < kStoredTextTokens; ++n) {
            std::string word = " ";
            for (std::size_t rest = n;; rest = rest / syllables - 1) {
                word += consonants[rest % syllables / vowels.size()];
                word += vowels[rest % vowels.size()];
                if (rest < syllables) break;
            }
            if (taken.insert(word).second) t.push_back(std::move(word));
        }
        return t;
    }();
    return tokens;
}

SyntheticModelSpec SyntheticModelSpec::tiny() {
    SyntheticModelSpec s;
    s.audioState = s.textState = 384;
    s.audioHeads = s.textHeads = 6;
    s.audioLayers = s.textLayers = 4;
    s.weightType = TensorType::f16;
    return s;
}

SyntheticModelSpec SyntheticModelSpec::base() {
    SyntheticModelSpec s;
    s.audioState = s.textState = 512;
    s.audioHeads = s.textHeads = 8;
    s.audioLayers = s.textLayers = 6;
    s.weightType = TensorType::f16;
    return s;
}

SyntheticModelSpec SyntheticModelSpec::small() {
    SyntheticModelSpec s;
    s.audioState = s.textState = 768;
    s.audioHeads = s.textHeads = 12;
    s.audioLayers = s.textLayers = 12;
    s.weightType = TensorType::f16;
    return s;
}

void quantizeBlock(TensorType type, const float* x, std::byte* block) {
    float maxAbs = 0, min = x[0], max = x[0];
    for (int i = 0; i < 32; ++i) {
        maxAbs = std::max(maxAbs, std::fabs(x[i]));
        min = std::min(min, x[i]);
        max = std::max(max, x[i]);
    }
    auto putHalf = [&](std::size_t at, float v) {
        const std::uint16_t h = engine::floatToHalf(v);
        std::memcpy(block + at, &h, 2);
    };
    auto code = [](float v, float d, int offset, int top) {
        const int q = d > 0 ? int(std::lround(v / d)) + offset : offset;
        return std::clamp(q, 0, top);
    };
    // Packs 32 codes of up to 5 bits: low nibbles at `nibbles`, fifth bits at `high`.
    auto pack = [&](const int* q, std::size_t nibbles, std::ptrdiff_t high) {
        std::uint32_t bits = 0;
        for (int j = 0; j < 16; ++j) {
            block[nibbles + std::size_t(j)] = std::byte((q[j] & 0x0f) | ((q[j + 16] & 0x0f) << 4));
            bits |= std::uint32_t((q[j] >> 4) & 1) << j;
            bits |= std::uint32_t((q[j + 16] >> 4) & 1) << (j + 16);
        }
        if (high >= 0) std::memcpy(block + high, &bits, 4);
    };
    int q[32];
    switch (type) {
        case TensorType::q8_0: {
            const float d = maxAbs / 127.0f;
            putHalf(0, d);
            const float stored = engine::halfToFloat(engine::floatToHalf(d));
            for (int i = 0; i < 32; ++i) {
                const int v = stored > 0 ? int(std::lround(x[i] / stored)) : 0;
                block[2 + i] = std::byte(std::int8_t(std::clamp(v, -127, 127)));
            }
            return;
        }
        case TensorType::q4_0:
        case TensorType::q5_0: {
            const bool five = type == TensorType::q5_0;
            const float d = maxAbs / (five ? 15.0f : 7.0f);
            putHalf(0, d);
            const float stored = engine::halfToFloat(engine::floatToHalf(d));
            for (int i = 0; i < 32; ++i) q[i] = code(x[i], stored, five ? 16 : 8, five ? 31 : 15);
            pack(q, five ? 6 : 2, five ? 2 : -1);
            return;
        }
        case TensorType::q4_1:
        case TensorType::q5_1: {
            const bool five = type == TensorType::q5_1;
            const float d = (max - min) / (five ? 31.0f : 15.0f);
            putHalf(0, d);
            putHalf(2, min);
            const float storedD = engine::halfToFloat(engine::floatToHalf(d));
            const float storedMin = engine::halfToFloat(engine::floatToHalf(min));
            for (int i = 0; i < 32; ++i) q[i] = code(x[i] - storedMin, storedD, 0, five ? 31 : 15);
            pack(q, five ? 8 : 4, five ? 4 : -1);
            return;
        }
        default:
            return;
    }
}

SyntheticModel makeSyntheticModel(const SyntheticModelSpec& spec) {
    SyntheticModel model;
    std::vector<std::byte> head = syntheticHead(spec.mels);
    // The head: magic, 11 hyper-parameters, mel filters, vocabulary. Only the
    // hyper-parameters change.
    const std::int32_t nVocab = spec.mels == 128 ? 51866 : spec.multilingual ? 51865 : 51864;
    const std::int32_t hparams[11] = {nVocab,           1500,         spec.audioState, spec.audioHeads,
                                      spec.audioLayers, spec.textCtx, spec.textState,  spec.textHeads,
                                      spec.textLayers,  spec.mels,    fileType(spec.weightType)};
    std::memcpy(head.data() + 4, hparams, sizeof hparams);
    model.vocabularyOffset = 4 + sizeof hparams + 8 + std::size_t(spec.mels) * 201 * 4;
    if (spec.storedTokens >= 0) {
        // Keep the first tokens only: walk the stored (count, length, bytes) list.
        std::int32_t count = 0;
        std::memcpy(&count, head.data() + model.vocabularyOffset, 4);
        const std::int32_t kept = std::min(count, spec.storedTokens);
        std::size_t end = model.vocabularyOffset + 4;
        for (std::int32_t i = 0; i < kept; ++i) {
            std::int32_t length = 0;
            std::memcpy(&length, head.data() + end, 4);
            end += 4 + std::size_t(length);
        }
        std::memcpy(head.data() + model.vocabularyOffset, &kept, 4);
        head.resize(end);
    }
    model.bytes = head;

    Writer w(model);
    std::mt19937 random(spec.seed);
    auto uniform = [&](std::size_t n, float scale, float center = 0.0f) {
        std::uniform_real_distribution<float> d(-scale, scale);
        std::vector<float> v(n);
        for (float& x : v) x = center + d(random);
        return v;
    };
    const TensorType matrixType = spec.weightType;
    const TensorType convType = spec.weightType == TensorType::f32 ? TensorType::f32 : TensorType::f16;
    auto put = [&](const std::string& name, std::vector<std::int32_t> dims, TensorType type, std::vector<float> values) {
        if (!spec.omit.contains(name)) w.tensor(name, std::move(dims), type, values);
    };
    // A weight matrix of `out` rows × `in` values, scaled so that activations
    // keep their size from layer to layer.
    auto matrix = [&](const std::string& name, int in, int out) {
        put(name, {in, out}, matrixType, uniform(std::size_t(in) * std::size_t(out), std::sqrt(3.0f / float(in))));
    };
    auto vector = [&](const std::string& name, int n, float scale = 0.02f, float center = 0.0f) {
        put(name, {n}, TensorType::f32, uniform(std::size_t(n), scale, center));
    };
    auto layerNorm = [&](const std::string& prefix, int n) {
        vector(prefix + ".weight", n, 0.1f, 1.0f);
        vector(prefix + ".bias", n);
    };
    auto attention = [&](const std::string& prefix, int state, int keyValueState) {
        matrix(prefix + ".query.weight", state, state);
        vector(prefix + ".query.bias", state);
        matrix(prefix + ".key.weight", keyValueState, state);
        matrix(prefix + ".value.weight", keyValueState, state);
        vector(prefix + ".value.bias", state);
        matrix(prefix + ".out.weight", state, state);
        vector(prefix + ".out.bias", state);
    };
    auto mlp = [&](const std::string& prefix, int state) {
        layerNorm(prefix + "mlp_ln", state);
        matrix(prefix + "mlp.0.weight", state, 4 * state);
        vector(prefix + "mlp.0.bias", 4 * state);
        matrix(prefix + "mlp.2.weight", 4 * state, state);
        vector(prefix + "mlp.2.bias", state);
    };

    const int a = spec.audioState;
    const int t = spec.textState;
    put("encoder.positional_embedding", {a, 1500}, spec.positionType, uniform(std::size_t(a) * 1500, 0.1f));
    const int inputs = 3 * spec.mels;
    put("encoder.conv1.weight", {3, spec.mels, a}, convType,
        uniform(std::size_t(a) * std::size_t(inputs), std::sqrt(3.0f / float(inputs))));
    put("encoder.conv1.bias", {1, a}, TensorType::f32, uniform(std::size_t(a), 0.02f));
    put("encoder.conv2.weight", {3, a, a}, convType, uniform(std::size_t(a) * std::size_t(a) * 3, std::sqrt(1.0f / float(a))));
    put("encoder.conv2.bias", {1, a}, TensorType::f32, uniform(std::size_t(a), 0.02f));
    for (int i = 0; i < spec.audioLayers; ++i) {
        const std::string p = "encoder.blocks." + std::to_string(i) + ".";
        layerNorm(p + "attn_ln", a);
        attention(p + "attn", a, a);
        mlp(p, a);
    }
    layerNorm("encoder.ln_post", a);

    put("decoder.positional_embedding", {t, spec.textCtx}, TensorType::f32, uniform(std::size_t(t) * std::size_t(spec.textCtx), 0.1f));
    put("decoder.token_embedding.weight", {t, nVocab}, matrixType, uniform(std::size_t(t) * std::size_t(nVocab), 0.5f));
    for (int i = 0; i < spec.textLayers; ++i) {
        const std::string p = "decoder.blocks." + std::to_string(i) + ".";
        layerNorm(p + "attn_ln", t);
        attention(p + "attn", t, t);
        layerNorm(p + "cross_attn_ln", t);
        attention(p + "cross_attn", t, a);
        mlp(p, t);
    }
    layerNorm("decoder.ln", t);
    return model;
}

void writeSyntheticModel(const SyntheticModelSpec& spec, const std::filesystem::path& path) {
    const SyntheticModel model = makeSyntheticModel(spec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(model.bytes.data()), std::streamsize(model.bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace wordlark::testing
