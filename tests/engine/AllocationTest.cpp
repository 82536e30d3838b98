// Decoding a token must not allocate: neither the model's decoding step (on
// the thread pool) nor the decoding logic around it. This file counts every
// operator new of the test program.

#include "EngineTestSupport.h"
#include "engine/InferenceSession.h"
#include "engine/Transcriber.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// These replace the global forms, so free() matches the malloc() above;
// GCC cannot tell when it inlines them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace wordlark::engine::testing {
namespace {

TEST(Allocations, NonePerDecodedToken) {
    auto model = loadSynthetic({});
    ThreadPool pool(2);
    InferenceSession session(model, activeKernels(), &pool);
    const LogMel mel = computeLogMel(noise(16000, 0.1f, 30), model->melFilters(), 80, &pool);
    session.encode(mel, 0);
    std::vector<float> logits(std::size_t(model->hparams().nVocab));
    const int prompt[] = {model->vocabulary().startOfTranscript(), model->vocabulary().transcribe()};
    const int last[] = {1};
    session.decode(prompt, last, logits.data());

    const long before = allocations.load();
    for (int step = 0; step < 20; ++step) {
        const int token[] = {300 + step};
        const int first[] = {0};
        session.decode(token, first, logits.data());
    }
    EXPECT_EQ(allocations.load(), before) << "the model's decoding step allocates";
}

// Always prefers the same text token and notes the allocation count at every
// step; it allocates nothing itself.
class SteadySource final : public LogitsSource {
public:
    explicit SteadySource(int token) : token_(token) {}
    int vocabularySize() const override { return syntheticVocabulary().size(); }
    int contextLength() const override { return 448; }
    void encode(const LogMel&, int) override { length_ = 0; }
    void truncate(int length) override { length_ = std::min(length, length_); }
    int length() const override { return length_; }
    void decode(std::span<const int> tokens, std::span<const int> outputs, float* logits) override {
        length_ += int(tokens.size());
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            float* row = logits + i * std::size_t(vocabularySize());
            std::fill(row, row + vocabularySize(), -10.0f);
            row[token_] = 10.0f;
        }
        if (tokens.size() == 1 && steps_ < kSteps) counts_[steps_++] = allocations.load();
    }

    static constexpr int kSteps = 64;
    long counts_[kSteps] = {};
    int steps_ = 0;

private:
    int token_;
    int length_ = 0;
};

TEST(Allocations, NoneInTheDecodingLoop) {
    const Vocabulary& v = syntheticVocabulary();
    SteadySource source(tokenFor(v, " the"));
    DecodingOptions options;
    options.language = "en";
    options.withoutTimestamps = true;
    options.sampleLength = 50;
    options.temperatureFallbackCount = 0;
    Transcriber transcriber(source, v, options, 0);
    LogMel mel;  // one second; the source ignores the values
    mel.nMels = 80;
    mel.contentFrames = 100;
    mel.frames = mel.contentFrames + kWindowFrames;
    mel.values.assign(std::size_t(mel.nMels) * std::size_t(mel.frames), 0.0f);
    std::vector<TranscriptionResult> results;
    transcriber.run(mel, 0, results);
    ASSERT_GE(source.steps_, 40);
    for (int i = 1; i < source.steps_; ++i) EXPECT_EQ(source.counts_[i], source.counts_[0]) << "step " << i;
}

}  // namespace
}  // namespace wordlark::engine::testing
