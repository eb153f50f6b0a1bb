/*
 * Runs complex FFTs in place from tables built once for a fixed power-of-two size. The constructor
 * fills a bit-reversal table and half a circle of twiddles; transform() then reorders the data and
 * combines blocks of doubling length. It only reads the tables, and the inverse differs just in
 * using conjugated twiddles.
 */
#include "fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

Fft::Fft(int size)
    : m_size(size)
{
    if (size < 2 || (size & (size - 1)) != 0)
        throw std::invalid_argument("FFT size must be a power of two");
    int bits = 0;
    while ((1 << bits) < size)
        ++bits;
    m_reversed.resize(size);
    for (int i = 0; i < size; ++i) {
        int r = 0;
        // Mirrors the low `bits` bits of i: for size 8, 1 (001) maps to 4 (100).
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        m_reversed[i] = r;
    }
    m_twiddles.resize(size / 2);
    for (int i = 0; i < size / 2; ++i) {
        const double angle = -2.0 * std::numbers::pi * i / size;
        m_twiddles[i] = {float(std::cos(angle)), float(std::sin(angle))};
    }
}

void Fft::transform(std::complex<float> *data, bool inverse) const
{
    for (int i = 0; i < m_size; ++i) {
        const int r = m_reversed[i];
        // Swaps a pair from its smaller index only; a second swap would undo the first.
        if (r > i)
            std::swap(data[i], data[r]);
    }
    for (int len = 2; len <= m_size; len <<= 1) {
        const int half = len / 2;
        const int stride = m_size / len;
        for (int start = 0; start < m_size; start += len) {
            std::complex<float> *a = data + start;
            std::complex<float> *b = a + half;
            for (int j = 0; j < half; ++j) {
                // Shorter blocks step through the same table: for size 8 and len 4, stride 2 picks
                // entries 0 and 2.
                std::complex<float> w = m_twiddles[j * stride];
                if (inverse)
                    w = std::conj(w);
                // Written out: std::complex multiplication checks for NaN/inf on every call.
                const float re = b[j].real() * w.real() - b[j].imag() * w.imag();
                const float im = b[j].real() * w.imag() + b[j].imag() * w.real();
                const std::complex<float> t{re, im};
                b[j] = a[j] - t;
                a[j] += t;
            }
        }
    }
}
