#include "engine/MatMul.h"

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

// Products with 8-bit weights multiply in integers (Kernels.h), unless the
// table has no integer products (then the weights are converted to float).
bool usesIntegers(const KernelTable& k, const WeightRows& w) {
    return k.int8.microKernel && w.type == TensorType::q8_0 && w.cols % 32 == 0;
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

// Which of the products a packed panel or a task belongs to.
std::size_t productOf(std::size_t index, const std::size_t* starts, std::size_t count) {
    std::size_t i = 0;
    while (i + 1 < count && starts[i + 1] <= index) ++i;
    return i;
}

// The float driver below with integer panels: A is quantized while it is
// packed, W's panels keep its bytes and scales.
void integerMatmul(const KernelTable& table, ThreadPool* pool, const float* a, std::size_t lda, int rows,
                   std::span<const MatMulProduct> products) {
    constexpr int kDepthBlocks = kDepth / 32;
    const Int8Kernels& k = table.int8;
    const int mr = k.mr, nr = k.nr;
    const int blocks = products.front().w->cols / 32;
    const std::size_t aPanelBytes = std::size_t(blocks) * std::size_t(k.aBlockBytes);
    const std::size_t bPanelBytes = std::size_t(blocks) * std::size_t(k.bBlockBytes);
    const int rowPanels = (rows + mr - 1) / mr;
    const int rowBlocks = (rows + kBlockRows - 1) / kBlockRows;

    std::size_t panelStart[kMaxProducts + 1] = {};
    std::size_t taskStart[kMaxProducts + 1] = {};
    const std::size_t count = products.size();
    for (std::size_t i = 0; i < count; ++i) {
        panelStart[i + 1] = panelStart[i] + std::size_t((products[i].w->rows + nr - 1) / nr);
        taskStart[i + 1] = taskStart[i] + std::size_t(rowBlocks * ((products[i].w->rows + kBlockCols - 1) / kBlockCols));
    }
    Buffers& s = buffers();
    auto* packedA = reinterpret_cast<std::byte*>(s.a.get((std::size_t(rowPanels) * aPanelBytes + 3) / 4));
    auto* packedB = reinterpret_cast<std::byte*>(s.b.get((panelStart[count] * bPanelBytes + 3) / 4));

    forEach(pool, int(panelStart[count]), [&](int panel) {
        const std::size_t i = productOf(std::size_t(panel), panelStart, count);
        k.packB(*products[i].w, (panel - int(panelStart[i])) * nr, packedB + std::size_t(panel) * bPanelBytes);
    });
    constexpr int kPackGroup = 8;  // A panels per packing task
    forEach(pool, (rowPanels + kPackGroup - 1) / kPackGroup, [&](int g) {
        for (int p = g * kPackGroup; p < std::min(rowPanels, (g + 1) * kPackGroup); ++p) {
            const int row = p * mr;
            k.packA(a + std::size_t(row) * lda, lda, std::min(mr, rows - row), blocks, packedA + std::size_t(p) * aPanelBytes);
        }
    });

    forEach(pool, int(taskStart[count]), [&](int task) {
        const std::size_t i = productOf(std::size_t(task), taskStart, count);
        const MatMulProduct& product = products[i];
        const int t = task - int(taskStart[i]);
        const std::byte* packedW = packedB + panelStart[i] * bPanelBytes;
        const int m0 = (t % rowBlocks) * kBlockRows;
        const int n0 = (t / rowBlocks) * kBlockCols;
        const int m1 = std::min(rows, m0 + kBlockRows);
        const int n1 = std::min(product.w->rows, n0 + kBlockCols);
        for (int b0 = 0; b0 < blocks; b0 += kDepthBlocks) {
            const int nb = std::min(kDepthBlocks, blocks - b0);
            const bool accumulate = b0 > 0 || product.options.accumulate;
            for (int col = n0; col < n1; col += nr) {
                const std::byte* bp = packedW + std::size_t(col / nr) * bPanelBytes + std::size_t(b0) * std::size_t(k.bBlockBytes);
                for (int row = m0; row < m1; row += mr) {
                    const std::byte* ap = packedA + std::size_t(row / mr) * aPanelBytes + std::size_t(b0) * std::size_t(k.aBlockBytes);
                    k.microKernel(nb, ap, bp, product.c + std::size_t(row) * product.ldc + std::size_t(col), product.ldc,
                                  std::min(mr, m1 - row), std::min(nr, n1 - col), accumulate);
                }
            }
        }
        applyEpilogue(table, product.c + std::size_t(m0) * product.ldc, product.ldc, m1 - m0, n0, n1, product.options);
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
    const int rowBlocks = (rows + kBlockRows - 1) / kBlockRows;

    // Where each product's packed W and tasks start.
    std::size_t panelStart[kMaxProducts + 1] = {};
    std::size_t taskStart[kMaxProducts + 1] = {};
    const std::size_t count = products.size();
    for (std::size_t i = 0; i < count; ++i) {
        const int colPanels = (products[i].w->rows + nr - 1) / nr;
        panelStart[i + 1] = panelStart[i] + std::size_t(colPanels);
        taskStart[i + 1] = taskStart[i] + std::size_t(rowBlocks * ((products[i].w->rows + kBlockCols - 1) / kBlockCols));
    }
    Buffers& s = buffers();
    float* packedA = s.a.get(std::size_t(rowPanels) * std::size_t(mr) * depthSize);
    float* packedB = s.b.get(panelStart[count] * std::size_t(nr) * depthSize);

    forEach(pool, int(panelStart[count]), [&](int panel) {
        const std::size_t i = productOf(std::size_t(panel), panelStart, count);
        const int p = panel - int(panelStart[i]);
        float* out = packedB + std::size_t(panel) * std::size_t(nr) * depthSize;
        for (int k0 = 0; k0 < depth; k0 += kDepth) {
            k.packB(*products[i].w, p * nr, k0, std::min(kDepth, depth - k0), out + std::size_t(k0) * std::size_t(nr));
        }
    });
    constexpr int kPackGroup = 8;  // A panels per packing task
    forEach(pool, (rowPanels + kPackGroup - 1) / kPackGroup, [&](int g) {
        for (int p = g * kPackGroup; p < std::min(rowPanels, (g + 1) * kPackGroup); ++p) {
            const int row = p * mr;
            k.packA(a + std::size_t(row) * lda, lda, std::min(mr, rows - row), depth,
                    packedA + std::size_t(p) * std::size_t(mr) * depthSize);
        }
    });

    forEach(pool, int(taskStart[count]), [&](int task) {
        const std::size_t i = productOf(std::size_t(task), taskStart, count);
        const MatMulProduct& product = products[i];
        const int t = task - int(taskStart[i]);
        const float* packedW = packedB + panelStart[i] * std::size_t(nr) * depthSize;
        const int m0 = (t % rowBlocks) * kBlockRows;
        const int n0 = (t / rowBlocks) * kBlockCols;
        const int m1 = std::min(rows, m0 + kBlockRows);
        const int n1 = std::min(product.w->rows, n0 + kBlockCols);
        for (int k0 = 0; k0 < depth; k0 += kDepth) {
            const int kc = std::min(kDepth, depth - k0);
            const bool accumulate = k0 > 0 || product.options.accumulate;
            for (int col = n0; col < n1; col += nr) {
                const float* bp = packedW + std::size_t(col / nr) * std::size_t(nr) * depthSize + std::size_t(k0) * std::size_t(nr);
                for (int row = m0; row < m1; row += mr) {
                    const float* ap = packedA + std::size_t(row / mr) * std::size_t(mr) * depthSize + std::size_t(k0) * std::size_t(mr);
                    k.microKernel(kc, ap, bp, product.c + std::size_t(row) * product.ldc + std::size_t(col), product.ldc,
                                  std::min(mr, m1 - row), std::min(nr, n1 - col), accumulate);
                }
            }
        }
        applyEpilogue(k, product.c + std::size_t(m0) * product.ldc, product.ldc, m1 - m0, n0, n1, product.options);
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
