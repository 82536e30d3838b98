/*
 * Builds a Model from a file or from bytes in memory. Both loaders end in bind(), which parses the
 * bytes, creates the vocabulary and asks a Binder for each tensor by name and shape. Weight
 * matrices and convolutions stay views into the loaded bytes, which the model therefore keeps
 * alive, while biases, norms and position tables are copied to f32. The Binder remembers its first
 * error and bind() checks it before handing out the model, so a partly bound model never leaves
 * this code.
 */
#include "engine/Model.h"

#include "common/Log.h"
#include "engine/Dequantize.h"
#include "engine/FileCopy.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <optional>
#include <unordered_map>

namespace wordlark::engine {
namespace {

std::string dimsText(std::span<const std::int64_t> dims) {
    std::string out = "[";
    for (std::size_t i = 0; i < dims.size(); ++i) out += concat(i ? ", " : "", dims[i]);
    return out + "]";
}

// Looks tensors up by name and checks them; the first problem is kept.
class Binder {
public:
    explicit Binder(const ModelFileContents& contents) {
        // The map points into `contents`, which must outlive the Binder and keep its tensor list
        // unchanged. If a name occurs twice, emplace keeps the first record.
        for (const TensorRecord& t : contents.tensors) byName_.emplace(t.name, &t);
    }

    const std::optional<std::string>& error() const { return error_; }

    // A matrix of `rows` rows of `cols` values: dimensions [cols, rows].
    WeightRows matrix(const std::string& name, int cols, int rows) {
        // Dimensions are stored with the fastest-varying one first, so the row length comes before
        // the number of rows.
        const TensorRecord* t = find(name, {{cols, rows}});
        if (!t) return {};
        // The last value is the size of one row in bytes: 512 columns of f32 make 2048. The data
        // itself is not copied.
        return {t->data, t->type, rows, cols, t->bytes / std::uint64_t(rows)};
    }

    // A 1-D tensor of n values (convolution biases may also be stored as [1, n]).
    std::vector<float> vector(const std::string& name, int n) {
        const TensorRecord* t = find(name, {{n}, {1, n}});
        return t ? toFloats(*t) : std::vector<float>();
    }

    // A table of `rows` rows of `cols` values, copied to f32.
    std::vector<float> table(const std::string& name, int cols, int rows) {
        const TensorRecord* t = find(name, {{cols, rows}});
        return t ? toFloats(*t) : std::vector<float>();
    }

    // A 1-D convolution with kernel 3: dimensions [3, in, out], f32 or f16.
    WeightRows convolution(const std::string& name, int in, int out) {
        const TensorRecord* t = find(name, {{3, in, out}});
        if (!t) return {};
        if (t->type != TensorType::f32 && t->type != TensorType::f16) {
            fail(concat("tensor '", name, "' has type ", tensorTypeName(t->type), ", expected f32 or f16"));
            return {};
        }
        // Each output channel becomes one row holding its whole kernel, 3 · in values, so 80 input
        // channels give rows of 240.
        return {t->data, t->type, out, 3 * in, t->bytes / std::uint64_t(out)};
    }

    LayerNormWeights layerNorm(const std::string& prefix, int n) {
        return {vector(prefix + ".weight", n), vector(prefix + ".bias", n)};
    }

    Linear linear(const std::string& prefix, int in, int out, bool hasBias = true) {
        // A row of the weight matrix produces one output, hence `in` columns and `out` rows, and
        // one bias value per row.
        Linear l{matrix(prefix + ".weight", in, out), {}};
        if (hasBias) l.bias = vector(prefix + ".bias", out);
        return l;
    }

    // Keys and values are computed from an input of width `keyValueState`, which differs in role
    // from `state` in cross-attention, where they come from the encoder. The key projection has no
    // bias tensor, so none is looked up.
    AttentionWeights attention(const std::string& prefix, int state, int keyValueState) {
        return {linear(prefix + ".query", state, state), linear(prefix + ".key", keyValueState, state, false),
                linear(prefix + ".value", keyValueState, state), linear(prefix + ".out", state, state)};
    }

