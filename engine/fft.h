#pragma once

// In-place radix-2 complex FFT of one fixed size, with its twiddles and bit-reversal table
// computed once; owned by whoever transforms frames of that size (one per worker thread).
#include <complex>
#include <vector>

class Fft
{
public:
    explicit Fft(int size);

    int size() const { return m_size; }
    // Unscaled forward transform (e^-i).
    void forward(std::complex<float> *data) const { transform(data, false); }
    // Unscaled inverse transform (e^+i); divide by size() to invert forward().
    void inverse(std::complex<float> *data) const { transform(data, true); }

private:
    void transform(std::complex<float> *data, bool inverse) const;

    int m_size;
    std::vector<int> m_reversed;
    std::vector<std::complex<float>> m_twiddles;
};
