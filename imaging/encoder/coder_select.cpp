// The routes from EncodeType to a coder: PHOTO, GRAPHIC and LOSSLESS by
// simple rules on size, bit depth, colour count and quality, AUTO and
// AUTO_RETAIL by the decision tree (auto_decide.cpp).
#include "auto_decide.h"

namespace ziq {

namespace {

// Whether a coder takes an image of this size.
bool Accepts(uint32_t coder, uint32_t rows, uint32_t cols) {
  switch (coder) {
    case kAutoCoderCT:
      return cols >= 112 && cols <= 640 && rows >= 112 && rows <= 4096;
    case kAutoCoderWavelet:
      return rows >= 64 && rows <= 1560 && cols >= 64 && cols <= 1560;
    default:
      return cols <= 4096;
  }
}

// A photo coder that would refuse the image's size gives way to the other
// photo coder when that one accepts it, else to the graphic coder for the
// image's depth.
uint32_t FitCoder(const VyEHandleRecord* h, uint32_t coder) {
  if (coder != kAutoCoderCT && coder != kAutoCoderWavelet) return coder;
  if (Accepts(coder, h->rows, h->cols)) return coder;
  const uint32_t other = coder == kAutoCoderCT ? kAutoCoderWavelet : kAutoCoderCT;
  if (Accepts(other, h->rows, h->cols)) return other;
  return h->bits > 8 ? kAutoCoderGraphic24 : kAutoCoderGraphic8;
}

constexpr int32_t kPhotoQuality[10] = {0, 1, 2, 3, 4, 5, 6, 6, 7, 8};

}  // namespace

VY_STATUS VyeRoutePhoto(VyEHandleRecord* h, uint32_t* coder) {
  if (!h->inputReceived) return VYE_NOT_READY;
  const uint32_t rows = h->rows, cols = h->cols;
  const int32_t q = h->quality < 0 ? 0 : h->quality > 9 ? 9 : h->quality;
  const bool large = rows > 1560 || cols > 1560 || (rows >= 112 && cols >= 112 && cols <= 640);
  if (!large) {
    // An image under 64 rows or columns is too small for the wavelet coder,
    // which would refuse it: the graphic coder for its depth takes it.
    *coder = FitCoder(h, kAutoCoderWavelet);
    return 0;
  }
  h->quality = kPhotoQuality[q];
  VyeApplyQuality(h);
  // The size rule alone would send images taller than 1560 rows to the
  // wavelet coder and images wider than 640 columns to the CT coder, both
  // of which refuse them.
  *coder = FitCoder(h, q < 7 ? kAutoCoderCT : kAutoCoderWavelet);
  return 0;
}

VY_STATUS VyeRouteGraphic(VyEHandleRecord* h, uint32_t* coder) {
  if (!h->inputReceived) return VYE_NOT_READY;
  const int32_t q = h->quality;
  *coder = kAutoCoderGraphic8;
  if (h->bits <= 8) return 0;
  const VY_STATUS st = VyeCountColors(h);
  if (st != 0) return st;
  if (h->autoRec.colorCount > 256 && q >= 8) {
    h->quality = q == 8 ? 6 : 8;
    VyeApplyQuality(h);
    *coder = kAutoCoderGraphic24;
  }
  return 0;
}

VY_STATUS VyeRouteLossless(VyEHandleRecord* h, uint32_t* coder) {
  if (!h->inputReceived) return VYE_NOT_READY;
  h->quality = 9;
  *coder = kAutoCoderGraphic8;
  if (h->bits > 8) {
    const VY_STATUS st = VyeCountColors(h);
    if (st != 0) return st;
    if (h->autoRec.colorCount > 256) *coder = kAutoCoderGraphic24;
  }
  VyeApplyQuality(h);
  return 0;
}

VY_STATUS VyeRunCoder(VyEHandleRecord* h, uint32_t coder) {
  switch (coder) {
    case kAutoCoderCT:
      return VyeCtCompress(h);
    case kAutoCoderGraphic8:
      return VyeGraphic8Compress(h);
    case kAutoCoderGraphic24:
      return VyeGraphic24Compress(h);
    case kAutoCoderWavelet:
      return VyeWaveletCompress(h);
    default:
      return VYE_KEY_UNKNOWN;
  }
}

VY_STATUS VyeRouteCompress(VyEHandleRecord* h) {
  // The routes by EncodeType; the coder types themselves never come here.
  struct Route {
    int32_t type;
    VY_STATUS (*choose)(VyEHandleRecord*, uint32_t*);
  };
  static const Route kRoutes[] = {
      {VYE_TYPE_PHOTO, VyeRoutePhoto},       {VYE_TYPE_GRAPHIC, VyeRouteGraphic},   {VYE_TYPE_AUTO, VyeAutoDecide},
      {VYE_TYPE_AUTO_RETAIL, VyeAutoDecide}, {VYE_TYPE_LOSSLESS, VyeRouteLossless},
  };
  if (!h->inputReceived) return VYE_NOT_READY;
  for (const Route& r : kRoutes) {
    if (r.type != h->encodeType) continue;
    uint32_t coder = 0;
    const VY_STATUS st = r.choose(h, &coder);
    if (st != 0) return st;
    // The AUTO tables can name the CT coder for images taller than it takes.
    return VyeRunCoder(h, FitCoder(h, coder));
  }
  return VYE_CODER_NOT_AVAILABLE;
}

}  // namespace ziq