    const std::map<TensorType, int>& typeCounts() const { return typeCounts_; }

private:
    const TensorRecord* find(const std::string& name, std::initializer_list<std::vector<std::int64_t>> shapes) {
        // After the first error every lookup returns null and the callers yield empty weights.
        // This lets bind() request tensors in a row without checking each one.
        if (error_) return nullptr;
        const auto it = byName_.find(name);
        if (it == byName_.end()) {
            fail(concat("tensor '", name, "' is missing"));
            return nullptr;
        }
        const TensorRecord* t = it->second;
        for (const auto& shape : shapes) {
            // The number of dimensions is compared first, so [n] and [1, n] are told apart before
            // single sizes are read.
            bool same = int(shape.size()) == t->nDims;
            for (std::size_t d = 0; same && d < shape.size(); ++d) same = t->dims[d] == shape[d];
            if (same) {
                // Only tensors of more than 1024 elements count towards the types that describe()
                // reports. A bias of 512 values is left out, one of 1280 is counted.
                if (t->elements() > 1024) ++typeCounts_[t->type];
                return t;
            }
        }
        // When several shapes are accepted, the message names only the first.
        fail(concat("tensor '", name, "' has dimensions ", dimsText({t->dims.data(), std::size_t(t->nDims)}),
                    ", expected ", dimsText(*shapes.begin())));
        return nullptr;
    }

    std::vector<float> toFloats(const TensorRecord& t) {
        std::vector<float> out(std::size_t(t.elements()));
        dequantize(t.type, t.data, out.data(), out.size());
        for (float v : out) {
            // A single NaN or infinity in a bias, norm or position table would spread through the
            // activations, so it fails the load.
            if (!std::isfinite(v)) {
                fail(concat("tensor '", t.name, "' holds values that are not finite"));
                return {};
            }
        }
        return out;
    }

    // Within the class this hides the free fail() that the loaders return; it only records the
    // message, and callers must still return an empty result.
    void fail(std::string message) {
        if (!error_) error_ = std::move(message);
    }

