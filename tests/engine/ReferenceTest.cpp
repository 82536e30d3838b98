// The engine's numbers against plain, obviously correct double-precision
// loops written here: the log-mel front end, the encoder (convolution stem +
// one transformer block + final norm), a decoder step with its cache, and
// the logits.

#include "EngineTestSupport.h"
#include "engine/Dequantize.h"
#include "engine/InferenceSession.h"
#include "engine/Kernels.h"
#include "engine/MelSpectrogram.h"
#include "engine/ThreadPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <numbers>

namespace wordlark::engine::testing {
namespace {

using Matrix = std::vector<std::vector<double>>;

// The exact form built on the error function, not the tanh approximation. gelu(0) is 0 and gelu(1)
// is about 0.841.
double gelu(double x) { return 0.5 * x * (1.0 + std::erf(x / std::sqrt(2.0))); }

std::vector<double> toDoubles(std::span<const float> v) { return {v.begin(), v.end()}; }

// Row r of stored weights as doubles.
std::vector<double> weightRow(const WeightRows& w, int r) {
    std::vector<float> row(std::size_t(w.cols));
    // Reading through the stored type gives the reference the same rounded weights the engine
    // works with, so a comparison measures the arithmetic and not the loss from quantizing.
    dequantize(w.type, w.row(r), row.data(), row.size());
    return toDoubles(row);
}

// Matrices here are indexed [position][feature], while a weight row holds the inputs of one
// output. The output loop is therefore outermost, so each stored row is converted once and then
// used for every position. Each row of x needs at least weight.cols values.
Matrix linear(const Matrix& x, const Linear& l) {
    Matrix out(x.size(), std::vector<double>(std::size_t(l.weight.rows)));
    for (int o = 0; o < l.weight.rows; ++o) {
        const auto w = weightRow(l.weight, o);
        for (std::size_t t = 0; t < x.size(); ++t) {
            // A layer without a bias has an empty vector, which must not be indexed.
            double sum = l.bias.empty() ? 0.0 : l.bias[std::size_t(o)];
            for (std::size_t i = 0; i < w.size(); ++i) sum += x[t][i] * w[i];
            out[t][std::size_t(o)] = sum;
        }
    }
    return out;
}

Matrix layerNorm(const Matrix& x, const LayerNormWeights& ln) {
    // Works on a copy because callers still need the unnormalized x for the residual sum.
    Matrix out = x;
    for (auto& row : out) {
        double mean = 0, variance = 0;
        for (double v : row) mean += v;
        mean /= double(row.size());
        for (double v : row) variance += (v - mean) * (v - mean);
        // Population variance, divided by n and not n - 1. The 1e-5 added under the root below
        // keeps a constant row finite: its deviations are all 0, so the result is just the bias.
        variance /= double(row.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i] = (row[i] - mean) / std::sqrt(variance + 1e-5) * ln.weight[i] + ln.bias[i];
        }
    }
    return out;
}

// The residual connection: adds a sublayer's output to its input in place. y must be at least as
// large as x in both directions.
void addInto(Matrix& x, const Matrix& y) {
    for (std::size_t t = 0; t < x.size(); ++t) {
        for (std::size_t i = 0; i < x[t].size(); ++i) x[t][i] += y[t][i];
    }
}

// Multi-head attention; with `causal`, query t sees keys 0..offset + t.
Matrix attention(const Matrix& x, const Matrix& source, const AttentionWeights& w, int heads, bool causal,
                 std::size_t offset = 0) {
    const Matrix q = linear(x, w.query), k = linear(source, w.key), v = linear(source, w.value);
    // Each head owns a contiguous slice of dim columns, so width has to be a multiple of heads. x
    // needs at least one row, since the width is read from the first.
    const std::size_t width = q[0].size(), dim = width / std::size_t(heads);
    Matrix out(x.size(), std::vector<double>(width));
    for (int h = 0; h < heads; ++h) {
        for (std::size_t t = 0; t < q.size(); ++t) {
            // In the causal case with offset 0, query 2 sees the three keys 0 to 2. offset + t + 1
            // must not exceed the number of source rows; cross-attention and the encoder see every
            // row.
            const std::size_t seen = causal ? offset + t + 1 : k.size();
            std::vector<double> p(seen);
            double max = -1e300, sum = 0;
            for (std::size_t s = 0; s < seen; ++s) {
                for (std::size_t d = 0; d < dim; ++d) p[s] += q[t][h * dim + d] * k[s][h * dim + d];
                p[s] /= std::sqrt(double(dim));
                max = std::max(max, p[s]);
            }
            // Subtracting the largest score first makes the largest exponential exactly 1, so
            // nothing overflows and the sum is at least 1. The softmax is unchanged, because the
            // common factor cancels in the division by sum below.
            for (double& e : p) sum += (e = std::exp(e - max));
            for (std::size_t s = 0; s < seen; ++s) {
                for (std::size_t d = 0; d < dim; ++d) out[t][h * dim + d] += p[s] / sum * v[s][h * dim + d];
            }
        }
    }
    return linear(out, w.out);
}

Matrix mlp(const Matrix& x, const Linear& first, const Linear& second) {
    Matrix h = linear(x, first);
    for (auto& row : h) {
        for (double& v : row) v = gelu(v);
    }
    return linear(h, second);
}

Matrix referenceEncoder(const Model& m, const LogMel& mel) {
    const int state = m.hparams().nAudioState, mels = m.hparams().nMels;
    // A convolution of width 3 with one row of padding on both sides, GELU included. Stride 1
    // keeps 3000 rows and stride 2 halves them to 1500. The channels argument must match the
    // input's row width, as it sets how the flat weight row is split.
    auto convolution = [&](const Matrix& in, const Linear& conv, int stride, int channels) {
        const int outLength = int(in.size()) / stride;
        Matrix out(std::size_t(outLength), std::vector<double>(std::size_t(state), 0.0));
        for (int o = 0; o < state; ++o) {
            const auto w = weightRow(conv.weight, o);  // [channel][tap]
            for (int t = 0; t < outLength; ++t) {
                double sum = conv.bias[std::size_t(o)];
                for (int c = 0; c < channels; ++c) {
                    for (int k = 0; k < 3; ++k) {
                        // The kernel is centred on stride * t. At t = 0 the first tap falls on -1,
                        // and with stride 1 the last output's third tap falls on 3000; both are
                        // skipped, which equals padding with zeros.
                        const int at = stride * t + k - 1;
                        if (at >= 0 && at < int(in.size())) sum += w[std::size_t(c * 3 + k)] * in[std::size_t(at)][std::size_t(c)];
                    }
                }
                out[std::size_t(t)][std::size_t(o)] = gelu(sum);
            }
        }
        return out;
    };
    Matrix input(3000, std::vector<double>(std::size_t(mels), 0.0));
    for (int t = 0; t < 3000; ++t) {
        // Turns the band-by-band spectrogram into one row per frame. Only the first 3000 frames
        // (30 s) are read, matching a session that encodes from frame 0.
        for (int c = 0; c < mels; ++c) input[std::size_t(t)][std::size_t(c)] = mel.row(c)[t];
    }
    Matrix x = convolution(convolution(input, m.conv1(), 1, mels), m.conv2(), 2, state);
    for (std::size_t t = 0; t < x.size(); ++t) {
        for (std::size_t i = 0; i < std::size_t(state); ++i) x[t][i] += m.encoderPositions()[t * std::size_t(state) + i];
    }
    for (const auto& layer : m.encoderLayers()) {
        // The normalized inputs are computed before addInto changes x, so attention reads the old
        // state. The MLP on the next line then normalizes the updated x; swapping or merging the
        // two steps would change the result.
        addInto(x, attention(layerNorm(x, layer.attnLn), layerNorm(x, layer.attnLn), layer.attn, m.hparams().nAudioHead, false));
        addInto(x, mlp(layerNorm(x, layer.mlpLn), layer.mlp0, layer.mlp2));
    }
    return layerNorm(x, m.encoderLn());
}

// Logits after every position of `tokens`, computed from scratch.
Matrix referenceDecoder(const Model& m, const Matrix& audio, const std::vector<int>& tokens) {
    const int state = m.hparams().nTextState;
    Matrix x;
    for (std::size_t p = 0; p < tokens.size(); ++p) {
        // The embedding table serves twice: here a row is the token's input vector, and at the end
        // the same rows are the output projection that gives the logits.
        auto row = weightRow(m.tokenEmbedding(), tokens[p]);
        for (int i = 0; i < state; ++i) row[std::size_t(i)] += m.decoderPositions()[p * std::size_t(state) + std::size_t(i)];
        x.push_back(row);
    }
    for (const auto& layer : m.decoderLayers()) {
        const Matrix h = layerNorm(x, layer.attnLn);
        // The causal mask keeps a position's result independent of later tokens. That is why one
        // pass over the whole sequence can be compared with an engine that receives the tokens
        // step by step.
        addInto(x, attention(h, h, layer.attn, m.hparams().nTextHead, true));
        // Queries come from the text, keys and values from the audio. The audio is used as given,
        // since the encoder has already applied its final norm.
        addInto(x, attention(layerNorm(x, layer.crossLn), audio, layer.cross, m.hparams().nTextHead, false));
        addInto(x, mlp(layerNorm(x, layer.mlpLn), layer.mlp0, layer.mlp2));
    }
    const Matrix h = layerNorm(x, m.decoderLn());
    Matrix logits(h.size(), std::vector<double>(std::size_t(m.hparams().nVocab)));
    // The vocabulary loop is outermost so that each embedding row is converted once for all
    // positions.
    for (int v = 0; v < m.hparams().nVocab; ++v) {
        const auto e = weightRow(m.tokenEmbedding(), v);
        for (std::size_t t = 0; t < h.size(); ++t) {
            double sum = 0;
            for (int i = 0; i < state; ++i) sum += h[t][std::size_t(i)] * e[std::size_t(i)];
            logits[t][std::size_t(v)] = sum;
        }
    }
    return logits;
}

// Largest difference relative to the largest reference magnitude.
template <typename Actual>
double relativeError(const std::vector<double>& expected, const Actual& actual) {
    // The tiny starting value avoids dividing by zero when the reference is all zeros. Scaling by
    // the largest magnitude keeps entries near zero from dominating: a difference of 0.01 against
    // a peak of 20 counts as 0.0005. actual may be a bare pointer, so it must reach
    // expected.size() values.
    double maxDiff = 0, maxRef = 1e-12;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        maxDiff = std::max(maxDiff, std::fabs(expected[i] - double(actual[i])));
        maxRef = std::max(maxRef, std::fabs(expected[i]));
    }
    return maxDiff / maxRef;
}

