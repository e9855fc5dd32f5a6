// The GIF writer and its LZW encoder.
#include "gif_writer.h"

#include <cstring>

#include "byte_reader.h"

namespace {

constexpr uint32_t kHashSize = 11213;
constexpr uint32_t kMaxCodes = 4096;
constexpr uint32_t kMaxWidth = 12;

struct HashSlot {
  int32_t key;  // prefix x 256 + byte; -1 empty
  uint16_t code;
};

// The output buffer with the bit packer and the sub-block framing: codes
// are packed from the least significant bit, and every 255 bytes become a
// sub-block behind a count byte.
struct Output {
  uint8_t* data;
  uint32_t capacity;
  uint32_t length;
  uint32_t countAt;  // where the open sub-block's count byte is
  uint32_t bitBuffer;
  uint32_t bitCount;
  bool full;

  void Byte(uint8_t b) {
    if (length >= capacity) {
      full = true;
      return;
    }
    data[length++] = b;
  }
  void DataByte(uint8_t b) {
    if (countAt == 0 || data[countAt] == 255) {
      if (length >= capacity) {
        full = true;
        return;
      }
      countAt = length;
      Byte(0);
    }
    Byte(b);
    if (!full) ++data[countAt];
  }
  void Code(uint32_t code, uint32_t width) {
    bitBuffer |= code << bitCount;
    bitCount += width;
    while (bitCount >= 8) {
      DataByte(static_cast<uint8_t>(bitBuffer));
      bitBuffer >>= 8;
      bitCount -= 8;
    }
  }
  void FlushBits() {
    if (bitCount > 0) DataByte(static_cast<uint8_t>(bitBuffer));
    bitBuffer = 0;
    bitCount = 0;
  }
};

struct Lzw {
  HashSlot table[kHashSize];
  uint32_t minSize, clear, end, next, width;
  int32_t prefix;

  void Reset() {
    for (HashSlot& s : table) s.key = -1;
    next = clear + 2;
    width = minSize + 1;
  }
  void Start(uint32_t min, Output* out) {
    minSize = min;
    clear = 1u << min;
    end = clear + 1;
    prefix = -1;
    Reset();
    out->Code(clear, width);
  }
  // Writes a code; the width grows once the codes given out no longer fit,
  // in step with a reader that counts one code per code read.
  void Emit(uint32_t code, Output* out) {
    out->Code(code, width);
    if (next >= (1u << width) && width < kMaxWidth) ++width;
  }
  void Add(uint8_t byte, Output* out) {
    if (prefix < 0) {
      prefix = byte;
      return;
    }
    const int32_t key = prefix * 256 + byte;
    uint32_t i = static_cast<uint32_t>(key) % kHashSize;
    while (table[i].key != -1) {
      if (table[i].key == key) {
        prefix = table[i].code;
        return;
      }
      i = i + 1 == kHashSize ? 0 : i + 1;
    }
    Emit(static_cast<uint32_t>(prefix), out);
    if (next >= kMaxCodes - 1) {
      // The table is full: start again behind a clear code.
      out->Code(clear, width);
      Reset();
    } else {
      table[i].key = key;
      table[i].code = static_cast<uint16_t>(next++);
    }
    prefix = byte;
  }
  void Finish(Output* out) {
    if (prefix >= 0) Emit(static_cast<uint32_t>(prefix), out);
    out->Code(end, width);
    out->FlushBits();
  }
};

}  // namespace

struct GifWriter {
  void* (*alloc)(uint64_t);
  void (*release)(void*);
  GifTransparency transparency;
  uint8_t* data;
  uint32_t length;
  bool ready;
};

GifWriterStatus GifWriterCreate(GifWriter** out, void* (*alloc)(uint64_t), void (*release)(void*)) {
  if (!out || !alloc || !release) return kGifBadArgument;
  *out = static_cast<GifWriter*>(alloc(sizeof(GifWriter)));
  if (!*out) return kGifNoMemory;
  std::memset(*out, 0, sizeof(GifWriter));
  (*out)->alloc = alloc;
  (*out)->release = release;
  return kGifOk;
}

GifWriterStatus GifWriterTransparency(GifWriter* w, const GifTransparency* t) {
  if (!w || !t || t->size != sizeof(GifTransparency) || t->index > 255) return kGifBadArgument;
  w->transparency = *t;
  return kGifOk;
}

