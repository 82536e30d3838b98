// Feeds arbitrary bytes to the Whisper model loader. Every input must end in
// a load error with a readable text or in a model that the engine can run:
// no crash, hang, out-of-bounds read or unbounded allocation.
//
// The first byte chooses how the rest is read:
//  * even: the rest is a whole model file;
//  * odd:  the rest is 44 bytes of hyper-parameters followed by tensor
//    records. The harness puts the magic, an all-zero mel filter bank of the
//    claimed size and an empty vocabulary around them, so that small inputs
//    reach the tensor records (a real file spends 64 KB on the filter bank
//    before its first tensor).
//
// A model that loads is then run for one decoding step with logits (the
// encoder is left out: a window costs too much time per input).
//
// The seeds in fuzz/corpus/model/ come from the engine tests' synthetic
// model generator (engine_tests --gtest_also_run_disabled_tests
// --gtest_filter='*WritesFuzzSeeds*'); the found-* files are small inputs a
// fuzzing run found to reach new code. engine_tests replays them all.
// Run: nice -n 19 ./model_fuzz -jobs=1 -max_len=262144 -rss_limit_mb=2048 corpus/

#include "common/Log.h"
#include "engine/InferenceSession.h"
#include "engine/Kernels.h"
#include "engine/Model.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace wordlark::engine;

constexpr std::size_t kHyperParameterBytes = 11 * 4;

std::vector<std::byte> wrapTensorRecords(const std::uint8_t* data, std::size_t size) {
    std::int32_t nMels = 0;
    std::memcpy(&nMels, data + 9 * 4, 4);
    const bool knownMels = nMels == 80 || nMels == 128;
    const std::size_t melBytes = knownMels ? 8 + std::size_t(nMels) * kFftBins * 4 + 4 : 0;
    std::vector<std::byte> file(4 + size + melBytes);  // zeros: the filter bank and the token count
    std::byte* out = file.data();
    const std::uint32_t magic = kModelMagic;
    std::memcpy(out, &magic, 4);
    std::memcpy(out + 4, data, kHyperParameterBytes);
    out += 4 + kHyperParameterBytes;
    if (knownMels) {
        const std::int32_t bins = kFftBins;
        std::memcpy(out, &nMels, 4);
        std::memcpy(out + 4, &bins, 4);
        out += melBytes;
    }
    std::memcpy(out, data + kHyperParameterBytes, size - kHyperParameterBytes);
    return file;
}

void runModel(const std::shared_ptr<const Model>& model) {
    const HyperParameters& h = model->hparams();
    InferenceSession session(model, activeKernels(), nullptr);
    const Vocabulary& vocabulary = model->vocabulary();
    const int tokens[] = {vocabulary.startOfTranscript(), vocabulary.transcribe(), h.nVocab - 1};
    const int outputs[] = {2};
    std::vector<float> logits(std::size_t(h.nVocab));
    session.decode(tokens, outputs, logits.data());
    const std::string text = vocabulary.decode(tokens);
    if (!text.empty()) std::abort();  // special tokens have no text
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static wordlark::ScopedLogSink quiet([](std::string_view) {});
    if (size == 0) return 0;
    std::vector<std::byte> file;
    if ((data[0] & 1) != 0 && size > kHyperParameterBytes) {
        file = wrapTensorRecords(data + 1, size - 1);
    } else {
        const auto* bytes = reinterpret_cast<const std::byte*>(data + 1);
        file.assign(bytes, bytes + size - 1);
    }
    auto model = Model::loadBytes(std::move(file));
    if (!model) {
        if (model.error().empty()) std::abort();
        return 0;
    }
    runModel(*model);
    return 0;
}