std::vector<float> speechLikeSignal(std::size_t n) {
    // A chirp with harmonics over quiet noise, so that every bin sits well
    // above the float rounding floor.
    auto samples = noise(n, 0.01f, 7);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / 16000.0;
        // The phase 200t + 300t² has the frequency 200 + 600t Hz, so the chirp rises from 200 to
        // 950 Hz in 20000 samples (1.25 s) and to 2000 Hz in 48000. The second tone stays at 1800
        // Hz.
        samples[i] += float(0.4 * std::sin(2 * std::numbers::pi * (200 * t + 300 * t * t)) +
                            0.1 * std::sin(2 * std::numbers::pi * 1800 * t));
    }
    return samples;
}

TEST(Reference, LogMelSpectrogramMatchesADirectFourierTransform) {
    const auto model = loadSynthetic({});
    const auto samples = speechLikeSignal(20000);
    const LogMel mel = computeLogMel(samples, model->melFilters(), 80, nullptr);
    // The 30 s of appended silence count as frames: 500000 / 160 = 3125, of which 20000 / 160 =
    // 125 hold content.
    ASSERT_EQ(mel.frames, (20000 + 480000) / 160);
    ASSERT_EQ(mel.contentFrames, 125);

    // Reference: reflect-padded frames, periodic Hann window, direct DFT.
    const std::ptrdiff_t n = std::ptrdiff_t(samples.size()) + 480000;
    // Frames are centred, so frame 0 starts 200 samples before the signal. Index 0 mirrors to
    // sample 200, index 199 to sample 1 and index 200 is sample 0. The index is signed because i -
    // 200 goes negative.
    auto padded = [&](std::ptrdiff_t i) {
        std::ptrdiff_t j = std::abs(i - 200);
        if (j >= n) j = 2 * (n - 1) - j;
        return j < std::ptrdiff_t(samples.size()) ? double(samples[std::size_t(j)]) : 0.0;
    };
    // Prefilled with -10, the value a silent frame gets from the 1e-10 floor, so the frames the
    // loop skips are already right.
    std::vector<double> logMel(std::size_t(80) * std::size_t(mel.frames), std::log10(1e-10));
    // Frame t starts at sample 160t - 200. Frame 126 starts at 19960 and still touches the signal;
    // frame 127 starts at 20120, past its end, so 130 leaves a small margin.
    for (int t = 0; t < 130; ++t) {  // later frames hold only silence
        std::vector<double> power(201);
        // A real signal's 400-point transform has 201 distinct bins, 0 to 200, spaced 16000 / 400
        // = 40 Hz apart.
        for (int k = 0; k <= 200; ++k) {
            double re = 0, im = 0;
            for (int i = 0; i < 400; ++i) {
                // Dividing by 400 and not 399 is what makes the window periodic.
                const double x = padded(std::ptrdiff_t(t) * 160 + i) * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / 400));
                re += x * std::cos(2 * std::numbers::pi * k * i / 400);
                im -= x * std::sin(2 * std::numbers::pi * k * i / 400);
            }
            power[std::size_t(k)] = re * re + im * im;
        }
        for (int b = 0; b < 80; ++b) {
            double sum = 0;
            for (int k = 0; k <= 200; ++k) sum += model->melFilters()[std::size_t(b) * 201 + std::size_t(k)] * power[std::size_t(k)];
            logMel[std::size_t(b) * std::size_t(mel.frames) + std::size_t(t)] = std::log10(std::max(sum, 1e-10));
        }
    }
    const double max = *std::max_element(logMel.begin(), logMel.end());
    double worst = 0;
    for (std::size_t i = 0; i < logMel.size(); ++i) {
        // The floor lies 8 below the maximum of the whole spectrogram, so every frame must be
        // filled in before this step. With a maximum of 1, values run from (-7 + 4) / 4 = -0.75 to
        // 1.25: the scaled range is at most 2 wide, which puts the tolerance below in proportion.
        const double expected = (std::max(logMel[i], max - 8.0) + 4.0) / 4.0;
        worst = std::max(worst, std::fabs(expected - double(mel.values[i])));
    }
    EXPECT_LT(worst, 2e-3);
}

