// Every kernel table this processor can run against the portable reference,
// for every weight type; and the quantized layouts against the values they
// were made from.

#include "EngineTestSupport.h"
#include "engine/CpuFeatures.h"
#include "engine/Dequantize.h"
#include "engine/Fp16.h"
#include "engine/Kernels.h"
#include "engine/MatMul.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace wordlark::engine::testing {
namespace {

// Most tests below loop over this list. A type added here needs a branch in storedMatrix, and a
// quantized one also needs its step count in QuantizedBlocksDecodeToTheValuesTheyWereMadeFrom,
// where a type not named falls through to 15.
constexpr TensorType kAllTypes[] = {TensorType::f32,  TensorType::f16,  TensorType::q8_0, TensorType::q5_0,
                                    TensorType::q5_1, TensorType::q4_0, TensorType::q4_1};

// A weight matrix stored in `type`, with its rows' bytes kept alive.
struct StoredMatrix {
    std::vector<std::byte> bytes;
    // Points into `bytes`. Moving the struct keeps the heap buffer and so the pointer. A copy
    // would still refer to the source's buffer, and resizing `bytes` would leave the pointer
    // dangling.
    WeightRows rows;
};

// Fills the matrix with noise and encodes it row by row, without padding between rows. For
// quantized types `cols` has to be a whole number of 32-value blocks, because the optional from
// storageBytes is dereferenced unchecked. ProductsWithColumnsMatchThePortableTable skips its
// 1500-column case for those types.
StoredMatrix storedMatrix(TensorType type, int rows, int cols, std::uint32_t seed) {
    const auto values = noise(std::size_t(rows) * std::size_t(cols), 1.0f, seed);
    StoredMatrix m;
    // For 96 columns this is 384 bytes in f32, 192 in f16 and three blocks in a quantized type.
    const std::size_t rowBytes = *storageBytes(type, std::uint64_t(cols));
    m.bytes.resize(rowBytes * std::size_t(rows));
    for (int r = 0; r < rows; ++r) {
        const float* in = values.data() + std::size_t(r) * std::size_t(cols);
        std::byte* out = m.bytes.data() + std::size_t(r) * rowBytes;
        // The step is one value for f32 and f16 and 32 values for the quantized types, so in the
        // last branch `c` is the first column of a block.
        for (int c = 0; c < cols; c += blockValues(type)) {
            if (type == TensorType::f32) {
                std::memcpy(out + std::size_t(c) * 4, in + c, 4);
            } else if (type == TensorType::f16) {
                const std::uint16_t h = floatToHalf(in[c]);
                std::memcpy(out + std::size_t(c) * 2, &h, 2);
            } else {
                // `c / 32` is the block's index in its row: column 64 starts block 2, written two
                // block sizes after the start of the row.
                wordlark::testing::quantizeBlock(type, in + c, out + std::size_t(c / 32) * std::size_t(blockBytes(type)));
            }
        }
    }
    // Set only after the buffer has its final size, since a later resize could move the bytes.
    m.rows = {m.bytes.data(), type, rows, cols, rowBytes};
    return m;
}

// Largest absolute difference between elements at the same index. `b` needs at least as many
// elements as `a`; two empty vectors give 0. The subtraction is done in double so that it adds no
// float rounding of its own to differences as small as the 1e-6 some tests allow.
double maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(double(a[i]) - double(b[i])));
    return worst;
}

// The table of a level this processor runs, or null.
const KernelTable* levelTable(std::string_view name) {
    for (const KernelLevelState& level : kernelLevels()) {
        if (level.name == name) return level.table;
    }
    // Reached for a name that is not in the list. A known level that cannot run returns its own
    // null table from the loop, so callers cannot tell the two apart by the result.
    return nullptr;
}

