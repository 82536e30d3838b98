#include "engine/MatMul.h"

#include "engine/Dequantize.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace wordlark::engine {
namespace {

constexpr int kGemvRows = 4;     // products with at most this many rows use gemv
constexpr int kDepth = 128;  // values of K per micro-kernel pass (whole quant blocks)
static_assert(kDepth <= kMaxPackDepth && kDepth % 32 == 0);
constexpr int kBlockRows = 96;   // rows of A per task (a multiple of every mr)
constexpr int kBlockCols = 128;  // rows of W per task (a multiple of every nr)

// 64-byte aligned scratch that only grows.
class Scratch {
public:
    float* get(std::size_t count) {
        if (count > capacity_) {
            data_.reset(static_cast<float*>(std::aligned_alloc(64, (count * sizeof(float) + 63) / 64 * 64)));
            capacity_ = count;
        }
        return data_.get();
    }

private:
    struct Free {
        void operator()(float* p) const { std::free(p); }
    };
    std::unique_ptr<float, Free> data_;
    std::size_t capacity_ = 0;
};

struct Buffers {
    Scratch a, b;
    std::vector<float> rows;
    std::vector<std::int8_t> values;  // quantized rows of a product with few rows
    std::vector<float> scales;
};

// The calling thread's buffers; tasks on other threads read them through
// pointers while the call waits.
Buffers& buffers() {
    thread_local Buffers s;
    return s;
}

void applyEpilogue(const KernelTable& k, float* c, std::size_t ldc, int rows, int n0, int n1,
                   const MatMulOptions& o) {
    if (!o.bias && !o.gelu) return;
    for (int i = 0; i < rows; ++i) {
        k.biasGelu(c + std::size_t(i) * ldc + std::size_t(n0), o.bias ? o.bias + n0 : nullptr, n1 - n0, o.gelu);
    }
}

// Products with integer weights multiply in integers (Kernels.h), unless
// the table has no integer products (then the weights are converted to
// float).
bool usesIntegers(const KernelTable& k, const WeightRows& w) {
    return k.int8.microKernel && hasIntegerCodes(w.type) && w.cols % 32 == 0;
}

// The rows of A quantized for integer products, when `w` takes them.
struct QuantizedRows {
    const std::int8_t* values = nullptr;
    const float* scales = nullptr;
};

void gemvRange(const KernelTable& k, const float* a, std::size_t lda, int rows, const QuantizedRows& q,
               const WeightRows& w, float* c, std::size_t ldc, int n0, int n1, const MatMulOptions& o) {
    auto product = [&](const WeightRows& rowsOfW, int first, int last, float* y, std::size_t ldy) {
        if (q.values && usesIntegers(k, w)) {
            k.int8.gemv(rowsOfW, first, last, q.values, q.scales, rows, y, ldy);
        } else {
            k.gemv(rowsOfW, first, last, a, lda, rows, y, ldy);
        }
    };
    if (!o.accumulate) {
        product(w, n0, n1, c, ldc);
    } else {
        std::vector<float>& tmp = buffers().rows;
        const int width = n1 - n0;
        if (tmp.size() < std::size_t(rows) * std::size_t(width)) tmp.resize(std::size_t(rows) * std::size_t(width));
        product(w.rowRange(n0, width), 0, width, tmp.data(), std::size_t(width));
        for (int i = 0; i < rows; ++i) {
            float* out = c + std::size_t(i) * ldc + std::size_t(n0);
            const float* in = tmp.data() + std::size_t(i) * std::size_t(width);
            for (int j = 0; j < width; ++j) out[j] += in[j];
        }
    }
    applyEpilogue(k, c, ldc, rows, n0, n1, o);
}

template <typename Body>
void forEach(ThreadPool* pool, int count, Body&& body) {
    if (pool) {
        pool->parallelFor(count, body);
    } else {
        for (int i = 0; i < count; ++i) body(i);
    }
}

constexpr std::size_t kMaxProducts = 4;

// How the products of one call are cut: each W into panels of nr rows, C
// into tasks of kBlockRows × kBlockCols, the products one after another.
struct Plan {
    struct Task {
        std::size_t product;
        int m0, m1, n0, n1;  // the block of C
    };