TEST(Reference, MelFilterBankHasThePublishedValues) {
    // A few values of the filter banks stored in the published model files
    // (first, middle and last filters; the rest of each row is zero).
    struct Case {
        int mels, filter, bin;
        double value;
    };
    const Case cases[] = {
        {80, 0, 1, 0.0248625949},   {80, 0, 2, 0.0},           {80, 1, 2, 0.0228717718},
        {80, 40, 43, 0.0147355665}, {80, 40, 45, 0.0},         {80, 79, 191, 0.0026983833},
        {128, 0, 1, 0.0123739867},  {128, 1, 1, 0.0303925648}, {128, 64, 43, 0.0180915184},
        {128, 127, 196, 0.0044571208}, {128, 127, 200, 0.0},
    };
    for (const Case& c : cases) {
        const std::vector<float> filters = melFilterBank(c.mels);
        ASSERT_EQ(filters.size(), std::size_t(c.mels) * 201);
        // The bank is flat with 201 bins per filter, so filter 40, bin 43 is value 8083. Floats
        // near 0.025 lie about 1.9e-9 apart, so for the larger values the tolerance admits little
        // but the nearest float.
        EXPECT_NEAR(filters[std::size_t(c.filter) * 201 + std::size_t(c.bin)], c.value, 1e-9)
            << c.mels << " bins, filter " << c.filter << ", bin " << c.bin;
    }
}