// Hands kernelLevels a made-up level list and made-up processor features, so the outcome does not
// depend on the machine. Each table function notes its call in `entered`, which shows whether the
// feature check was consulted first.
TEST(Kernels, NoLevelIsEnteredBeforeTheProcessorHasIt) {
    // The table functions stand for code built for instructions the
    // processor may lack: a call before the check could fault.
    static std::vector<std::string> entered;
    // Static, like `entered`, because the lambdas below capture nothing and can name only
    // variables with static storage.
    static const KernelTable fakeTable = [] {
        KernelTable t = portableKernels();
        t.name = "fake";
        return t;
    }();
    // The comma expressions record the call and then yield the table. The third level returns
    // null, which stands for a build without those kernels; its return type is spelled out because
    // nullptr alone would be deduced as std::nullptr_t.
    const std::vector<KernelLevel> levels{
        {"wide", "AVX2", [](const CpuFeatures& f) { return f.avx2; },
         [] { return entered.push_back("wide"), &fakeTable; }},
        {"wider", "AVX-512F", [](const CpuFeatures& f) { return f.avx512f; },
         [] { return entered.push_back("wider"), &fakeTable; }},
        {"absent", "AVX2", [](const CpuFeatures& f) { return f.avx2; },
         []() -> const KernelTable* { return entered.push_back("absent"), nullptr; }},
    };
    struct Case {
        const char* name;
        CpuFeatures features;
        std::vector<std::string> entered;
        std::vector<std::string> whyNot;  // per level, portable first
    };
    CpuFeatures baseline;
    CpuFeatures avx2;
    avx2.avx2 = true;
    // Starts from the AVX2 set, so the levels that ask for AVX2 are entered in this case as well.
    CpuFeatures avx512 = avx2;
    avx512.avx512f = true;
    // Each `whyNot` has four entries for three levels, because the portable table comes first with
    // an empty reason. The level "absent" shows both kinds of refusal: without AVX2 the processor
    // is blamed and the function is not called; with AVX2 it is called, returns null, and the
    // build is blamed.
    const Case cases[] = {
        {"baseline", baseline, {}, {"", "the processor lacks AVX2", "the processor lacks AVX-512F", "the processor lacks AVX2"}},
        {"avx2", avx2, {"wide", "absent"}, {"", "", "the processor lacks AVX-512F", "this build has no such kernels"}},
        {"avx512", avx512, {"wide", "wider", "absent"}, {"", "", "", "this build has no such kernels"}},
    };
    for (const Case& c : cases) {
        // The vector is static and keeps the calls of the previous case until it is cleared here.
        entered.clear();
        const auto states = kernelLevels(c.features, levels);
        EXPECT_EQ(entered, c.entered) << c.name;
        // Fatal on a mismatch, because the loop below indexes `c.whyNot` by the positions in
        // `states`.
        ASSERT_EQ(states.size(), c.whyNot.size()) << c.name;
        EXPECT_EQ(states[0].table, &portableKernels()) << c.name;
        for (std::size_t i = 0; i < states.size(); ++i) {
            EXPECT_EQ(states[i].whyNot, c.whyNot[i]) << c.name << " " << states[i].name;
            // A level has a table exactly when its reason is empty; callers may test either one.
            EXPECT_EQ(states[i].table != nullptr, c.whyNot[i].empty()) << c.name << " " << states[i].name;
        }
    }
}

// The SSE2 expectations are compiled only for x86-64 builds without SSE3. The other two hold for
// every build: a processor with no features fails the requirement, and the one running this test
// meets it.
TEST(Kernels, TheBaselineIsWhatTheProgramWasCompiledFor) {
    // The start-up check asks for this. Plain x86-64 builds ask for SSE2
    // only: the portable kernels run on every processor that has it.
    CpuFeatures none;
    CpuFeatures sse2;
    sse2.sse2 = true;
    EXPECT_FALSE(baselineRequirement(none).met);
    const BaselineRequirement r = baselineRequirement(sse2);
#if defined(__x86_64__) && !defined(__SSE3__)
    EXPECT_EQ(r.instructionSets, "SSE2");
    EXPECT_TRUE(r.met);
#endif
    EXPECT_TRUE(baselineRequirement(CpuFeatures::current()).met);
}

