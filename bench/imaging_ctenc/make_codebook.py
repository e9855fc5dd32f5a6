#!/usr/bin/env python3
"""Builds the built-in codebook block of the continuous-tone coder.

Prints the C++ source of imaging/common/ct_codebook.cpp. The patterns are
4x4 residuals (bias 128) trained by k-means on photographs of Debian's
scikit-image data (not the ones the PSNR table measures): the luma residual
after a coarse 8x8 DCT of the half-resolution luma (codebook 1), the
full-resolution luma residual of edge macroblocks after the half-resolution
prediction (codebook 2) and the quarter-resolution chroma residual after the
bilinear prediction from the 1/16 planes (codebook 3). Codewords are ordered
by how often they are chosen, since the coder's search stops at the first
close one. Without numpy and scikit-image it falls back to hand-made shapes
(flat offsets, ramps, edges, lines, spots). Run once offline with the
system's python3; the output is pasted as the table, nothing here is needed
at run time.

    /usr/bin/python3 bench/imaging_ctenc/make_codebook.py > imaging/common/ct_codebook.cpp
"""


def grid(f):
    return [f(r, c) for r in range(4) for c in range(4)]


def shapes(amps, kinds):
    """Residual shapes, each scaled by every amplitude and sign; kinds limits
    them to the first few shapes of the list below."""
    out = []
    for a in amps:
        for s in (1, -1):
            v = s * a
            row = []
            row.append(grid(lambda r, c: v))                                     # flat
            row.append(grid(lambda r, c: round(v * (c - 1.5) / 1.5)))           # horizontal ramp
            row.append(grid(lambda r, c: round(v * (r - 1.5) / 1.5)))           # vertical ramp
            row.append(grid(lambda r, c: round(v * (r + c - 3) / 3)))           # diagonal ramp
            row.append(grid(lambda r, c: round(v * (r - c) / 3)))               # anti-diagonal ramp
            row.append(grid(lambda r, c: v if c >= 2 else -v))                  # vertical edge
            row.append(grid(lambda r, c: v if r >= 2 else -v))                  # horizontal edge
            row.append(grid(lambda r, c: v if 1 <= r <= 2 and 1 <= c <= 2 else -v // 3))  # spot
            row.append(grid(lambda r, c: v if c in (1, 2) else -v))             # vertical line
            row.append(grid(lambda r, c: v if r in (1, 2) else -v))             # horizontal line
            row.append(grid(lambda r, c: v if r + c >= 4 else -v))              # diagonal edge
            row.append(grid(lambda r, c: v if r <= c else -v))                  # anti-diagonal edge
            row.append(grid(lambda r, c: v if c >= 3 else -v // 3))             # edge at column 3
            row.append(grid(lambda r, c: v if r >= 3 else -v // 3))             # edge at row 3
            out.extend(row[:kinds])
    return out


def build(first, last, count, amps, kinds, lo, hi):
    book = [first]
    seen = {tuple(first)}
    if last is not None:
        seen.add(tuple(last))
    for shape in shapes(amps, kinds):
        p = [min(hi, max(lo, 128 + x)) for x in shape]
        if tuple(p) in seen:
            continue
        seen.add(tuple(p))
        book.append(p)
        if len(book) == count - (1 if last is not None else 0):
            break
    assert len(book) == count - (1 if last is not None else 0), len(book)
    if last is not None:
        book.append(last)
    for p in book:
        assert all(lo <= b <= hi for b in p), p
    return book


SAMPLES = ["rocket.jpg", "retina.jpg", "ihc.png", "motorcycle_right.png", "camera.png",
           "hubble_deep_field.jpg", "grass.png", "gravel.png", "brick.png", "moon.png"]
BASE = [16, 11, 12, 14, 12, 18, 20, 18, 14, 16, 24, 16, 11, 23, 21, 40, 22, 12, 12, 16, 40, 30, 15, 15, 20,
        18, 18, 30, 33, 29, 26, 24, 29, 30, 31, 40, 55, 45, 40, 43, 48, 43, 39, 40, 80, 109, 81, 87, 95, 98,
        103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 150]
ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
          6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38,
          31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63]


def residual_patterns():
    """Residual patterns of the three channels over the sample photographs."""
    import numpy as np
    from skimage import data, io, transform
    import os
    folder = os.path.dirname(data.__file__)
    q = 30
    steps = np.zeros(64)
    for i, b in enumerate(BASE):
        steps[ZIGZAG[i]] = (b * 50 + q // 2) // q
    steps = steps.reshape(8, 8)
    k = np.arange(8)
    dct = np.sqrt(2 / 8) * np.cos((2 * k[None, :] + 1) * k[:, None] * np.pi / 16)
    dct[0] /= np.sqrt(2)

    def blocks4(a):
        h, w = a.shape[0] // 4 * 4, a.shape[1] // 4 * 4
        a = a[:h, :w]
        return a.reshape(h // 4, 4, w // 4, 4).transpose(0, 2, 1, 3).reshape(-1, 16)

    def mean_down(a, f):
        h, w = a.shape[0] // f * f, a.shape[1] // f * f
        return a[:h, :w].reshape(h // f, f, w // f, f).mean(axis=(1, 3))

    luma, enh, chroma = [], [], []
    for name in SAMPLES:
        img = io.imread(os.path.join(folder, name)).astype(float)
        if img.ndim == 2:
            img = np.stack([img] * 3, axis=2)
        img = img[:, :, :3]
        if max(img.shape[:2]) > 640:
            s = 640 / max(img.shape[:2])
            img = transform.resize(img, (int(img.shape[0] * s) // 16 * 16, int(img.shape[1] * s) // 16 * 16),
                                   preserve_range=True, anti_aliasing=True)
        h, w = img.shape[0] // 16 * 16, img.shape[1] // 16 * 16
        img = img[:h, :w]
        r, g, b = img[:, :, 0], img[:, :, 1], img[:, :, 2]
        y = 0.299 * r + 0.587 * g + 0.114 * b
        cb = -0.1687 * r - 0.3313 * g + 0.5 * b + 128
        cr = 0.5 * r - 0.4187 * g - 0.0813 * b
        y2 = mean_down(y, 2)
        # Coarse DCT of the 8x8 blocks of Y2 and its reconstruction.
        bl = (y2 - 128).reshape(h // 16, 8, w // 16, 8).transpose(0, 2, 1, 3)
        coef = dct @ bl @ dct.T
        rec = dct.T @ (np.round(coef / steps) * steps) @ dct
        rec = rec.transpose(0, 2, 1, 3).reshape(h // 2, w // 2) + 128
        luma.append(blocks4(y2 - rec + 128))
        # Enhancement: full Y against Y2 enlarged, in blocks with edges.
        up = np.repeat(np.repeat(y2, 2, axis=0), 2, axis=1)
        res = blocks4(y - up + 128)
        energy = np.abs(res - 128).sum(axis=1)
        enh.append(res[energy > np.percentile(energy, 75)])
        # Chroma: quarter planes against the bilinear enlargement of the
        # 1/16 planes (each sample on the last row and column of its group).
        for c in (cb, cb + cr):
            c4 = mean_down(c, 4)
            c16 = mean_down(c4, 4)
            grid = np.arange(c4.shape[1])
            pos = (grid - 3) / 4.0
            wide = np.array([np.interp(pos, np.arange(c16.shape[1]), row) for row in c16])
            posr = (np.arange(c4.shape[0]) - 3) / 4.0
            pred = np.array([np.interp(posr, np.arange(c16.shape[0]), col) for col in wide.T]).T
            chroma.append(blocks4(c4 - pred + 128))
    return [np.clip(np.round(np.concatenate(x)), 0, 255) for x in (luma, enh, chroma)]


def kmeans(x, k, seed=1):
    """k codewords of the patterns x, ordered by how many patterns they take."""
    import numpy as np
    rng = np.random.default_rng(seed)
    if len(x) > 60000:
        x = x[rng.choice(len(x), 60000, replace=False)]
    c = x[rng.choice(len(x), k, replace=False)].astype(float)
    for _ in range(25):
        d = (x * x).sum(1)[:, None] - 2 * x @ c.T + (c * c).sum(1)[None, :]
        a = d.argmin(1)
        for j in range(k):
            m = x[a == j]
            c[j] = m.mean(0) if len(m) else x[rng.integers(len(x))]
    d = (x * x).sum(1)[:, None] - 2 * x @ c.T + (c * c).sum(1)[None, :]
    counts = np.bincount(d.argmin(1), minlength=k)
    return [list(map(int, np.round(c[j]))) for j in np.argsort(-counts, kind="stable")]


def trained_book(first, last, count, patterns, lo, hi):
    book = [first]
    seen = {tuple(first)}
    if last is not None:
        seen.add(tuple(last))
    want = count - (1 if last is not None else 0)
    for p in kmeans(patterns, count + 8):
        p = [min(hi, max(lo, b)) for b in p]
        if tuple(p) in seen:
            continue
        seen.add(tuple(p))
        book.append(p)
        if len(book) == want:
            break
    assert len(book) == want, len(book)
    if last is not None:
        book.append(last)
    return book


def tag(type_, length):
    if length <= 511 and type_ < 32:
        return bytes([0x80 + (length & 0x3F), type_ + ((length >> 6) << 5)])
    v = length + 1
    return bytes([v & 0x7F, v >> 7, type_])


def entries(first_id, book):
    payload = bytes([0, len(book) - 1, first_id & 0xFF, first_id >> 8])
    for p in book:
        payload += bytes(p)
    return tag(18, len(payload)) + payload


def codebook(serial, first_id, count):
    payload = bytes([0, serial & 0xFF, serial >> 8, count - 1])
    for i in range(count):
        payload += bytes([(first_id + i) & 0xFF, (first_id + i) >> 8])
    return tag(17, len(payload)) + payload


def main():
    first1 = [127] * 8 + [128, 128, 127, 127, 128, 128, 128, 128]
    first23 = [128] * 15 + [127]
    last3 = [0] * 15 + [128]
    try:
        lp, ep, cp = residual_patterns()
        luma = trained_book(first1, None, 90, lp, 71, 211)
        enh = trained_book(first23, None, 100, ep, 70, 189)
        chroma = trained_book(first23, last3, 30, cp, 0, 154)
    except ImportError:
        luma = build(first1, None, 90, (3, 8, 16, 30), 14, 71, 211)
        enh = build(first23, None, 100, (4, 10, 20, 40), 14, 70, 189)
        chroma = build(first23, last3, 30, (3, 8, 20), 5, 0, 154)
    block = b"VC\x01\x00\x00\x00\x00\x00"
    block += entries(1, luma) + codebook(1, 1, 90)
    block += entries(91, enh) + codebook(2, 91, 100)
    block += entries(191, chroma) + codebook(3, 191, 30)
    assert len(block) == 4006, len(block)

    print("// The built-in codebook block of the continuous-tone coder, the same bytes")
    print("// in the encoder and the decoder. Generated by")
    print("// bench/imaging_ctenc/make_codebook.py; edit the script, not the table.")
    print('#include "ct_codebook.h"')
    print()
    print("namespace ziq {")
    print()
    print("const uint8_t kCtCodebookBlock[] = {")
    for i in range(0, len(block), 16):
        print("    " + ", ".join("0x%02X" % b for b in block[i:i + 16]) + ",")
    print("};")
    print()
    print("const uint32_t kCtCodebookBlockSize = sizeof(kCtCodebookBlock);")
    print('static_assert(sizeof(kCtCodebookBlock) == 4006, "codebook block size");')
    print()
    print("}  // namespace ziq")


if __name__ == "__main__":
    main()