TEST(Reference, MelFilterBankIsTheOneOfTheModelFiles) {
    WORDLARK_NEEDS_ENGINE_HEAD(wordlark::testing::EngineHead::multilingual);
    WORDLARK_NEEDS_ENGINE_HEAD(wordlark::testing::EngineHead::multilingual128);
    for (auto [head, mels] : {std::pair{wordlark::testing::EngineHead::multilingual, 80},
                              std::pair{wordlark::testing::EngineHead::multilingual128, 128}}) {
        const auto stored = parseModelFile(*wordlark::testing::engineHead(head));
        ASSERT_TRUE(stored.ok());
        const std::vector<float> computed = melFilterBank(mels);
        ASSERT_EQ(computed.size(), stored->melFilters.size());
        double worst = 0;
        for (std::size_t i = 0; i < computed.size(); ++i) {
            worst = std::max(worst, std::fabs(double(computed[i]) - double(stored->melFilters[i])));
            // Zeros must match exactly, because the tolerance below would accept a tiny weight
            // where the stored filter has none.
            EXPECT_EQ(computed[i] == 0.0f, stored->melFilters[i] == 0.0f) << mels << " bins, value " << i;
        }
        EXPECT_LT(worst, 1e-8) << mels << " bins";  // the values are about 0.001 to 0.03
    }
}