TEST(Kernels, EveryLevelOfTheProcessorIsBuiltAndTheBestIsActive) {
    const auto tables = runnableKernels();
    for (const KernelLevelState& level : kernelLevels()) {
#if defined(__x86_64__)
        // Every x86-64 build has every level: missing ones are the processor's.
        EXPECT_EQ(level.whyNot.find("this build"), std::string::npos) << level.name << ": " << level.whyNot;
#endif
        if (level.table) {
            // Compares the table's own name with the level's name, so looking a table up by either
            // gives the same one.
            EXPECT_STREQ(level.table->name, level.name);
        }
    }
    // A set variable overrides the automatic choice, so the check is left out then. Otherwise the
    // active table has to be the last runnable one, which makes the order of runnableKernels run
    // from the weakest to the best.
    if (!std::getenv(kKernelsVariable)) {
        EXPECT_EQ(&activeKernels(), tables.back());
    }
}

TEST(Kernels, TheVariableChoosesAmongTheTablesThatRun) {
    const KernelTable& portable = portableKernels();
    // Without AVX2 the portable table stands in. The list then holds it twice and `best` becomes
    // "portable kernels", so the same cases hold on every processor.
    const KernelTable* avx2 = levelTable("avx2") ? levelTable("avx2") : &portable;
    const std::vector<const KernelTable*> runnable{&portable, avx2};
    struct Case {
        const char* request;
        const KernelTable* table;
        const char* description;
    };
    // A named variable because the cases keep its c_str(); a temporary would be gone before the
    // loop reads it.
    const std::string best = std::string(avx2->name) + " kernels";
    // A null request is an unset variable, and an empty one counts the same. A name that matches
    // no runnable table falls back to the best table and says so in the description. Names are
    // case-sensitive: "AVX2" does not select "avx2".
    const Case cases[] = {
        {nullptr, avx2, best.c_str()},
        {"", avx2, best.c_str()},
        {"portable", &portable, "portable kernels (chosen by WORDLARK_ENGINE_KERNELS)"},
        {"avx512", avx2, "not a kernel set this processor runs"},  // not among the runnable ones
        {"AVX2", avx2, "WORDLARK_ENGINE_KERNELS=AVX2 is not"},
    };
    for (const Case& c : cases) {
        const KernelChoice choice = chooseKernels(runnable, c.request);
        EXPECT_EQ(choice.table, c.table) << (c.request ? c.request : "(unset)");
        EXPECT_NE(choice.description.find(c.description), std::string::npos) << choice.description;
    }
}

TEST(Kernels, QuantizedBlocksDecodeToTheValuesTheyWereMadeFrom) {
    const auto values = noise(32 * 8, 1.0f, 3);
    for (TensorType type : kAllTypes) {
        if (!isQuantized(type)) continue;
        // Steps between the lowest and highest code: 255 for eight bits, 31 for five, 15 for four.
        // With the check below, q4 values may be off by 2/15 + 0.001, about 0.134, and q8_0 values
        // by about 0.009.
        const int levels = type == TensorType::q8_0 ? 255 : (type == TensorType::q5_0 || type == TensorType::q5_1) ? 31 : 15;
        std::vector<std::byte> blocks(std::size_t(blockBytes(type)) * 8);
        for (int b = 0; b < 8; ++b) {
            wordlark::testing::quantizeBlock(type, values.data() + 32 * b, blocks.data() + b * blockBytes(type));
        }
        std::vector<float> back(values.size());
        dequantize(type, blocks.data(), back.data(), back.size());
        // Within one quantisation step (range 2 over `levels` steps) of the original.
        EXPECT_LT(maxDifference(values, back), 2.0 / levels + 1e-3) << tensorTypeName(type);
    }
}

