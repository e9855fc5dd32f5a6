// Writing pictures, and reading ZIQ pictures: a packed DIB becomes the
// bytes of a BMP file (written here), a JPEG file (libjpeg), or a GIF or
// ZIQ file (the image maker, Ziqmake, bound at run time); ZIQ streams are
// decoded by the player Ziqshow (bound at run time). Every result is a core
// memory block (Mem_StdAlloc2) the caller frees with Mem_Free2.
#include <dlfcn.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "keeper_internal.h"
#include "qel/mem.h"
#include "windows.h"
#include "ziqmake.h"
#include "ziqshow.h"

namespace qelkeeper {

namespace {

// The largest picture written or read: as for decoding, 64 MB of pixels.
constexpr uint64_t kMaxPixelBytes = 64u << 20;

// Stores v little-endian, as BMP fields need: 86 goes out as 56 00 00 00 in hex. There is no
// bounds check, so b must already hold at + 4 bytes.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Copies a finished file out of its temporary buffer into a core memory block, whose ownership
// passes to the caller. When the allocation fails, *outLength keeps its old value, so callers rely
// on it having been cleared before.
uint8_t* ToBlock(const uint8_t* data, size_t length, uint32_t* outLength) {
  auto* block = static_cast<uint8_t*>(Mem_StdAlloc2(length, 0));
  if (block == nullptr) return nullptr;
  std::memcpy(block, data, length);
  *outLength = static_cast<uint32_t>(length);
  return block;
}

// A library beside this tool (the tool lives in TOOL/, the libraries one
// folder up), or one the process holds already.
void* OpenBeside(const char* name) {
  // The address of this very function makes dladdr name the module holding this code, so the
  // search does not depend on the current directory.
  Dl_info self{};
  std::vector<std::string> paths;
  if (dladdr(reinterpret_cast<void*>(&OpenBeside), &self) != 0 && self.dli_fname != nullptr) {
    std::string dir = self.dli_fname;
    dir = dir.substr(0, dir.find_last_of('/'));
    paths = {dir + "/" + name, dir + "/../" + name};
  }
  for (const std::string& p : paths)
    if (void* m = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL)) return m;
  // RTLD_NOLOAD loads nothing: it yields a handle only when the process already has a library of
  // this name, and null otherwise.
  return dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
}

// Entry points of the image maker. The decltype members take their signatures from ziqmake.h, so a
// change there shows up here at compile time; globalFree is spelled out by hand and has to be kept
// in step separately.
struct Maker {
  decltype(&VymOpenImage) openImage = nullptr;
  decltype(&VymCompress) compress = nullptr;
  decltype(&VymGetZIQ) getZiq = nullptr;
  decltype(&VymOpenExport) openExport = nullptr;
  decltype(&VymExport) exportData = nullptr;
  decltype(&VymClose) close = nullptr;
  VY_STATUS (*globalFree)(HGLOBAL) = nullptr;
};

// Tries to load the library once per process and remembers the outcome, so a library that was
// missing at the first call stays missing until restart. The handle is never closed, which keeps
// the stored pointers valid.
const Maker* BindMaker() {
  static Maker maker;
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (void* m = OpenBeside("Ziqmake.dll")) {
      maker.openImage = reinterpret_cast<decltype(maker.openImage)>(dlsym(m, "VymOpenImage"));
      maker.compress = reinterpret_cast<decltype(maker.compress)>(dlsym(m, "VymCompress"));
      maker.getZiq = reinterpret_cast<decltype(maker.getZiq)>(dlsym(m, "VymGetZIQ"));
      maker.openExport = reinterpret_cast<decltype(maker.openExport)>(dlsym(m, "VymOpenExport"));
      maker.exportData = reinterpret_cast<decltype(maker.exportData)>(dlsym(m, "VymExport"));
      maker.close = reinterpret_cast<decltype(maker.close)>(dlsym(m, "VymClose"));
      maker.globalFree = reinterpret_cast<decltype(maker.globalFree)>(dlsym(m, "VyGlobalFree"));
    }
  }
  // A library lacking even one entry point counts as absent, so users of the returned pointer may
  // call each member without testing it.
  const bool whole = maker.openImage && maker.compress && maker.getZiq && maker.openExport && maker.exportData &&
                     maker.close && maker.globalFree;
  return whole ? &maker : nullptr;
}