TEST(Reference, EncoderAndDecoderMatchPlainLoops) {
    const auto model = loadSynthetic({});
    const LogMel mel = computeLogMel(speechLikeSignal(48000), model->melFilters(), 80, nullptr);
    InferenceSession session(model, portableKernels(), nullptr);
    session.encode(mel, 0);

    const Matrix audio = referenceEncoder(*model, mel);
    std::vector<double> expected;
    // Flattened row by row, the order in which the session's output is indexed below.
    for (const auto& row : audio) expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_LT(relativeError(expected, session.encoderOutput()), 1e-4);

    // The decoder reads the session's own encoder output, so that only the
    // decoder's error is measured.
    Matrix engineAudio(1500, std::vector<double>(32));
    // 1500 is the 3000 frames halved by the second convolution, and 32 is the default synthetic
    // model's state width; both must follow if that model changes.
    for (std::size_t t = 0; t < 1500; ++t) {
        for (std::size_t i = 0; i < 32; ++i) engineAudio[t][i] = session.encoderOutput()[t * 32 + i];
    }
    const Vocabulary& v = model->vocabulary();
    const std::vector<int> tokens = {v.startOfTranscript(), v.languageToken(0), v.transcribe(), 2425, v.timestampBegin() + 7};
    const Matrix logits = referenceDecoder(*model, engineAudio, tokens);

    // The prompt in one step (rows 0 and 2), then two single-token steps on the cache.
    const std::size_t vocab = std::size_t(v.size());
    std::vector<float> out(2 * vocab);
    // Output indices count from the start of this call's tokens, and rows are written densely:
    // position 0 goes to the first row of out and position 2 to the second.
    session.decode(std::span(tokens).subspan(0, 3), std::array{0, 2}, out.data());
    EXPECT_LT(relativeError(logits[0], out.data()), 1e-3);
    EXPECT_LT(relativeError(logits[2], out.data() + vocab), 1e-3);
    for (std::size_t p = 3; p < tokens.size(); ++p) {
        // The index is 0 even for later positions, since the call holds a single token. The
        // token's place in the sequence comes from what the session has already decoded.
        session.decode(std::span(tokens).subspan(p, 1), std::array{0}, out.data());
        EXPECT_LT(relativeError(logits[p], out.data()), 1e-3) << p;
    }
    // Going back in the sequence reuses the cache for what is kept.
    session.truncate(3);
    session.decode(std::span(tokens).subspan(3, 1), std::array{0}, out.data());
    EXPECT_LT(relativeError(logits[3], out.data()), 1e-3);
}