    Plan(std::span<const MatMulProduct> products, int rows, int nr)
        : products(products), rows(rows), rowBlocks((rows + kBlockRows - 1) / kBlockRows) {
        for (std::size_t i = 0; i < products.size(); ++i) {
            const int outputs = products[i].w->rows;
            panelStart[i + 1] = panelStart[i] + std::size_t((outputs + nr - 1) / nr);
            taskStart[i + 1] = taskStart[i] + std::size_t(rowBlocks * ((outputs + kBlockCols - 1) / kBlockCols));
        }
    }

    int panels() const { return int(panelStart[products.size()]); }
    int tasks() const { return int(taskStart[products.size()]); }
    // The product a panel (or, with taskStart, a task) belongs to.
    std::size_t productOf(std::size_t index, const std::size_t* starts) const {
        std::size_t i = 0;
        while (i + 1 < products.size() && starts[i + 1] <= index) ++i;
        return i;
    }
    Task task(int index) const {
        const std::size_t i = productOf(std::size_t(index), taskStart);
        const int t = index - int(taskStart[i]);
        const int m0 = (t % rowBlocks) * kBlockRows;
        const int n0 = (t / rowBlocks) * kBlockCols;
        return {i, m0, std::min(rows, m0 + kBlockRows), n0, std::min(products[i].w->rows, n0 + kBlockCols)};
    }

    std::span<const MatMulProduct> products;
    int rows;
    int rowBlocks;
    std::size_t panelStart[kMaxProducts + 1] = {};
    std::size_t taskStart[kMaxProducts + 1] = {};
};

// Calls body(panel, first row, rows) for the panels of mr rows of A, a few
// panels per task.
template <typename Body>
void forEachRowPanel(ThreadPool* pool, int rows, int mr, Body&& body) {
    constexpr int kPackGroup = 8;
    const int panels = (rows + mr - 1) / mr;
    forEach(pool, (panels + kPackGroup - 1) / kPackGroup, [&](int g) {
        for (int p = g * kPackGroup; p < std::min(panels, (g + 1) * kPackGroup); ++p) {
            body(p, p * mr, std::min(mr, rows - p * mr));
        }
    });
}

// Calls body(pass, col, row) for the micro-tiles of a task, pass by pass
// over the depth.
template <typename Body>
void forEachTile(const Plan::Task& t, int passes, int mr, int nr, Body&& body) {
    for (int pass = 0; pass < passes; ++pass) {
        for (int col = t.n0; col < t.n1; col += nr) {
            for (int row = t.m0; row < t.m1; row += mr) body(pass, col, row);
        }
    }
}

// The float driver below with integer panels: A is quantized while it is
// packed, W's panels keep its bytes and scales.
void integerMatmul(const KernelTable& table, ThreadPool* pool, const float* a, std::size_t lda, int rows,
                   std::span<const MatMulProduct> products) {
    // A is packed once for every product: q8_0 and the smaller codes may want
    // it laid out differently, so a call never mixes them.
    const bool smallCodes = products.front().w->type != TensorType::q8_0;
    for (const MatMulProduct& p : products) {
        if ((p.w->type != TensorType::q8_0) != smallCodes) {
            for (const MatMulProduct& one : products) integerMatmul(table, pool, a, lda, rows, {&one, 1});
            return;
        }
    }
    constexpr int kDepthBlocks = kDepth / 32;
    const Int8Kernels& k = table.int8;
    const int mr = k.mr, nr = k.nr;
    const int blocks = products.front().w->cols / 32;
    const std::size_t aPanelBytes = std::size_t(blocks) * std::size_t(k.aBlockBytes);
    const std::size_t bPanelBytes = std::size_t(blocks) * std::size_t(k.bBlockBytes);
    const int rowPanels = (rows + mr - 1) / mr;
    const Plan plan(products, rows, nr);
    Buffers& s = buffers();
    auto* packedA = reinterpret_cast<std::byte*>(s.a.get((std::size_t(rowPanels) * aPanelBytes + 3) / 4));
    auto* packedB = reinterpret_cast<std::byte*>(s.b.get((std::size_t(plan.panels()) * bPanelBytes + 3) / 4));

    forEach(pool, plan.panels(), [&](int panel) {
        const std::size_t i = plan.productOf(std::size_t(panel), plan.panelStart);
        k.packB(*products[i].w, (panel - int(plan.panelStart[i])) * nr, packedB + std::size_t(panel) * bPanelBytes);
    });
    const auto pack = smallCodes ? k.packASmallCodes : k.packA;
    forEachRowPanel(pool, rows, mr, [&](int p, int row, int count) {
        pack(a + std::size_t(row) * lda, lda, count, blocks, packedA + std::size_t(p) * aPanelBytes);
    });

    forEach(pool, plan.tasks(), [&](int index) {
        const Plan::Task t = plan.task(index);
        const MatMulProduct& product = products[t.product];
        const std::byte* packedW = packedB + plan.panelStart[t.product] * bPanelBytes;
        const TensorType type = product.w->type;
        const auto kernel = hasBlockMinimum(type)          ? k.microKernelWithMinimums
                            : type == TensorType::q8_0 ? k.microKernel
                                                       : k.microKernelSmallCodes;
        forEachTile(t, (blocks + kDepthBlocks - 1) / kDepthBlocks, mr, nr, [&](int pass, int col, int row) {
            const int b0 = pass * kDepthBlocks;
            const std::byte* bp = packedW + std::size_t(col / nr) * bPanelBytes + std::size_t(b0) * std::size_t(k.bBlockBytes);
            const std::byte* ap = packedA + std::size_t(row / mr) * aPanelBytes + std::size_t(b0) * std::size_t(k.aBlockBytes);
            kernel(std::min(kDepthBlocks, blocks - b0), ap, bp, product.c + std::size_t(row) * product.ldc + std::size_t(col),
                          product.ldc, std::min(mr, t.m1 - row), std::min(nr, t.n1 - col), b0 > 0 || product.options.accumulate);
        });
        applyEpilogue(table, product.c + std::size_t(t.m0) * product.ldc, product.ldc, t.m1 - t.m0, t.n0, t.n1, product.options);
    });
}

}  // namespace