struct Player {
  decltype(&ZiqshowGetInfo) getInfo = nullptr;
  decltype(&ZiqshowCreate) create = nullptr;
  decltype(&ZiqshowStart) start = nullptr;
  decltype(&ZiqshowInput) input = nullptr;
  decltype(&ZiqshowFinish) finish = nullptr;
  decltype(&ZiqshowGetImage) getImage = nullptr;
  decltype(&ZiqshowStop) stop = nullptr;
  decltype(&ZiqshowDestroy) destroy = nullptr;
};

// Works as BindMaker does: one attempt, kept for the life of the process, and null unless all the
// entry points were found.
const Player* BindPlayer() {
  static Player player;
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (void* m = OpenBeside("Ziqshow.dll")) {
      player.getInfo = reinterpret_cast<decltype(player.getInfo)>(dlsym(m, "ZiqshowGetInfo"));
      player.create = reinterpret_cast<decltype(player.create)>(dlsym(m, "ZiqshowCreate"));
      player.start = reinterpret_cast<decltype(player.start)>(dlsym(m, "ZiqshowStart"));
      player.input = reinterpret_cast<decltype(player.input)>(dlsym(m, "ZiqshowInput"));
      player.finish = reinterpret_cast<decltype(player.finish)>(dlsym(m, "ZiqshowFinish"));
      player.getImage = reinterpret_cast<decltype(player.getImage)>(dlsym(m, "ZiqshowGetImage"));
      player.stop = reinterpret_cast<decltype(player.stop)>(dlsym(m, "ZiqshowStop"));
      player.destroy = reinterpret_cast<decltype(player.destroy)>(dlsym(m, "ZiqshowDestroy"));
    }
  }
  const bool whole = player.getInfo && player.create && player.start && player.input && player.finish &&
                     player.getImage && player.stop && player.destroy;
  return whole ? &player : nullptr;
}

// The parts of a packed DIB, checked: uncompressed, of a depth the writers
// know, within the pixel limit.
struct DibParts {
  // header, table and bits point into the caller's packed DIB. Nothing is copied or owned here, so
  // that block must outlive this struct.
  const BITMAPINFOHEADER* header;
  uint32_t width, height;
  bool bottomUp;
  uint32_t colors;  // colour-table entries
  uint32_t stride;
  const uint8_t* table;
  const uint8_t* bits;
  size_t size;  // header, table and pixels
};

// Fills d from the header alone and returns false for anything the writers cannot handle. It
// cannot know how long the block really is, so the caller must pass a DIB whose memory holds all
// that its header promises.
bool ReadDib(const BITMAPINFOHEADER* h, DibParts* d) {
  if (h == nullptr || h->biSize < sizeof(BITMAPINFOHEADER) || h->biCompression != BI_RGB || h->biWidth <= 0 ||
      h->biHeight == 0)
    return false;
  const uint32_t bits = h->biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  d->header = h;
  d->width = static_cast<uint32_t>(h->biWidth);
  d->bottomUp = h->biHeight > 0;
  // A negative height marks a top-down picture. It is widened to 64 bits before negation because
  // the smallest 32-bit value has no positive counterpart in 32 bits.
  d->height = static_cast<uint32_t>(h->biHeight > 0 ? h->biHeight : -static_cast<int64_t>(h->biHeight));
  // A zero biClrUsed means a full table at 8 bits or fewer, so 4 bits give 16 entries, and no
  // table at greater depths.
  d->colors = h->biClrUsed != 0 ? h->biClrUsed : (bits <= 8 ? 1u << bits : 0u);
  if (bits <= 8 && d->colors > (1u << bits)) return false;
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, so 16 bytes.
  d->stride = ((d->width * bits + 31) / 32) * 4;
  const uint64_t pixels = uint64_t{d->stride} * d->height;
  // The width limit also rejects widths so large that width * bits would have wrapped in the
  // stride above, so a stride that passes is a true one.
  if (pixels > kMaxPixelBytes || d->width > 0xFFFF) return false;
  d->table = reinterpret_cast<const uint8_t*>(h) + h->biSize;
  d->bits = d->table + 4 * d->colors;
  d->size = h->biSize + 4 * d->colors + pixels;
  return true;
}

