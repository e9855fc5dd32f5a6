// The 8x8 integer inverse DCT of the continuous-tone coder, shared by the
// decoder (strip and preview reconstruction) and the encoder (its own
// reconstruction of the decoded luma), so that both sides agree exactly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ziq {

// Inverse DCT of one 8x8 block of dequantised coefficients.
// in: 64 coefficients in natural (row-major) order, JPEG-normalised (the DC
// coefficient is 8 times the block mean on the same scale as the samples).
// out: 8 rows of 8 signed 16-bit samples, outStride samples apart; they are
// four times the sample-domain values (an 8-bit input block comes back on
// the 10-bit scale), centred at 0, wrapped to 16 bits. Rows whose AC
// coefficients are all zero take a shortcut with the same result.
void Idct8x8(const int16_t* in, int16_t* out, ptrdiff_t outStride);
// The two ways Idct8x8 computes a block, with the same results: the
// processor's vector code, which declines (false, nothing written) without
// AVX2 or for a block whose sums need more than 32 bits, and the portable
// code, which takes any block.
bool Idct8x8Vector(const int16_t* in, int16_t* out, ptrdiff_t outStride);
void Idct8x8Portable(const int16_t* in, int16_t* out, ptrdiff_t outStride);

}  // namespace ziq