    std::unordered_map<std::string_view, const TensorRecord*> byName_;
    std::map<TensorType, int> typeCounts_;
    std::optional<std::string> error_;
};

}  // namespace

Result<std::shared_ptr<const Model>, std::string> Model::loadFile(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO at the path cannot hold the open up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(concat("cannot open ", path.string(), ": ", std::strerror(errno)));
    // Closes the descriptor on every return below. It holds a pointer to `fd`, which is declared
    // earlier and so outlives it.
    const std::unique_ptr<const int, void (*)(const int*)> closer(&fd, [](const int* f) { ::close(*f); });
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(concat("cannot read ", path.string(), ": ", std::strerror(errno)));
    if (!S_ISREG(info.st_mode)) return fail(concat(path.string(), " is not a regular file"));
    if (info.st_size <= 0) return fail(concat(path.string(), " is empty"));
    const std::uint64_t size = std::uint64_t(info.st_size);

    // The header first: a file that is no model, or larger than any model of
    // its dimensions, is refused before the rest of it is read.
    std::array<std::byte, kModelHeaderBytes> header{};
    const std::size_t headerLength = std::size_t(std::min<std::uint64_t>(size, header.size()));
    std::size_t got = 0;
    // pread may return fewer bytes than asked, so the loop continues at offset `got`. It also
    // leaves the file position unmoved. An interrupted call is repeated; an error or end of file
    // ends the loop, and the header parser gets only the bytes that arrived.
    while (got < headerLength) {
        const ssize_t n = ::pread(fd, header.data() + got, headerLength - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    auto hparams = parseModelHeader({header.data(), got});
    if (!hparams) return fail(hparams.error());
    if (size > largestModelFileBytes(*hparams)) {
        return fail(concat("the file is larger than any model of its dimensions (", size, " bytes)"));
    }

    auto copy = FileCopy::read(fd, info);
    if (!copy) return fail(copy.error());
    // The span is taken before the owner is moved into bind(); the move hands over ownership and
    // leaves the bytes where they are.
    const std::span<const std::byte> bytes = (*copy)->bytes();
    return bind(std::shared_ptr<const void>(std::move(*copy)), bytes);
}

Result<std::shared_ptr<const Model>, std::string> Model::loadBytes(std::vector<std::byte> bytes) {
    // The vector moves into shared storage first, because the view must point at the buffer that
    // the model will keep.
    auto owned = std::make_shared<const std::vector<std::byte>>(std::move(bytes));
    const std::span<const std::byte> view(*owned);
    return bind(std::move(owned), view);
}

Result<std::shared_ptr<const Model>, std::string> Model::bind(std::shared_ptr<const void> storage,
                                                              std::span<const std::byte> bytes) {
    auto parsed = parseModelFile(bytes);
    if (!parsed) return fail(parsed.error());
    ModelFileContents& contents = *parsed;
    // `h` refers into `contents`, which stays in place while its tokens and filters are moved out
    // below.
    const HyperParameters& h = contents.hparams;

    auto vocabulary = Vocabulary::create(h.nVocab, std::move(contents.tokens));
    if (!vocabulary) return fail(vocabulary.error());

    std::shared_ptr<Model> model(new Model());
    // The weight views bound below point into these bytes, so the model has to own them as long as
    // it exists.
    model->storage_ = std::move(storage);
    model->hparams_ = h;
    model->melFilters_ = std::move(contents.melFilters);
    model->vocabulary_ = std::move(*vocabulary);

    Binder b(contents);
    const int audio = h.nAudioState;
    const int text = h.nTextState;
    model->conv1_ = {b.convolution("encoder.conv1.weight", h.nMels, audio), b.vector("encoder.conv1.bias", audio)};
    model->conv2_ = {b.convolution("encoder.conv2.weight", audio, audio), b.vector("encoder.conv2.bias", audio)};
    model->encoderPositions_ = b.table("encoder.positional_embedding", audio, h.nAudioCtx);
    // The loop ends at the first error, so a missing layer stops the search at once. For i = 0 the
    // names begin with "encoder.blocks.0.".
    for (int i = 0; i < h.nAudioLayer && !b.error(); ++i) {
        const std::string p = concat("encoder.blocks.", i, ".");
        // Braced initializers are evaluated from left to right, so the lookups, and with them the
        // first error, follow the written order. The feed-forward part widens to four times the
        // state and back, for example 512 to 2048 to 512.
        model->encoderLayers_.push_back({b.layerNorm(p + "attn_ln", audio), b.attention(p + "attn", audio, audio),
                                         b.layerNorm(p + "mlp_ln", audio), b.linear(p + "mlp.0", audio, 4 * audio),
                                         b.linear(p + "mlp.2", 4 * audio, audio)});
    }
    model->encoderLn_ = b.layerNorm("encoder.ln_post", audio);

    // The embedding stays a view in its stored type, one row per token of the vocabulary, unlike
    // the position table, which is copied to f32.
    model->tokenEmbedding_ = b.matrix("decoder.token_embedding.weight", text, h.nVocab);
    model->decoderPositions_ = b.table("decoder.positional_embedding", text, h.nTextCtx);
    for (int i = 0; i < h.nTextLayer && !b.error(); ++i) {
        const std::string p = concat("decoder.blocks.", i, ".");
        // Self-attention takes text width throughout; cross-attention takes its keys and values
        // from the encoder output, hence `audio` as their input width.
        model->decoderLayers_.push_back({b.layerNorm(p + "attn_ln", text), b.attention(p + "attn", text, text),
                                         b.layerNorm(p + "cross_attn_ln", text),
                                         b.attention(p + "cross_attn", text, audio), b.layerNorm(p + "mlp_ln", text),
                                         b.linear(p + "mlp.0", text, 4 * text), b.linear(p + "mlp.2", 4 * text, text)});
    }
    model->decoderLn_ = b.layerNorm("decoder.ln", text);
    // The one check for all lookups above. Until here any weight may be empty.
    if (b.error()) return fail(*b.error());

    // The map is ordered by type, so the joined text does not depend on the order of tensors in
    // the file.
    for (const auto& [type, count] : b.typeCounts()) {
        if (!model->weightTypes_.empty()) model->weightTypes_ += '+';
        model->weightTypes_ += tensorTypeName(type);
    }
    return std::shared_ptr<const Model>(std::move(model));
}

std::string Model::describe() const {
    const HyperParameters& h = hparams_;
    return concat(h.nAudioLayer, " + ", h.nTextLayer, " layers, ", h.nAudioState, " wide, ", h.nMels, " mel bins, ",
                  vocabulary_.isMultilingual() ? "multilingual" : "English-only", ", ", weightTypes_);
}

}  // namespace wordlark::engine
