"""Floating-point CDF 9/7 synthesis of one wavelet level, the reference of
the decoder's fixed-point filter bank.

The taps come from PyWavelets ("bior4.4"); the highpass pair there has the
opposite sign to the stream's convention, which changes nothing but the sign
of the highpass bands. The signal is extended whole-sample symmetrically
(numpy's "reflect" padding) on both the lowpass and the highpass positions.

Input (stdin), per level: a line "rows width", then the lower resolution,
HL, LH and HH bands, each on one line of integers, row after row. Output:
one line with the four filters in Q16 (synthesis lowpass taps 0..3,
synthesis highpass 0..4, analysis lowpass 0..4, analysis highpass 0..3),
then per level the synthesised samples, rows x width numbers on one line.
"""
import sys

import numpy as np
import pywt


def taps():
    w = pywt.Wavelet("bior4.4")
    g0 = np.array(w.rec_lo)[4:8]          # centre at index 4
    g1 = -np.array(w.rec_hi)[5:10]        # centre at index 5
    h0 = np.array(w.dec_lo)[5:10]
    h1 = -np.array(w.dec_hi)[4:8]
    return g0, g1, h0, h1


def symmetric(f):
    return np.concatenate([f[:0:-1], f])  # taps -r..r


def synth_1d(low, high, n, g0, g1):
    """Rows of the result along the last axis: low holds ceil(n/2) samples
    at even positions, high floor(n/2) at odd positions."""
    shape = low.shape[:-1] + (n,)
    ul = np.zeros(shape)
    uh = np.zeros(shape)
    ul[..., 0::2] = low
    uh[..., 1::2] = high
    pad = 4
    widths = [(0, 0)] * (len(shape) - 1) + [(pad, pad)]
    if n > 1:
        ul = np.pad(ul, widths, mode="reflect")
        uh = np.pad(uh, widths, mode="reflect")
    else:
        # One sample: the lowpass sample repeats at every even position, as
        # the coefficient mirror L[-k] = L[k] gives; there is no highpass.
        ul = np.zeros(shape[:-1] + (1 + 2 * pad,))
        ul[..., 0::2] = low[..., 0:1]
        uh = np.zeros(shape[:-1] + (1 + 2 * pad,))
    f0 = symmetric(g0)
    f1 = symmetric(g1)
    out = np.zeros(shape)
    for d in range(-3, 4):
        out += f0[d + 3] * ul[..., pad - d:pad - d + n]
    for d in range(-4, 5):
        out += f1[d + 4] * uh[..., pad - d:pad - d + n]
    return out


def main():
    lines = sys.stdin.read().split("\n")
    g0, g1, h0, h1 = taps()
    q16 = [int(round(v * 65536)) for f in (g0, g1, h0, h1) for v in f]
    print(" ".join(str(v) for v in q16))
    at = 0
    while at < len(lines) and lines[at].strip():
        rows, width = (int(v) for v in lines[at].split())
        lr, hr = (rows + 1) // 2, rows // 2
        lc, hc = (width + 1) // 2, width // 2

        def band(i, r, c):
            values = [float(v) for v in lines[at + i].split()]
            return np.array(values).reshape(r, c) if r * c else np.zeros((r, c))

        ll = band(1, lr, lc)
        hl = band(2, lr, hc)
        lh = band(3, hr, lc)
        hh = band(4, hr, hc)
        low_rows = synth_1d(ll, hl, width, g0, g1)    # vertically lowpass rows
        high_rows = synth_1d(lh, hh, width, g0, g1)   # vertically highpass rows
        out = synth_1d(low_rows.T, high_rows.T, rows, g0, g1).T
        print(" ".join("%.4f" % v for v in out.reshape(-1)))
        at += 5


if __name__ == "__main__":
    main()
