#include "engine/Fft.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace wordlark::engine {

Fft::Fft(int size) : size_(size) {
    int rest = size;
    for (int radix : {4, 2, 3, 5}) {
        while (rest % radix == 0) {
            factors_.push_back(radix);
            rest /= radix;
        }
    }
    if (rest != 1) std::abort();  // a programming error: only sizes of 2, 3 and 5 are planned
    twiddles_.resize(std::size_t(size));
    for (int k = 0; k < size; ++k) {
        const double angle = -2.0 * std::numbers::pi * k / size;
        twiddles_[std::size_t(k)] = {float(std::cos(angle)), float(std::sin(angle))};
    }
}

void Fft::forward(const std::complex<float>* in, std::complex<float>* out) const { transform(in, 1, out, size_, 0); }

// out[0..n) = DFT of in[0], in[stride], …; n = p · m with p = factors_[factor].
// The p sub-transforms of length m land in out[r·m .. r·m + m); then each
// group {out[k + q·m]} is combined in place.
void Fft::transform(const std::complex<float>* in, std::size_t stride, std::complex<float>* out, int n,
                    std::size_t factor) const {
    if (n == 1) {
        out[0] = in[0];
        return;
    }
    const int p = factors_[factor];
    const int m = n / p;
    for (int r = 0; r < p; ++r) transform(in + std::size_t(r) * stride, stride * std::size_t(p), out + r * m, m, factor + 1);

    const int step = size_ / n;  // twiddle for this level: W_n^x = W_size^(x·step)
    std::complex<float> values[8];
    for (int k = 0; k < m; ++k) {
        for (int r = 0; r < p; ++r) values[r] = out[k + r * m];
        for (int q = 0; q < p; ++q) {
            const int bin = k + q * m;
            std::complex<float> sum = values[0];
            for (int r = 1; r < p; ++r) {
                const long index = (long(r) * bin * step) % size_;
                sum += values[r] * twiddles_[std::size_t(index)];
            }
            out[bin] = sum;
        }
    }
}

}  // namespace wordlark::engine