TEST(Kernels, HalfPrecisionConversionRoundsToNearest) {
    struct Case {
        float value;
        std::uint16_t bits;
        bool exact;  // the half holds the value itself
    };
    // The limits of the format: 65504 is the largest finite half, and 1e6 overflows to infinity
    // (0x7c00). 0x0400 is the smallest normal value, 2^-14, and 0x0001 the smallest subnormal,
    // 2^-24. 1.00048828125 is 1 + 2^-11, halfway between 0x3c00 and 0x3c01, so it goes to the even
    // 0x3c00.
    const Case cases[] = {
        {0.0f, 0x0000, true},          {-0.0f, 0x8000, true},          {1.0f, 0x3c00, true},
        {-2.5f, 0xc100, true},         {65504.0f, 0x7bff, true},       {1e6f, 0x7c00, false},
        {5.9604645e-8f, 0x0001, true}, {6.1035156e-5f, 0x0400, true},  {1.0009766f, 0x3c01, true},
        {1.00048828125f, 0x3c00, false},  // a tie rounds to even
        {2.9802322e-8f, 0x0000, false},   // half the smallest subnormal: a tie, to even
    };
    for (const Case& c : cases) {
        EXPECT_EQ(floatToHalf(c.value), c.bits) << c.value;
        // Rounded inputs cannot come back as themselves, so only exact cases are converted in both
        // directions.
        if (c.exact) {
            EXPECT_EQ(halfToFloat(c.bits), c.value) << c.value;
        }
    }
}

// The comparisons of one level with the reference, one instance per level:
// a level this processor cannot run is listed as skipped, with the reason.
class KernelLevelTest : public ::testing::TestWithParam<std::string> {
protected:
    // Finds the level named by the test parameter. Both the skip and the failed assertion return
    // from SetUp, and GoogleTest then does not run the test body, so a body never sees a null
    // table.
    void SetUp() override {
        for (const KernelLevelState& level : kernelLevels()) {
            if (level.name != GetParam()) continue;
            if (!level.table) GTEST_SKIP() << level.name << " kernels not tested here: " << level.whyNot;
            table_ = level.table;
        }
        ASSERT_NE(table_, nullptr) << "no kernel level " << GetParam();
    }
    // Hides the free function of the same name inside the fixture: in TEST_P bodies levelTable()
    // without an argument is the table under test.
    const KernelTable& levelTable() const { return *table_; }

private:
    const KernelTable* table_ = nullptr;
};

// Runs when the tests are registered. Levels that cannot run here are kept in, so that they show
// up as skipped instead of vanishing from the list.
std::vector<std::string> levelNames() {
    std::vector<std::string> names;
    for (const KernelLevelState& level : kernelLevels()) names.push_back(level.name);
    return names;
}

// GoogleTest accepts only letters, digits and underscores in parameter names, and requires them to
// be unique. "a-b" becomes "a_b"; a level name with any other special character would need a
// replacement here too.
std::string levelTestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Levels, KernelLevelTest, ::testing::ValuesIn(levelNames()), levelTestName);

TEST_P(KernelLevelTest, HalfPrecisionRowsRoundLikeOneValue) {
    const KernelTable* table = &levelTable();
    // 37 is two groups of 16, or four of 8, with five left over, so the handling of the remainder
    // is tested along with the full vectors.
    const auto values = noise(37, 100.0f, 4);
    std::vector<std::uint16_t> out(values.size());
    table->toHalf(values.data(), out.data(), int(values.size()));
    // The bits have to be equal, not merely close. HalfPrecisionConversionRoundsToNearest pins
    // floatToHalf itself to known bit patterns.
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(out[i], floatToHalf(values[i])) << table->name;
}