// Row y (from the top) as red, green, blue bytes.
void RgbRow(const DibParts& d, uint32_t y, uint8_t* out) {
  // In a bottom-up DIB the top row is stored last: with height 10, y = 0 reads stored row 9.
  const uint8_t* row = d.bits + size_t{d.stride} * (d.bottomUp ? d.height - 1 - y : y);
  const uint32_t bits = d.header->biBitCount;
  for (uint32_t x = 0; x < d.width; ++x) {
    uint8_t* p = out + 3 * x;
    if (bits <= 8) {
      const uint32_t bit = x * bits;
      // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 3 gives bit 12, so
      // byte 1 shifted by 8 - 4 - 4 = 0, its low half.
      const uint32_t i = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      // A short table may not cover every index the pixels can hold; an index beyond it becomes
      // black instead of reading into the pixel data.
      const uint8_t* e = i < d.colors ? d.table + 4 * i : nullptr;
      p[0] = e ? e[2] : 0;
      p[1] = e ? e[1] : 0;
      p[2] = e ? e[0] : 0;
    } else if (bits == 16) {
      const uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
      // Scales five bits to the full byte range, so 31 becomes 255 and 16 becomes 131. A plain
      // shift by 3 would leave white at 248.
      p[0] = static_cast<uint8_t>(((v >> 10) & 31) * 255 / 31);
      p[1] = static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31);
      p[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
    } else {
      const uint8_t* s = row + x * (bits / 8);
      p[0] = s[2];
      p[1] = s[1];
      p[2] = s[0];
    }
  }
}

// Puts the 14-byte file header before the DIB, which is otherwise stored as it is, row order
// included. A 24-bit picture of 5 by 2 with a 40-byte header and no table has 32 pixel bytes: they
// start at offset 54 and the file is 86 bytes long.
uint8_t* WriteBmp(const DibParts& d, uint32_t* outLength) {
  const size_t size = 14 + d.size;
  std::vector<uint8_t> file(size);
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, static_cast<uint32_t>(size));
  Put32(file, 10, static_cast<uint32_t>(14 + d.header->biSize + 4 * d.colors));
  // One copy takes header, table and pixels, since they are contiguous in a packed DIB. It must
  // come before the two patches below, or it would overwrite them.
  std::memcpy(file.data() + 14, d.header, d.size);
  // The stored header tells the table it holds and the pixels' size.
  Put32(file, 14 + 32, d.header->biBitCount <= 8 ? d.colors : 0);
  Put32(file, 14 + 20, static_cast<uint32_t>(d.size - d.header->biSize - 4 * d.colors));
  return ToBlock(file.data(), file.size(), outLength);
}

// manager must stay the first member: libjpeg only knows its address, and JpegFail casts that back
// to the whole struct to reach jump.
struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

// Replaces libjpeg's default handler, which ends the process. An error_exit handler must not
// return to the library, hence the jump back into WriteJpeg.
void JpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

uint8_t* WriteJpeg(const DibParts& d, uint32_t* outLength) {
  jpeg_compress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegFail;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // Created before setjmp so that a jump back stays within the vector's lifetime and its
  // destructor still runs on return.
  std::vector<uint8_t> row(size_t{d.width} * 3);
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(out);
    return nullptr;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = d.width;
  info.image_height = d.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults are derived from in_color_space, so it has to be set first; the quality goes
  // after them because they would reset it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  for (uint32_t y = 0; y < d.height; ++y) {
    RgbRow(d, y, row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  uint8_t* block = ToBlock(out, outSize, outLength);
  // jpeg_mem_dest allocates its buffer with malloc, so it is released with free and the caller
  // gets the copy in a core block instead.
  std::free(out);
  return block;
}

// The picture as a ZIQ stream (lossless for a GIF's sake, the encoder's
// own choice otherwise).
bool MakeZiq(const Maker& m, const DibParts& d, bool lossless, std::vector<uint8_t>* ziq) {
  VymImageOptions options{};
  options.size = sizeof options;
  options.qualityType = lossless ? 3 : 0;
  options.transparentColor = 0xFFFFFFFF;
  options.transparentIndex = 0xFFFF;
  VymContext* c = nullptr;
  if (m.openImage(&c, reinterpret_cast<const uint8_t*>(d.header), static_cast<uint32_t>(d.size), VYM_KIND_DIB,
                  &options) != 0)
    return false;
  uint32_t size = 0, copied = 0;
  // compress reports the size, which sizes the buffer for getZiq; the buffer is then cut to the
  // bytes really copied. An empty stream counts as failure.
  bool ok = m.compress(c, &size) == 0 && size != 0;
  if (ok) {
    ziq->resize(size);
    ok = m.getZiq(c, ziq->data(), size, &copied) == 0;
    ziq->resize(copied);
  }
  m.close(c);
  return ok && !ziq->empty();
}

uint8_t* WriteZiq(const DibParts& d, uint32_t* outLength) {
  const Maker* m = BindMaker();
  std::vector<uint8_t> ziq;
  if (m == nullptr || !MakeZiq(*m, d, false, &ziq)) return nullptr;
  return ToBlock(ziq.data(), ziq.size(), outLength);
}

// Goes in two steps, DIB to ZIQ and ZIQ to GIF, each with a context of its own. The exported
// memory belongs to the maker's library, so it is copied into a core block and then given back
// through that library's own globalFree.
uint8_t* WriteGif(const DibParts& d, uint32_t* outLength) {
  const Maker* m = BindMaker();
  std::vector<uint8_t> ziq;
  if (m == nullptr || !MakeZiq(*m, d, true, &ziq)) return nullptr;
  VymExportParams params{};
  params.size = sizeof params;
  params.imageBits = 8;
  params.dither = 0;
  VymContext* c = nullptr;
  if (m->openExport(&c, ziq.data(), static_cast<uint32_t>(ziq.size()), VYM_KIND_GIF, &params) != 0) return nullptr;
  HGLOBAL gif = nullptr;
  uint32_t size = 0;
  uint8_t* block = nullptr;
  if (m->exportData(c, &gif, &size) == 0 && gif != nullptr && size != 0)
    block = ToBlock(static_cast<const uint8_t*>(gif), size, outLength);
  if (gif != nullptr) m->globalFree(gif);
  m->close(c);
  return block;
}

}  // namespace

