#pragma once
// A small mixed-radix complex FFT for the sizes the front end needs (400 =
// 2⁴ · 5²): recursive decimation in time over radix-2/3/4/5 steps with a
// precomputed twiddle table. Immutable after construction; thread-safe.

#include <complex>
#include <vector>

namespace wordlark::engine {

class Fft {
public:
    // `size` must factor into 2, 3 and 5.
    explicit Fft(int size);
    int size() const { return size_; }
    // out[k] = Σn in[n] · e^(−2πi·nk/size).
    void forward(const std::complex<float>* in, std::complex<float>* out) const;

private:
    void transform(const std::complex<float>* in, std::size_t stride, std::complex<float>* out, int n,
                   std::size_t factor) const;
    int size_;
    std::vector<int> factors_;
    std::vector<std::complex<float>> twiddles_;  // e^(−2πi·k/size)
};

}  // namespace wordlark::engine