TEST_P(KernelLevelTest, MatrixProductsMatchThePortableTables) {
    // Shapes that cross every tile edge: odd row counts, a partial depth panel.
    struct Shape {
        int rows, outputs, depth;
    };
    const Shape shapes[] = {{1, 70, 96}, {3, 33, 64}, {37, 70, 288}, {200, 260, 32}};
    ThreadPool pool(2);
    const KernelTable* table = &levelTable();
    for (TensorType type : kAllTypes) {
        for (const Shape& s : shapes) {
            const StoredMatrix w = storedMatrix(type, s.outputs, s.depth, 5);
            const auto a = noise(std::size_t(s.rows) * std::size_t(s.depth), 1.0f, 6);
            const auto bias = noise(std::size_t(s.outputs), 1.0f, 7);
            // The reference: dequantized weights, double sums.
            std::vector<float> expected(std::size_t(s.rows) * std::size_t(s.outputs));
            std::vector<float> row(std::size_t(s.depth));
            // The outer loop runs over the weight rows so that each is dequantized once. Result
            // (m, n), for row m of A and weight row n, lies at m * outputs + n, the layout matmul
            // writes with a stride of `outputs`.
            for (int n = 0; n < s.outputs; ++n) {
                dequantize(type, w.rows.row(n), row.data(), row.size());
                for (int m = 0; m < s.rows; ++m) {
                    double sum = bias[std::size_t(n)] + 0.5;  // + the 0.5 already in C
                    for (int k = 0; k < s.depth; ++k) sum += double(a[std::size_t(m * s.depth + k)]) * row[std::size_t(k)];
                    expected[std::size_t(m * s.outputs + n)] = float(sum);
                }
            }
            // Starts at 0.5 instead of zero: with these options matmul adds to what C already
            // holds, and a kernel that overwrote it would be off by 0.5.
            std::vector<float> c(expected.size(), 0.5f);
            matmul(*table, &pool, a.data(), std::size_t(s.depth), s.rows, w.rows, c.data(), std::size_t(s.outputs),
                   {bias.data(), false, true});
            // Integer weights multiply 8-bit activations: each value of
            // A is off by up to half a step of its block (1/254 of its
            // largest magnitude, here below 1).
            const double perValue = hasIntegerCodes(type) ? 1.0 / 254 + 1e-3 : 1e-3;
            EXPECT_LT(maxDifference(expected, c), perValue * s.depth)
                << table->name << " " << tensorTypeName(type) << " " << s.rows << "x" << s.outputs << "x" << s.depth;
        }
    }
}

TEST_P(KernelLevelTest, RowOperationsMatchThePortableTable) {
    const KernelTable& reference = portableKernels();
    const KernelTable* table = &levelTable();
    // 1 and 7 are shorter than a vector of eight floats, 16 fills whole vectors, 33 leaves one
    // value over, and 1500 leaves 28 after 46 groups of 32.
    for (int n : {1, 7, 16, 33, 1500}) {
        auto x = noise(std::size_t(n), 6.0f, 8);
        x[0] = -30.0f;  // deep in the tail of GELU and exp
        const auto weight = noise(std::size_t(n), 1.0f, 9);
        const auto bias = noise(std::size_t(n), 1.0f, 10);

        // biasGelu works in place, so each table gets its own copy of the input.
        auto expected = x, actual = x;
        reference.biasGelu(expected.data(), bias.data(), n, true);
        table->biasGelu(actual.data(), bias.data(), n, true);
        EXPECT_LT(maxDifference(expected, actual), 1e-5) << table->name << " gelu " << n;

        std::vector<float> y1(x.size()), y2(x.size());
        reference.layerNorm(x.data(), y1.data(), n, weight.data(), bias.data());
        table->layerNorm(x.data(), y2.data(), n, weight.data(), bias.data());
        EXPECT_LT(maxDifference(y1, y2), 1e-4) << table->name << " layer norm " << n;

        // The GELU step has overwritten both vectors, so they are reset to the input before
        // softmax, which also works in place.
        expected = x, actual = x;
        actual[std::size_t(n) / 2] = expected[std::size_t(n) / 2] = -INFINITY;  // masked entries
        reference.softmax(expected.data(), n, 0.7f);
        table->softmax(actual.data(), n, 0.7f);
        EXPECT_LT(maxDifference(expected, actual), 1e-6) << table->name << " softmax " << n;
    }
    for (TensorType type : kAllTypes) {
        const StoredMatrix w = storedMatrix(type, 1, 96, 11);
        std::vector<float> expected(96), actual(96);
        reference.dequantizeRow(type, w.rows.row(0), expected.data(), 96);
        table->dequantizeRow(type, w.rows.row(0), actual.data(), 96);
        // Exact equality, unlike the tolerances above: every level has to decode a stored row to
        // the same floats as the portable table.
        EXPECT_EQ(expected, actual) << table->name << " " << tensorTypeName(type);
    }
}