void matmul(const KernelTable& k, ThreadPool* pool, const float* a, std::size_t lda, int rows, const WeightRows& w,
            float* c, std::size_t ldc, const MatMulOptions& o) {
    const MatMulProduct product{&w, c, ldc, o};
    matmul(k, pool, a, lda, rows, {&product, 1});
}

// Both operands are packed once: each W into panels of nr rows laid out
// value-major (panel p, value k at [p·nr·K + k·nr]), A likewise into panels
// of mr rows. Tasks then cover blocks of C, of all products in one loop;
// inside a block, passes of kDepth values keep one W panel slice in L1 while
// the block's A panels stream from L2.
void matmul(const KernelTable& k, ThreadPool* pool, const float* a, std::size_t lda, int rows,
            std::span<const MatMulProduct> products) {
    if (rows <= 0 || products.empty()) return;
    if (products.size() > kMaxProducts) {
        for (std::size_t i = 0; i < products.size(); i += kMaxProducts) {
            matmul(k, pool, a, lda, rows, products.subspan(i, std::min(kMaxProducts, products.size() - i)));
        }
        return;
    }
    if (rows <= kGemvRows) {
        // The outputs of all products in one loop: [0, Σ W rows). A is
        // quantized once for the products with 8-bit weights.
        int total = 0;
        bool integers = false;
        for (const MatMulProduct& p : products) {
            total += p.w->rows;
            integers = integers || usesIntegers(k, *p.w);
        }
        QuantizedRows q;
        if (integers) {
            const int depth = products.front().w->cols;
            Buffers& s = buffers();
            s.values.resize(std::size_t(rows) * std::size_t(depth));
            s.scales.resize(std::size_t(rows) * std::size_t(depth / 32));
            k.int8.quantizeRows(a, lda, rows, depth, s.values.data(), s.scales.data());
            q = {s.values.data(), s.scales.data()};
        }
        auto run = [&](int begin, int end) {
            int offset = 0;
            for (const MatMulProduct& p : products) {
                const int n0 = std::max(begin - offset, 0);
                const int n1 = std::min(end - offset, p.w->rows);
                if (n0 < n1) gemvRange(k, a, lda, rows, q, *p.w, p.c, p.ldc, n0, n1, p.options);
                offset += p.w->rows;
            }
        };
        if (pool) {
            pool->parallelRanges(total, 64, run);
        } else {
            run(0, total);
        }
        return;
    }
    bool integers = true;
    for (const MatMulProduct& p : products) integers = integers && usesIntegers(k, *p.w);
    if (integers) return integerMatmul(k, pool, a, lda, rows, products);
    const int mr = k.mr, nr = k.nr;
    const int depth = products.front().w->cols;
    const std::size_t depthSize = std::size_t(depth);
    const int rowPanels = (rows + mr - 1) / mr;
    const Plan plan(products, rows, nr);
    Buffers& s = buffers();
    float* packedA = s.a.get(std::size_t(rowPanels) * std::size_t(mr) * depthSize);
    float* packedB = s.b.get(std::size_t(plan.panels()) * std::size_t(nr) * depthSize);

    forEach(pool, plan.panels(), [&](int panel) {
        const std::size_t i = plan.productOf(std::size_t(panel), plan.panelStart);
        const int p = panel - int(plan.panelStart[i]);
        float* out = packedB + std::size_t(panel) * std::size_t(nr) * depthSize;
        for (int k0 = 0; k0 < depth; k0 += kDepth) {
            k.packB(*products[i].w, p * nr, k0, std::min(kDepth, depth - k0), out + std::size_t(k0) * std::size_t(nr));
        }
    });
    forEachRowPanel(pool, rows, mr, [&](int p, int row, int count) {
        k.packA(a + std::size_t(row) * lda, lda, count, depth, packedA + std::size_t(p) * std::size_t(mr) * depthSize);
    });

    forEach(pool, plan.tasks(), [&](int index) {
        const Plan::Task t = plan.task(index);
        const MatMulProduct& product = products[t.product];
        const float* packedW = packedB + plan.panelStart[t.product] * std::size_t(nr) * depthSize;
        forEachTile(t, (depth + kDepth - 1) / kDepth, mr, nr, [&](int pass, int col, int row) {
            const int k0 = pass * kDepth;
            const float* bp = packedW + std::size_t(col / nr) * std::size_t(nr) * depthSize + std::size_t(k0) * std::size_t(nr);
            const float* ap = packedA + std::size_t(row / mr) * std::size_t(mr) * depthSize + std::size_t(k0) * std::size_t(mr);
            k.microKernel(std::min(kDepth, depth - k0), ap, bp, product.c + std::size_t(row) * product.ldc + std::size_t(col),
                          product.ldc, std::min(mr, t.m1 - row), std::min(nr, t.n1 - col), k0 > 0 || product.options.accumulate);
        });
        applyEpilogue(k, product.c + std::size_t(t.m0) * product.ldc, product.ldc, t.m1 - t.m0, t.n0, t.n1, product.options);
    });
}

void transpose(ThreadPool* pool, const float* src, std::size_t lds, int rows, int cols, float* dst, std::size_t ldd) {
    constexpr int kBlock = 32;
    const int colBlocks = (cols + kBlock - 1) / kBlock;
    auto run = [&](int b) {
        const int j0 = b * kBlock;
        const int j1 = std::min(cols, j0 + kBlock);
        for (int i0 = 0; i0 < rows; i0 += kBlock) {
            const int i1 = std::min(rows, i0 + kBlock);
            for (int j = j0; j < j1; ++j) {
                float* out = dst + std::size_t(j) * ldd;
                for (int i = i0; i < i1; ++i) out[i] = src[std::size_t(i) * lds + std::size_t(j)];
            }
        }
    };
    if (pool) {
        pool->parallelFor(colBlocks, run);
    } else {
        for (int b = 0; b < colBlocks; ++b) run(b);
    }
}

}  // namespace wordlark::engine