// The token a model ranks first at each step of a fixed text: after the
// prompt, then after each of `text`'s tokens in turn.
std::vector<int> firstChoices(const std::shared_ptr<const Model>& model, const KernelTable& kernels, const LogMel& mel,
                              const std::vector<int>& text) {
    // Declared before the session that receives its address, so it is destroyed after it.
    ThreadPool pool(2);
    InferenceSession session(model, kernels, &pool);
    session.encode(mel, 0);
    const Vocabulary& v = model->vocabulary();
    const std::vector<int> prompt = {v.startOfTranscript(), v.languageToken(0), v.transcribe()};
    std::vector<float> logits(std::size_t(v.size()));
    // Reads the buffer that each decode call overwrites, so it must be called before the next one.
    // On a tie the lowest token id wins.
    auto best = [&] { return int(std::max_element(logits.begin(), logits.end()) - logits.begin()); };
    session.decode(prompt, std::array{int(prompt.size()) - 1}, logits.data());
    std::vector<int> choices{best()};
    // The fixed token is fed whatever the model preferred. All models thus share one history, and
    // a single disagreement cannot carry over into later steps. The result has one entry more than
    // text.
    for (const int token : text) {
        session.decode(std::span(&token, 1), std::array{0}, logits.data());
        choices.push_back(best());
    }
    return choices;
}

// Counts the positions where both agree; b must be at least as long as a.
int agreements(const std::vector<int>& a, const std::vector<int>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] == b[i];
    return n;
}

TEST(Reference, EightBitWeightsKeepTheTokensOfTheHalfPrecisionModel) {
    // The same random weights stored as f16 and as q8_0, reading a fixed
    // text. Products in integers (8-bit activations) must pick the f16
    // model's first choice at least as often as the q8_0 weights converted
    // to float do (163 and 163 of 164 steps when written; with heads of 16
    // values, which keep the attention in float, 155 and 154).
    std::vector<int> text;
    // Gives scattered but repeatable ids from 1000 to 39883, all in the range of ordinary text
    // tokens.
    for (int i = 0; i < 40; ++i) text.push_back(1000 + 997 * i % 40000);
    int converted = 0, integers = 0, steps = 0;
    // Each seed contributes 41 choices, one after the prompt and one per text token, which makes
    // 164 steps.
    for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        SyntheticModelSpec spec;
        spec.audioState = spec.textState = 64;
        spec.audioHeads = 2;  // heads of 32 values: the encoder's attention runs in integers too
        spec.textHeads = 4;
        spec.audioLayers = spec.textLayers = 2;
        spec.weightType = TensorType::f16;
        spec.seed = seed;
        const auto half = loadSynthetic(spec);
        // Only the storage type changes; the seed and sizes stay, so both models start from the
        // same random weights.
        spec.weightType = TensorType::q8_0;
        const auto eightBit = loadSynthetic(spec);
        const LogMel mel = computeLogMel(speechLikeSignal(48000), half->melFilters(), 80, nullptr);
        const KernelTable& table = *runnableKernels().back();
        // A copy, so that clearing the integer kernels leaves the table used for the other runs
        // intact.
        KernelTable inFloat = table;
        inFloat.int8 = {};
        const auto expected = firstChoices(half, table, mel, text);
        converted += agreements(expected, firstChoices(eightBit, inFloat, mel, text));
        integers += agreements(expected, firstChoices(eightBit, table, mel, text));
        steps += int(expected.size());
    }
    // A step or two either way is chance: 8-bit activations move the
    // near-ties of random weights as much as 8-bit weights do.
    EXPECT_GE(integers, converted - steps / 50) << converted << " and " << integers << " of " << steps;
    // An absolute floor of 147 of 164 steps, so the test also fails when both 8-bit paths drift
    // from the half-precision model together.
    EXPECT_GE(integers, steps * 9 / 10) << integers << " of " << steps;
}

}  // namespace
}  // namespace wordlark::engine::testing