TEST_P(KernelLevelTest, ProductsWithColumnsMatchThePortableTable) {
    // The decoder's scores against transposed keys: one row per head
    // dimension, as many columns as positions (1500 crosses every block edge).
    const KernelTable* table = &levelTable();
    for (TensorType type : kAllTypes) {
        // 1500 is not a multiple of 32, so the quantized types skip it below. For them the longest
        // row is 1500 - 28 = 1472 columns, which is 46 blocks.
        for (int cols : {32, 96, 1500 - 1500 % 32, 1500}) {
            if (cols % blockValues(type) != 0) continue;
            const StoredMatrix w = storedMatrix(type, 64, cols, 14);
            const auto x = noise(64, 1.0f, 15);
            // The 7.0 in `actual` has to be gone afterwards. It exposes a kernel that adds to its
            // output or leaves the last columns unwritten.
            std::vector<float> expected(static_cast<std::size_t>(cols)), actual(static_cast<std::size_t>(cols), 7.0f);
            portableKernels().gemvTransposed(w.rows, x.data(), expected.data());
            table->gemvTransposed(w.rows, x.data(), actual.data());
            EXPECT_LT(maxDifference(expected, actual), 1e-4) << table->name << " " << tensorTypeName(type) << " " << cols;
        }
    }
}

TEST_P(KernelLevelTest, ProductsWithFewRowsReadF16RowsOfAnyLength) {
    // The decoder's attention reads f16 key rows of one head's width.
    const KernelTable* table = &levelTable();
    // 20 is not a multiple of 8 or 16, so a vector loop has four values left at the end of each
    // row.
    for (int width : {8, 20, 64}) {
        const StoredMatrix keys = storedMatrix(TensorType::f16, 50, width, 12);
        // Two vectors of `width` values, one after the other. Their results follow the same
        // pattern: 50 for the first, then 50 for the second, hence the 100 floats below.
        const auto q = noise(std::size_t(width) * 2, 1.0f, 13);
        std::vector<float> expected(100), actual(100);
        portableKernels().gemv(keys.rows, 0, 50, q.data(), std::size_t(width), 2, expected.data(), 50);
        table->gemv(keys.rows, 0, 50, q.data(), std::size_t(width), 2, actual.data(), 50);
        EXPECT_LT(maxDifference(expected, actual), 1e-4) << table->name << " " << width;
    }
}

TEST_P(KernelLevelTest, ActivationsQuantizeAlikeOnEveryLevel) {
    // Ties of the rounding, a zero block, a block of one sign, large values.
    std::vector<float> x = noise(32 * 4, 3.0f, 16);
    // Block 1, all zeros: there is no largest magnitude to divide by, and the scale has to come
    // out as 0.
    for (int p = 0; p < 32; ++p) x[std::size_t(32 + p)] = 0.0f;
    // Block 2 runs from 127.5 down to 96.5, so all its values are positive and the first is the
    // largest.
    for (int p = 0; p < 32; ++p) x[std::size_t(64 + p)] = 127.0f - float(p) + 0.5f;
    for (int p = 0; p < 32; ++p) x[std::size_t(96 + p)] *= 1e6f;
    std::vector<std::int8_t> expectedValues(x.size()), values(x.size());
    std::vector<float> expectedScales(4), scales(4);
    // Reads the 128 values as two rows of 64, which makes two blocks and two scales per row. Index
    // 64 in the check below is therefore the first value of the second row.
    portableKernels().int8.quantizeRows(x.data(), 64, 2, 64, expectedValues.data(), expectedScales.data());
    EXPECT_EQ(expectedScales[1], 0.0f);
    EXPECT_EQ(expectedValues[64], 127);  // 127.5 scaled by 127 / 127.5 and rounded
    const KernelTable* table = &levelTable();
    table->int8.quantizeRows(x.data(), 64, 2, 64, values.data(), scales.data());
    // Exact equality between levels is what lets IntegerProductsMatchThePortableTable use a small
    // tolerance: both sides multiply the same 8-bit activations.
    EXPECT_EQ(values, expectedValues) << table->int8.name;
    EXPECT_EQ(scales, expectedScales) << table->int8.name;
}