GifWriterStatus GifWriterInput(GifWriter* w, const uint8_t* dib, uint64_t length) {
  if (!w || !dib || w->ready) return kGifBadArgument;
  ziq::ByteReader r(dib, length);
  if (r.U32le() != 40) return kGifBadArgument;
  const int32_t columns = static_cast<int32_t>(r.U32le());
  const int32_t rows = static_cast<int32_t>(r.U32le());
  r.U16le();
  const uint32_t bits = r.U16le();
  r.Bytes(16);
  uint32_t entries = r.U32le();
  if (r.Failed() || columns <= 0 || rows <= 0 || columns > 0xFFFF || rows > 0xFFFF) return kGifBadArgument;
  if (bits != 1 && bits != 4 && bits != 8) return kGifBadArgument;
  if (entries == 0 || entries > (1u << bits)) entries = 1u << bits;
  const uint64_t stride = ((static_cast<uint64_t>(columns) * bits + 31) / 32) * 4;
  const uint64_t pixelsAt = 40 + 4ull * entries;
  if (pixelsAt + stride * static_cast<uint64_t>(rows) > length) return kGifBadArgument;

  const uint64_t capacity = static_cast<uint64_t>(rows) * columns * 3 / 2 + 1024;
  if (capacity > 0xFFFFFFFFull) return kGifBadArgument;
  Output out{};
  out.data = static_cast<uint8_t*>(w->alloc(capacity));
  if (!out.data) return kGifNoMemory;
  out.capacity = static_cast<uint32_t>(capacity);
  const bool transparent = w->transparency.flag != 0;
  const uint8_t* sig = reinterpret_cast<const uint8_t*>(transparent ? "GIF89a" : "GIF87a");
  for (int i = 0; i < 6; ++i) out.Byte(sig[i]);
  out.Byte(static_cast<uint8_t>(columns));
  out.Byte(static_cast<uint8_t>(columns >> 8));
  out.Byte(static_cast<uint8_t>(rows));
  out.Byte(static_cast<uint8_t>(rows >> 8));
  out.Byte(static_cast<uint8_t>(0x80 + (bits - 1) * 16 + (bits - 1)));
  out.Byte(0);
  out.Byte(0);
  // The screen descriptor declares 2^bits colours: a table of fewer
  // entries would make the file invalid, so the rest are written black.
  for (uint32_t i = 0; i < (1u << bits); ++i) {
    const uint8_t* e = dib + 40 + 4 * i;
    const bool present = i < entries;
    out.Byte(present ? e[2] : 0);
    out.Byte(present ? e[1] : 0);
    out.Byte(present ? e[0] : 0);
  }
  if (transparent) {
    const uint8_t gce[8] = {0x21, 0xF9, 0x04, 0x01, 0, 0, static_cast<uint8_t>(w->transparency.index), 0};
    for (uint8_t b : gce) out.Byte(b);
  }
  const uint8_t descriptor[10] = {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(columns), static_cast<uint8_t>(columns >> 8),
                                  static_cast<uint8_t>(rows), static_cast<uint8_t>(rows >> 8), 0};
  for (uint8_t b : descriptor) out.Byte(b);
  const uint32_t minSize = bits < 2 ? 2 : bits;
  out.Byte(static_cast<uint8_t>(minSize));

  auto* lzw = static_cast<Lzw*>(w->alloc(sizeof(Lzw)));
  if (!lzw) {
    w->release(out.data);
    return kGifNoMemory;
  }
  lzw->Start(minSize, &out);
  const uint32_t mask = (1u << bits) - 1;
  for (int32_t y = 0; y < rows && !out.full; ++y) {
    const uint8_t* row = dib + pixelsAt + static_cast<uint64_t>(rows - 1 - y) * stride;
    for (int32_t x = 0; x < columns; ++x) {
      const uint32_t bit = static_cast<uint32_t>(x) * bits;
      const uint32_t shift = 8 - bits - bit % 8;
      lzw->Add(static_cast<uint8_t>((row[bit / 8] >> shift) & mask), &out);
    }
  }
  lzw->Finish(&out);
  w->release(lzw);
  out.Byte(0);     // the zero-length block
  out.Byte(0x3B);  // the trailer
  if (out.full) {
    w->release(out.data);
    return kGifFull;
  }
  w->data = out.data;
  w->length = out.length;
  w->ready = true;
  return kGifOk;
}

GifWriterStatus GifWriterOutput(GifWriter* w, uint8_t** data, uint32_t* length) {
  if (!w || !data || !length) return kGifBadArgument;
  if (!w->ready) return kGifNoOutput;
  *data = w->data;
  *length = w->length;
  w->data = nullptr;
  w->ready = false;
  return kGifOk;
}

void GifWriterDestroy(GifWriter* w) {
  if (!w) return;
  if (w->data) w->release(w->data);
  w->release(w);
}