// For GIF and ZIQ the first question loads the maker library. True means only that a writer
// exists; EncodePicture can still fail on a particular picture.
bool CanWritePicture(uint16_t type) {
  switch (type) {
    case kImageBmp:
    case kImageJpeg: return true;
    case kImageGif:
    case kImageZiq: return BindMaker() != nullptr;
    default: return false;
  }
}

uint8_t* EncodePicture(uint16_t type, const BITMAPINFOHEADER* dib, uint32_t* outLength) {
  DibParts d{};
  // A DIB refused here leaves *outLength untouched, whereas a writer that fails later leaves it 0.
  if (outLength == nullptr || !ReadDib(dib, &d)) return nullptr;
  *outLength = 0;
  switch (type) {
    case kImageBmp: return WriteBmp(d, outLength);
    case kImageJpeg: return WriteJpeg(d, outLength);
    case kImageGif: return WriteGif(d, outLength);
    case kImageZiq: return WriteZiq(d, outLength);
    default: return nullptr;
  }
}

BITMAPINFOHEADER* DecodeZiq(const uint8_t* data, uint32_t length) {
  const Player* p = BindPlayer();
  if (p == nullptr || data == nullptr || length == 0) return nullptr;
  ZiqshowInfo info{};
  info.size = sizeof info;
  if (p->getInfo(data, length, &info) != 0 || !(info.flags & ZIQSHOW_INFO_DECODABLE)) return nullptr;
  ZiqshowSettings settings{};
  settings.size = sizeof settings;
  settings.outputBits = 24;
  settings.transparentIndex = 0xFFFF;
  ZiqshowPlayer* player = nullptr;
  if (p->create(&player, &settings) != 0) return nullptr;
  PackedDib* picture = nullptr;
  // The steps run in this order and stop at the first failure; stop and destroy below follow
  // either way, so the player is released on each path.
  const bool ok = p->start(player) == 0 && p->input(player, data, length) == 0 && p->finish(player) == 0 &&
                  p->getImage(player, &picture) == 0 && picture != nullptr;
  p->stop(player);
  p->destroy(player);
  BITMAPINFOHEADER* out = nullptr;
  DibParts d{};
  // The player's picture passes the same checks as one to be written, which also yield its full
  // size for the copy. The copy is needed because callers free with Mem_Free2, while the player's
  // block is released with Mem_EasyFree2.
  if (ok && ReadDib(picture, &d)) {
    uint32_t n = 0;
    out = reinterpret_cast<BITMAPINFOHEADER*>(ToBlock(reinterpret_cast<const uint8_t*>(picture), d.size, &n));
  }
  if (picture != nullptr) Mem_EasyFree2(picture);
  return out;
}

}  // namespace qelkeeper