TEST(Kernels, IntegerBlocksDecodeToTheStoredValues) {
    // Every code of every integer type, through the codes, the scale and the
    // minimum, against the plain conversion to float.
    for (TensorType type : {TensorType::q8_0, TensorType::q4_0, TensorType::q4_1, TensorType::q5_0, TensorType::q5_1}) {
        SCOPED_TRACE(tensorTypeName(type));
        const StoredMatrix w = storedMatrix(type, 4, 64, 23);
        for (int n = 0; n < 4; ++n) {
            std::vector<float> expected(64);
            dequantize(type, w.rows.row(n), expected.data(), expected.size());
            for (int b = 0; b < 2; ++b) {
                IntegerBlock block;
                // A row of 64 columns holds two blocks, and block b starts b block sizes after the
                // start of the row.
                decodeIntegerBlock(type, w.rows.row(n) + std::size_t(b) * std::size_t(blockBytes(type)), block);
                for (int j = 0; j < 32; ++j) {
                    EXPECT_FLOAT_EQ(float(block.codes[j]) * block.scale + block.minimum, expected[std::size_t(b * 32 + j)]);
                }
            }
        }
    }
}

TEST_P(KernelLevelTest, IntegerProductsMatchThePortableTable) {
    // Few rows take the matrix-vector path, more the packed tiles; the
    // shapes cross every tile edge. A q8_0 weight of -128; one row of A zero.
    struct Shape {
        int rows, outputs, depth;
    };
    const Shape shapes[] = {{1, 70, 96}, {4, 33, 64}, {5, 33, 64}, {37, 70, 288}, {200, 260, 160}};
    ThreadPool pool(2);
    for (TensorType type : {TensorType::q8_0, TensorType::q4_0, TensorType::q4_1, TensorType::q5_0, TensorType::q5_1})
    for (const Shape& s : shapes) {
        SCOPED_TRACE(tensorTypeName(type));
        StoredMatrix w = storedMatrix(type, s.outputs, s.depth, 17);
        // 0x80 read as a signed byte is -128, whose negation does not fit in eight bits, so
        // kernels that work with magnitudes and signs meet their edge case. The byte is changed in
        // place, which keeps `w.rows` valid.
        if (type == TensorType::q8_0) w.bytes[2] = std::byte{0x80};
        auto a = noise(std::size_t(s.rows) * std::size_t(s.depth), 1.0f, 18);
        // The first row of A becomes zero, so its blocks get the scale 0 and the products add
        // nothing to bias and C.
        std::fill(a.begin(), a.begin() + s.depth, 0.0f);
        const auto bias = noise(std::size_t(s.outputs), 1.0f, 19);
        std::vector<float> expected(std::size_t(s.rows) * std::size_t(s.outputs), 0.5f);
        const MatMulOptions options{bias.data(), true, true};
        // The reference runs without a thread pool and the level under test with one, so splitting
        // the work must not change the results beyond the tolerance.
        matmul(portableKernels(), nullptr, a.data(), std::size_t(s.depth), s.rows, w.rows, expected.data(),
               std::size_t(s.outputs), options);
        const KernelTable* table = &levelTable();
        std::vector<float> c(expected.size(), 0.5f);
        matmul(*table, &pool, a.data(), std::size_t(s.depth), s.rows, w.rows, c.data(), std::size_t(s.outputs), options);
        // At depth 288 this allows about 0.003, against 1.42 for the same depth in
        // MatrixProductsMatchThePortableTables. The reference here rounds the activations in the
        // same way, so that error cancels.
        EXPECT_LT(maxDifference(expected, c), 1e-5 * s.depth) << table->int8.name << " " << s.rows << "×" << s.outputs;
    }
}

}  // namespace
}  // namespace wordlark::engine::testing
