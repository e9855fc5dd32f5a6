// GRAPHIC24: the true-colour graphic coder. The image is split into three
// planes (Y, Cb, Cr, or green, blue, red at the highest quality), the two
// chroma planes reduced at lower qualities, each plane coded by the graphic
// engine with the average filter; a reduced preview set goes first when the
// picture is larger than 32 x 32. The data segments of the planes are
// interleaved in the order in which the decoder's row scalers need rows.
#include <cstring>

#include "encoder_handle.h"
#include "graphic_engine.h"
#include "output_colour.h"
#include "resampler.h"
#include "stream_writer.h"
#include "ziq_stream.h"

namespace ziq {

namespace {

enum : uint32_t {
  kG24ParamsRefused = 25231,
  kG24EngineSize = 25230,
  kG24Failed = 659,
  kG24HeaderRefused = 29335,
  kG24RowCount = 17055,
  kG24WriterFailed = 29336,
};

constexpr uint32_t kPlaneWindowRows = 6;
constexpr uint32_t kRowsPerBatch = 8;

// Per quality index: the planes' tolerance, the chroma reduction and the
// preview reduction for each preview index.
const uint32_t kTolerance[10] = {16, 12, 8, 8, 6, 6, 5, 4, 3, 1};
const uint32_t kChromaFactor[10] = {4, 4, 4, 4, 4, 2, 2, 2, 2, 1};
const uint32_t kPreviewFactor[3][10] = {{10, 10, 10, 10, 10, 8, 8, 6, 4, 4},
                                        {6, 6, 6, 4, 4, 4, 4, 4, 4, 4},
                                        {8, 8, 8, 6, 6, 6, 4, 4, 4, 4}};

// The encoder's scalers allocate through the handle being compressed; the
// coders are not re-entrant (one plane is coded at a time in a process).
thread_local VyEHandleRecord* tHandle = nullptr;
void* HandleAlloc(uint32_t size) { return VyeAlloc(tHandle, size); }
void HandleFree(void* p) { VyeFree(tHandle, p); }
const Allocator kHandleAllocator = {HandleAlloc, HandleFree};

struct Plane {
  uint32_t rows, cols;
  uint32_t channel;  // byte of the 24-bit pixel the plane is made from
  uint32_t scalerBits;
  uint8_t header[12];
  GraphicPlaneOutput out;
  uint32_t nextSegment;
  RowScaler order;  // plane rows to image rows, counts only
  uint32_t owed;    // rows written but not yet fed to the order scaler
};

struct PlaneSet {
  bool preview;
  Plane planes[3];
};

uint32_t CeilDiv(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

uint32_t ScalerStatus(uint32_t st) {
  if (st == 0x4356) return kG24ParamsRefused;
  if (st == 0x2352) return VYE_NO_MEMORY;
  return kG24Failed;
}

// Reduces one channel of the image to the plane's size (the plane rows
// one after another, cols bytes each).
uint32_t BuildPlane(const uint8_t* image, uint32_t rows, uint32_t cols, const Plane& pl, uint8_t* dst) {
  RowScaler sc;
  uint32_t st = RowScalerInit(&sc, rows, cols, pl.rows, pl.cols, 0, kHandleAllocator);
  if (st != 0) return ScalerStatus(st);
  uint32_t made = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    RowScalerPush(&sc, image + static_cast<size_t>(r) * cols * 3 + pl.channel, 3);
    while (made < pl.rows && RowScalerTake(&sc, dst + static_cast<size_t>(made) * pl.cols, 1)) ++made;
  }
  while (made < pl.rows && RowScalerTake(&sc, dst + static_cast<size_t>(made) * pl.cols, 1)) ++made;
  RowScalerFree(&sc, kHandleAllocator);
  return made == pl.rows ? 0u : static_cast<uint32_t>(kG24Failed);
}

// Codes one plane: parameters, engine, predictor test, rows, payloads.
uint32_t CodePlane(VyEHandleRecord* h, bool preview, bool ycc, uint32_t tolerance, uint32_t segmentRows,
                   const uint8_t* pixels, Plane* pl) {
  GraphicParams params{};
  params.flags = 0x400u | (ycc ? 0x10u : 0u) | (preview ? static_cast<uint32_t>(kGphFlagLayer) : 0u) | pl->scalerBits;
  params.rows = pl->rows;
  params.columns = pl->cols;
  params.minLength = pl->scalerBits ? 2 : 3;
  params.maxLength = pl->scalerBits ? 162 : 83;
  params.search = 65;
  params.shortSearch = 65;  // 513, lowered to the search size
  params.tolerance0 = tolerance;
  params.predictor = 4;
  if (ReadGraphicHeader(nullptr, 0, &params) != 0) return kG24ParamsRefused;
  // The engine works with the values a header states, as the decoder will.
  uint8_t header[12];
  if (PutGraphicHeader(header, params) != 0) return kG24HeaderRefused;
  GraphicParams stated;
  if (ReadGraphicHeader(header, 12, &stated) != 0) return kG24ParamsRefused;
  GraphicEncoder engine;
  uint32_t st = GraphicEncoderInit(h, &engine, stated, kPlaneWindowRows, nullptr, 0xFFFFFFFFu);
  if (st == kEngineParamsRefused) {
    GraphicEncoderFree(h, &engine);
    return kG24EngineSize;
  }
  if (st != 0) {
    GraphicEncoderFree(h, &engine);
    return st == VYE_NO_MEMORY ? st : kG24Failed;
  }
  engine.segmentRows = segmentRows;
  GraphicTestPredictor(&engine, &stated, pixels, pl->cols, pl->rows);
  for (uint32_t r = 0; st == 0 && r < pl->rows; r += kRowsPerBatch) {
    const uint32_t n = pl->rows - r < kRowsPerBatch ? pl->rows - r : kRowsPerBatch;
    st = GraphicMatchRows(&engine, pixels + static_cast<size_t>(r) * pl->cols, pl->cols, n);
  }
  if (st == 0) {
    st = GraphicWritePlane(h, &engine, nullptr, &pl->out);
    if (st == kEngineBadRowCount) st = kG24RowCount;
    else if (st != 0 && st != VYE_NO_MEMORY) st = kG24WriterFailed;
  } else {
    st = kG24Failed;
  }
  GraphicEncoderFree(h, &engine);
  if (st != 0) {
    GraphicPlaneOutputFree(h, &pl->out);
    return st;
  }
  if (PutGraphicHeader(pl->header, stated) != 0) return kG24HeaderRefused;
  return 0;
}

// Sets up the planes of a set and codes them from the image (already in
// the set's colour form).
uint32_t CodeSet(VyEHandleRecord* h, const uint8_t* image, uint32_t rows, uint32_t cols, PlaneSet* set) {
  const uint32_t q = static_cast<uint32_t>(h->quality) <= 9 ? static_cast<uint32_t>(h->quality) : 9;
  const uint32_t p = static_cast<uint32_t>(h->preview) <= 2 ? static_cast<uint32_t>(h->preview) : 0;
  const bool ycc = q < 9;
  uint32_t widest = 1;
  for (uint32_t k = 0; k < 3; ++k) {
    Plane& pl = set->planes[k];
    std::memset(&pl, 0, sizeof(pl));
    const uint32_t factor = set->preview ? kPreviewFactor[p][q] : k == 0 ? 1 : kChromaFactor[q];
    pl.rows = CeilDiv(rows, factor);
    pl.cols = CeilDiv(cols, factor);
    // Y, Cb, Cr are bytes 0, 1, 2 of a converted pixel; without the
    // conversion the planes are green, blue, red.
    pl.channel = ycc ? k : k == 0 ? 1 : k == 1 ? 0 : 2;
    pl.scalerBits = k == 0 ? 12 : 0;
    if (pl.cols > widest) widest = pl.cols;
  }
  const uint32_t segmentRows = 28672 / widest < 16 ? (28672 / widest ? 28672 / widest : 1) : 16;
  for (uint32_t k = 0; k < 3; ++k) {
    Plane& pl = set->planes[k];
    const uint64_t bytes = static_cast<uint64_t>(pl.rows) * pl.cols;
    auto* pixels = static_cast<uint8_t*>(VyeAlloc(h, bytes + 16));
    if (!pixels) return VYE_NO_MEMORY;
    uint32_t st = BuildPlane(image, rows, cols, pl, pixels);
    if (st == 0) st = CodePlane(h, set->preview, ycc, kTolerance[q], segmentRows, pixels, &pl);
    VyeFree(h, pixels);
    if (st != 0) return st;
  }
  return 0;
}

void FreeSet(VyEHandleRecord* h, PlaneSet* set) {
  for (auto& pl : set->planes) {
    GraphicPlaneOutputFree(h, &pl.out);
    RowScalerFree(&pl.order, kHandleAllocator);
  }
}

void PutSegment(uint8_t*& cur, uint32_t type, const uint8_t* payload, uint32_t length) {
  cur += VyePutTag(cur, type, length);
  if (length) std::memcpy(cur, payload, length);
  cur += length;
}

// The set's segments: headers, stored blocks, then the data segments in
// the order the decoder's row scalers (plane rows to image rows) ask for
// them: while every plane can give its next image row all are stepped;
// otherwise the lowest plane that waits gets its next segment.
uint32_t WriteSet(uint8_t*& cur, uint32_t imageRows, PlaneSet* set) {
  for (auto& pl : set->planes) PutSegment(cur, ZIQ_SEG_PART_HEADER, pl.header, 12);
  for (auto& pl : set->planes) PutSegment(cur, ZIQ_SEG_PART_STORED, pl.out.stored, pl.out.storedLength);
  for (auto& pl : set->planes) {
    uint32_t st = RowScalerInit(&pl.order, pl.rows, 1, imageRows, 1, pl.scalerBits, kHandleAllocator);
    if (st != 0) return ScalerStatus(st);
  }
  const uint8_t* data[3];
  for (uint32_t k = 0; k < 3; ++k) data[k] = set->planes[k].out.data;
  // A scaler takes a source row only when it has no output row left to
  // give, so the rows of a segment are fed as the image rows go on.
  auto canGive = [](Plane& pl) {
    static const uint8_t kDummy[4] = {};
    while (RowScalerPending(&pl.order) == 0 && pl.owed > 0 && pl.order.srcTaken < pl.order.srcCount) {
      RowScalerPush(&pl.order, kDummy, 1);
      --pl.owed;
    }
    return RowScalerPending(&pl.order) > 0;
  };
  uint32_t given = 0;
  uint8_t sink[4];
  while (given < imageRows) {
    uint32_t k = 3;
    for (uint32_t c = 0; c < 3; ++c)
      if (!canGive(set->planes[c]) && k == 3) k = c;
    if (k == 3) {
      for (auto& pl : set->planes) RowScalerTake(&pl.order, sink, 1);
      ++given;
      continue;
    }
    Plane& pl = set->planes[k];
    if (pl.nextSegment >= pl.out.segmentCount) return kG24WriterFailed;
    const uint32_t length = pl.out.segmentLengths[pl.nextSegment++];
    PutSegment(cur, ZIQ_SEG_PART_DATA, data[k], length);
    pl.owed += (data[k][0] & 31) + 1u;
    data[k] += length;
  }
  for (auto& pl : set->planes)
    if (pl.nextSegment != pl.out.segmentCount) return kG24WriterFailed;
  return 0;
}

uint64_t SetBytes(const PlaneSet& set) {
  uint64_t n = 0;
  for (const auto& pl : set.planes) n += 3 + 12 + 3 + pl.out.storedLength + 3ull * pl.out.segmentCount + pl.out.dataLength;
  return n + 8;
}

}  // namespace

VY_STATUS VyeGraphic24Compress(VyEHandleRecord* h) {
  if (!h->inputReceived || !h->image) return VYE_NOT_READY;
  const uint32_t rows = h->rows, cols = h->cols;
  const uint64_t pixels = static_cast<uint64_t>(rows) * cols;
  if (pixels == 0) return kG24ParamsRefused;
  tHandle = h;
  // The coder works on its own copy, so the handle's input stays intact
  // for a later compression.
  auto* image = static_cast<uint8_t*>(VyeAlloc(h, pixels * 3 + 16));
  if (!image) return VyeSetError(h, VYE_NO_MEMORY);  // already sticky from the allocator
  if (h->bits > 8) {
    std::memcpy(image, h->image, pixels * 3);
  } else {
    // Palette entries are green, blue, red.
    for (uint64_t i = 0; i < pixels; ++i) {
      const uint8_t* e = h->coderPalette + 3 * h->image[i];
      image[3 * i] = e[1];
      image[3 * i + 1] = e[0];
      image[3 * i + 2] = e[2];
    }
  }
  const uint32_t q = static_cast<uint32_t>(h->quality) <= 9 ? static_cast<uint32_t>(h->quality) : 9;
  if (q < 9) ConvertPaletteBgrToYcc(image, rows, cols, static_cast<int32_t>(cols * 3), 3);

  PlaneSet sets[2] = {};
  sets[0].preview = true;
  const bool withPreview = rows > 32 || cols > 32;
  uint32_t st = 0;
  for (uint32_t s = withPreview ? 0 : 1; st == 0 && s < 2; ++s) st = CodeSet(h, image, rows, cols, &sets[s]);
  VyeFree(h, image);
  uint8_t* stream = nullptr;
  uint8_t* cur = nullptr;
  if (st == 0) {
    const uint64_t size = 8 + 9 + SetBytes(sets[0]) + SetBytes(sets[1]) + 16;
    stream = static_cast<uint8_t*>(VyeAlloc(h, size));
    if (!stream) st = VYE_NO_MEMORY;
  }
  if (st == 0) {
    cur = stream;
    VyePutHeader(&cur);
    GraphicParamBlock block{static_cast<uint16_t>(rows), static_cast<uint16_t>(cols)};
    VyePutImageSize(&cur, block);
    if (withPreview) {
      st = WriteSet(cur, rows, &sets[0]);
      PutSegment(cur, ZIQ_SEG_MINIATURE_END, nullptr, 0);
    }
    if (st == 0) st = WriteSet(cur, rows, &sets[1]);
  }
  FreeSet(h, &sets[0]);
  FreeSet(h, &sets[1]);
  if (st != 0) {
    VyeFree(h, stream);
    // Memory failures are already the handle's sticky status (tracked
    // allocator); the others leave the handle usable.
    return st;
  }
  PutSegment(cur, ZIQ_SEG_FRAME_END, nullptr, 0);
  if (!withPreview) PutSegment(cur, ZIQ_SEG_MINIATURE_END, nullptr, 0);
  PutSegment(cur, ZIQ_SEG_IMAGE_END, nullptr, 0);
  VyeFree(h, h->stream);
  h->stream = stream;
  h->streamSize = static_cast<uint32_t>(cur - stream);
  h->streamReady = true;
  return 0;
}

}  // namespace ziq
