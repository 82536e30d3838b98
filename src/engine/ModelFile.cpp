/*
 * Turns the bytes of a model file into hyper-parameters, mel filters, token texts and tensor
 * records in one forward pass. A single Reader holds the position, so the sections must be read in
 * the order the file stores them. The header step is shared by parseModelHeader and
 * parseModelFile, which therefore accept and refuse the same headers. Filters, tokens and names
 * are copied out, while tensor data stays in the input and is only pointed at. The first problem
 * ends the parse with an error text and no partial result.
 */
#include "engine/ModelFile.h"

#include "common/Log.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_set>

namespace wordlark::engine {
namespace {

// Sequential reads that never pass the end of the input.
class Reader {
public:
    explicit Reader(std::span<const std::byte> bytes) : bytes_(bytes) {}

    // Cannot wrap below zero: offset_ moves only after a check that enough bytes are left.
    std::uint64_t remaining() const { return bytes_.size() - offset_; }
    std::uint64_t offset() const { return offset_; }
    bool atEnd() const { return offset_ == bytes_.size(); }

    std::optional<std::int32_t> int32() {
        if (remaining() < 4) return std::nullopt;
        std::int32_t v;
        // Copied rather than read through a cast pointer, because tokens and names of odd length
        // leave later fields unaligned.
        std::memcpy(&v, bytes_.data() + offset_, 4);
        offset_ += 4;
        return v;
    }
    // Takes `count` bytes, or none when fewer are left.
    const std::byte* take(std::uint64_t count) {
        // Compares with what is left instead of adding to offset_, so a huge count cannot overflow
        // the sum. On failure the position does not move.
        if (count > remaining()) return nullptr;
        const std::byte* p = bytes_.data() + offset_;
        offset_ += count;
        return p;
    }

private:
    std::span<const std::byte> bytes_;
    std::uint64_t offset_ = 0;
};

using Error = std::string;

// Returns the first error found, or none when all fields pass. The bounds also make every accepted
// field non-negative, which the unsigned casts further down rely on.
std::optional<Error> checkHyperParameters(const HyperParameters& h) {
    auto bad = [](const char* what, int value) {
        return std::optional<Error>(concat("the hyper-parameter ", what, " has the impossible value ", value));
    };
    if (h.nVocab != 51864 && h.nVocab != 51865 && h.nVocab != 51866) return bad("n_vocab", h.nVocab);
    if (h.nAudioCtx != 1500) return bad("n_audio_ctx", h.nAudioCtx);
    if (h.nAudioState < 1 || h.nAudioState > 8192) return bad("n_audio_state", h.nAudioState);
    // The test for at least one head comes first because it guards the division. A width of 384
    // with 6 heads passes; with 5 heads 4 is left over and the header is refused.
    if (h.nAudioHead < 1 || h.nAudioState % h.nAudioHead != 0) return bad("n_audio_head", h.nAudioHead);
    if (h.nAudioLayer < 1 || h.nAudioLayer > 256) return bad("n_audio_layer", h.nAudioLayer);
    if (h.nTextCtx < 8 || h.nTextCtx > 4096) return bad("n_text_ctx", h.nTextCtx);
    if (h.nTextState < 1 || h.nTextState > 8192) return bad("n_text_state", h.nTextState);
    if (h.nTextHead < 1 || h.nTextState % h.nTextHead != 0) return bad("n_text_head", h.nTextHead);
    if (h.nTextLayer < 1 || h.nTextLayer > 256) return bad("n_text_layer", h.nTextLayer);
    if (h.nMels != 80 && h.nMels != 128) return bad("n_mels", h.nMels);
    if (h.fileType < 0 || h.fileType % 1000 > 100) return bad("ftype", h.fileType);
    return std::nullopt;
}

}  // namespace

std::string printableName(std::string_view name) {
    std::string out;
    // Bytes from 0x80 up become '?' whether char is signed or not: they fail the lower bound as
    // negative values, or the upper bound otherwise.
    for (char c : name.substr(0, 80)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    if (name.size() > 80) out += "...";
    return out;
}

namespace {

Result<HyperParameters, std::string> readHeader(Reader& in) {
    const auto magic = in.int32();
    if (!magic) return fail(Error("the file is too short to be a model file"));
    if (std::uint32_t(*magic) != kModelMagic) return fail(Error("the file is not a ggml Whisper model (wrong signature)"));

    HyperParameters h;
    // The order of these pointers is the order of the fields in the file; swapping two would
    // silently exchange their values.
    int* fields[] = {&h.nVocab,    &h.nAudioCtx, &h.nAudioState, &h.nAudioHead, &h.nAudioLayer, &h.nTextCtx,
                     &h.nTextState, &h.nTextHead, &h.nTextLayer,  &h.nMels,      &h.fileType};
    for (int* field : fields) {
        const auto v = in.int32();
        if (!v) return fail(Error("the file ends inside the hyper-parameters"));
        *field = *v;
    }
    if (auto error = checkHyperParameters(h)) return fail(std::move(*error));
    return h;
}

}  // namespace

Result<HyperParameters, std::string> parseModelHeader(std::span<const std::byte> bytes) {
    Reader in(bytes);
    return readHeader(in);
}

// Expects values that passed checkHyperParameters: a negative field would turn into a huge
// unsigned number. Within those limits the 64-bit sums stay far from overflow.
std::uint64_t largestModelFileBytes(const HyperParameters& h) {
    const std::uint64_t a = std::uint64_t(h.nAudioState), t = std::uint64_t(h.nTextState);
    const std::uint64_t encoderLayer = 12 * a * a + 13 * a;
    const std::uint64_t decoderLayer = 10 * t * t + 2 * t * a + 17 * t;
    const std::uint64_t values = 3 * std::uint64_t(h.nMels) * a + 3 * a * a + 2 * a +
                                 std::uint64_t(h.nAudioCtx) * a + std::uint64_t(h.nAudioLayer) * encoderLayer + 2 * a +
                                 std::uint64_t(h.nVocab) * t + std::uint64_t(h.nTextCtx) * t +
                                 std::uint64_t(h.nTextLayer) * decoderLayer + 2 * t;
    const std::uint64_t tensors = 8 + 16 * std::uint64_t(h.nAudioLayer) + 26 * std::uint64_t(h.nTextLayer);
    // Three int32 fields, up to four int32 dimensions and the longest name parseModelFile accepts:
    // 284 bytes per tensor. Raising a limit there means raising it here.
    const std::uint64_t headers = tensors * (12 + 16 + 256);
    // Two int32 counts, then the f32 values: 8 + 80 × 201 × 4 = 64328 bytes for 80 mels.
    const std::uint64_t filters = 8 + std::uint64_t(h.nMels) * kFftBins * 4;
    constexpr std::uint64_t kVocabularyRoom = 32u << 20;
    return kModelHeaderBytes + filters + kVocabularyRoom + 2 * (values * 4 + headers);
}

Result<ModelFileContents, std::string> parseModelFile(std::span<const std::byte> bytes) {
    Reader in(bytes);
    ModelFileContents out;

    auto header = readHeader(in);
    if (!header) return fail(header.error());
    HyperParameters& h = out.hparams;
    h = *header;

    // Mel filter bank.
    const auto nMel = in.int32();
    const auto nBins = in.int32();
    if (!nMel || !nBins) return fail(Error("the file ends inside the mel filter bank"));
    // Both counts must match exactly, which also keeps the product below small: at most 128 × 201
    // = 25728 values.
    if (*nMel != h.nMels || *nBins != kFftBins) {
        return fail(concat("the mel filter bank is ", *nMel, " × ", *nBins, ", expected ", h.nMels, " × ", kFftBins));
    }
    const std::uint64_t filterValues = std::uint64_t(*nMel) * std::uint64_t(*nBins);
    const std::byte* filters = in.take(filterValues * 4);
    if (!filters) return fail(Error("the file ends inside the mel filter bank"));
    // Allocated only once the bytes are known to be there.
    out.melFilters.resize(filterValues);
    std::memcpy(out.melFilters.data(), filters, filterValues * 4);
    for (float f : out.melFilters) {
        // isfinite is needed beside the sign test, since NaN compares false with everything.
        if (!std::isfinite(f) || f < 0) return fail(Error("the mel filter bank holds invalid values"));
    }

    // Vocabulary.
    const auto count = in.int32();
    if (!count) return fail(Error("the file ends before the vocabulary"));
    // Fewer tokens than n_vocab are accepted, even zero. The upper bound keeps the reserve below
    // from being driven by an arbitrary number.
    if (*count < 0 || *count > h.nVocab) {
        return fail(concat("the vocabulary claims ", *count, " tokens, more than n_vocab ", h.nVocab));
    }
    out.tokens.reserve(std::size_t(*count));
    for (int i = 0; i < *count; ++i) {
        const auto length = in.int32();
        if (!length) return fail(concat("the vocabulary runs past the end of the file (token ", i, ")"));
        if (*length < 0 || std::uint64_t(*length) > in.remaining()) {
            return fail(concat("the vocabulary runs past the end of the file (token ", i, " claims ", *length,
                               " bytes)"));
        }
        // Needs no null test, as the length was just compared with the remaining bytes. A length
        // of zero gives an empty token, which keeps its place so that later indexes do not shift.
        const std::byte* text = in.take(std::uint64_t(*length));
        out.tokens.emplace_back(reinterpret_cast<const char*>(text), std::size_t(*length));
    }

    // Tensors until the end of the file.
    std::unordered_set<std::string> seen;
    // Ends only exactly at the last byte, so a few stray bytes after the last tensor are an error.
    while (!in.atEnd()) {
        const auto nDims = in.int32();
        const auto nameLength = in.int32();
        const auto typeValue = in.int32();
        // Testing the three together is enough: a failed read leaves the position alone and ends
        // the parse here.
        if (!nDims || !nameLength || !typeValue) return fail(Error("the file ends inside a tensor header"));
        if (*nDims < 1 || *nDims > 4) return fail(concat("a tensor claims ", *nDims, " dimensions"));
        if (*nameLength < 1 || *nameLength > 256) return fail(concat("a tensor name claims ", *nameLength, " bytes"));

        TensorRecord t;
        t.nDims = *nDims;
        std::uint64_t elements = 1;
        for (int d = 0; d < t.nDims; ++d) {
            const auto dim = in.int32();
            if (!dim) return fail(Error("the file ends inside a tensor header"));
            if (*dim < 1) return fail(concat("a tensor has the impossible dimension ", *dim));
            t.dims[std::size_t(d)] = *dim;
            // The densest type packs 32 values into 18 bytes, so no tensor of
            // this file can hold more than twice its size in values. Checked
            // before multiplying, so the product never overflows.
            const std::uint64_t limit = std::uint64_t(bytes.size()) * 2;
            // With a file of 1000 bytes the limit is 2000. Dimensions 50 and 30 pass (30 ≤ 2000 /
            // 50) and make 1500; a third dimension of 2 exceeds 2000 / 1500 = 1 and is refused.
            // elements starts at 1 and never drops below it, so the division is valid.
            if (std::uint64_t(*dim) > limit / elements) return fail(Error("a tensor is larger than the whole file"));
            elements *= std::uint64_t(*dim);
        }
        const std::byte* name = in.take(std::uint64_t(*nameLength));
        if (!name) return fail(Error("the file ends inside a tensor name"));
        t.name.assign(reinterpret_cast<const char*>(name), std::size_t(*nameLength));

        const auto type = tensorTypeFromFile(*typeValue);
        if (!type) return fail(concat("tensor '", printableName(t.name), "' has the unsupported type ", *typeValue));
        t.type = *type;
        // Each row must fill whole blocks, not just the total: 48 × 2 values would make three
        // blocks of 32, but the second would straddle two rows.
        if (t.dims[0] % blockValues(t.type) != 0) {
            return fail(concat("tensor '", printableName(t.name), "' has rows of ", t.dims[0], " values, not whole ",
                               tensorTypeName(t.type), " blocks"));
        }
        // Looked at only for quantized tensors, so an f16 file with file type 1, hence version 0,
        // still loads. File type 2007 gives version 2.
        if (isQuantized(t.type) && h.quantizationVersion() != 2) {
            return fail(concat("tensor '", printableName(t.name), "' uses quantisation version ",
                               h.quantizationVersion(), ", which is not supported"));
        }
        // Always has a value here: the row length is a multiple of the block size, so the element
        // count is too.
        t.bytes = *storageBytes(t.type, elements);
        // Data follows the name without padding, so the pointer may have any alignment.
        t.data = in.take(t.bytes);
        if (!t.data) return fail(concat("the data of tensor '", printableName(t.name), "' runs past the end of the file"));
        // Compares the raw name, not the printable form, under which different names could look
        // alike. Must come before the record is moved away.
        if (!seen.insert(t.name).second) return fail(concat("tensor '", printableName(t.name), "' appears twice"));
        out.tensors.push_back(std::move(t));
    }
    // The tensor list may be empty or incomplete: names and shapes are not matched against the
    // hyper-parameters here.
    return out;
}

}  // namespace wordlark::engine
