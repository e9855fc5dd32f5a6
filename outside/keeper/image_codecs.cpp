// The image codecs, tool procedures under their image type codes: 514 BMP,
// 517 GIF and 519 JPEG decode whole files through the project's image
// reader (Ziqread, bound on first use) into packed 24-bit DIBs, 521 ZIQ
// through the player Ziqshow; 515 PCX answers that it cannot. BMP, GIF,
// JPEG and ZIQ pictures are written (image_writers.cpp). Each codec's user
// data holds, in its u16 at byte 4, the file type the file service keeps
// for its extension ("bmp", "pcx", "gif", "jpg", "ziq"): TOOLPROC_IMG_FIND
// (file type) is answered by the codec of that type. Each answers its
// error text after a refusal.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "keeper_internal.h"
#include "qel/bus.h"
#include "qel/display.h"
#include "qel/mem.h"
#include "qel/picture_announcement.h"
#include "qel/services.h"
#include "qel/tool_proc.h"
#include "windows.h"
#include "ziqread.h"

namespace qelkeeper {

namespace {

enum : uint16_t { kBmp = kImageBmp, kPcx = kImagePcx, kGif = kImageGif, kJpeg = kImageJpeg, kZiq = kImageZiq };
enum : uint32_t {
  kCmdFind = 0x4001,
  kCmdEncode = 0x4002,
  kCmdSaveCheck = 0x4003,
  kCmdFeed = 0x8007,
  kCmdErrorText = 0x8009,
  kCmdColorCheck = 0x800C,
  kCmdDecodeAlt = 0x800E,
  kCmdFeedAlt = 0x8010,
  kCmdDecode = 0x8012,
  kCmdBeginStream = 0x8013,
  // A picture above this many pixel bytes is refused rather than decoded.
  kMaxPixelBytes = 64u << 20,
};

struct Reader {
  void* module = nullptr;
  VySetEnvironmentFn setEnvironment = nullptr;
  VyfirCreateFn create = nullptr;
  VyfirInputFn input = nullptr;
  VyfirDestroyFn destroy = nullptr;
};

void* ReaderAlloc(uint32_t size) { return std::malloc(size); }
void ReaderFree(void* block) { std::free(block); }

// The reader beside the program: this tool lives in TOOL/, the libraries
// one folder up.
const Reader* BindReader() {
  static Reader reader;
  if (reader.module != nullptr) return &reader;
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&BindReader), &self) == 0 || self.dli_fname == nullptr) return nullptr;
  std::string dir = self.dli_fname;
  dir = dir.substr(0, dir.find_last_of('/'));
  void* m = nullptr;
  for (const std::string& path : {dir + "/Ziqread.dll", dir + "/../Ziqread.dll"})
    if ((m = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
  if (m == nullptr) return nullptr;
  reader.setEnvironment = reinterpret_cast<VySetEnvironmentFn>(dlsym(m, "VySetEnvironment"));
  reader.create = reinterpret_cast<VyfirCreateFn>(dlsym(m, "VyfirCreate"));
  reader.input = reinterpret_cast<VyfirInputFn>(dlsym(m, "VyfirInput"));
  reader.destroy = reinterpret_cast<VyfirDestroyFn>(dlsym(m, "VyfirDestroy"));
  if (reader.create == nullptr || reader.input == nullptr || reader.destroy == nullptr) {
    dlclose(m);
    return nullptr;
  }
  static const VyEnvironment environment{sizeof(VyEnvironment), ReaderAlloc, ReaderFree};
  if (reader.setEnvironment != nullptr) reader.setEnvironment(&environment);
  reader.module = m;
  return &reader;
}

// The error text of the last refusal, per codec call: the answer of 0x8009
// is a record whose first member is the text.
struct ErrorRecord {
  const char* text;
};
ErrorRecord g_error{nullptr};
std::string g_errorText;

QelWord Refuse(const char* text) {
  g_errorText = text;
  g_error.text = g_errorText.c_str();
  return 0;
}

uint32_t PaletteIndex(const uint8_t* row, uint32_t bits, uint32_t x) {
  if (bits == 8) return row[x];
  const uint32_t bit = x * bits;
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// One decoded row written as B,G,R into the DIB's row.
void PutRow(const VyfirInfo& info, const VyfirInfo& row, uint8_t* out) {
  const uint8_t* in = row.rowData;
  for (uint32_t x = 0; x < info.columns; ++x) {
    uint8_t* p = out + 3 * x;
    if (info.bits <= 8) {
      const uint32_t i = PaletteIndex(in, info.bits, x);
      if (info.palette != nullptr && i < info.paletteCount) {
        const uint8_t* e = info.palette + 4 * i;
        p[0] = e[2];
        p[1] = e[1];
        p[2] = e[0];
      } else {
        // A grey picture without a table: the index is the level.
        p[0] = p[1] = p[2] = static_cast<uint8_t>(info.bits == 8 ? i : i * 255 / ((1u << info.bits) - 1));
      }
    } else if (info.bits == 24) {
      std::memcpy(p, in + 3 * x, 3);
    } else if (info.bits == 32) {
      std::memcpy(p, in + 4 * x, 3);
    } else if (info.bits == 16) {
      const uint32_t v = in[2 * x] | in[2 * x + 1] << 8;
      p[0] = static_cast<uint8_t>((v & 31) << 3);
      p[1] = static_cast<uint8_t>(((v >> 5) & 31) << 3);
      p[2] = static_cast<uint8_t>(((v >> 10) & 31) << 3);
    }
  }
}

// Decodes a whole file of the reader's format into a new packed 24-bit
// bottom-up DIB (a core memory block), or 0 with the error text set.
QelWord Decode(uint32_t tag, const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr || length == 0) return Refuse("The picture is empty.");
  const Reader* r = BindReader();
  if (r == nullptr) return Refuse("The picture reader is missing.");
  VyfirOpenParams open{sizeof(VyfirOpenParams), 0, tag};
  VyfirInfo info{};
  info.size = sizeof info;
  VyfirHandle h = nullptr;
  uint32_t consumed = 0;
  if (r->create(&h, &open, &info, bytes, length, &consumed) != 0 || h == nullptr)
    return Refuse("This picture cannot be read.");
  const uint32_t stride = (info.columns * 3 + 3) & ~3u;
  const uint64_t pixels = uint64_t{stride} * info.rows;
  if (info.columns == 0 || info.rows == 0 || pixels > kMaxPixelBytes || info.columns > 0xFFFF) {
    r->destroy(h);
    return Refuse("This picture is too large to show.");
  }
  const size_t size = sizeof(BITMAPINFOHEADER) + pixels;
  auto* dib = static_cast<uint8_t*>(Mem_StdAlloc2(size, 0));
  if (dib == nullptr) {
    r->destroy(h);
    return Refuse("There is not enough memory to show this picture.");
  }
  std::memset(dib, 0, size);
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib);
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = static_cast<LONG>(info.columns);
  header->biHeight = static_cast<LONG>(info.rows);
  header->biPlanes = 1;
  header->biBitCount = 24;
  header->biCompression = BI_RGB;
  header->biSizeImage = static_cast<DWORD>(pixels);
  uint8_t* bits = dib + sizeof(BITMAPINFOHEADER);
  size_t pos = consumed;
  VY_STATUS status = 0;
  for (uint32_t calls = 0; status == 0 && calls < 4 * info.rows + 100000; ++calls) {
    VyfirInfo row{};
    row.size = sizeof row;
    status = r->input(h, &row, bytes + pos, static_cast<uint32_t>(length - pos));
    pos += row.consumed;
    if (pos > length) pos = length;
    if (row.rowPresent && row.rowData != nullptr && row.rowIndex < info.rows) {
      // Row indexes count from the top; the DIB is bottom-up.
      PutRow(info, row, bits + size_t{stride} * (info.rows - 1 - row.rowIndex));
    }
    if (status == VYFIR_NEED_DATA && pos >= length) break;
  }
  r->destroy(h);
  if (status != VYFIR_IMAGE_DONE && status != VYFIR_FRAME_DONE) {
    Mem_Free2(dib);
    return Refuse("This picture is damaged.");
  }
  return QelWordOf(dib);
}

// The file type each codec was registered with (its user data).
uint16_t FileTypeOf(uint16_t codec) {
  const auto* data = static_cast<const uint8_t*>(ToolProcGetUserData(codec));
  return data != nullptr ? static_cast<uint16_t>(data[4] | data[5] << 8) : 0;
}

QelWord Codec(uint16_t type, QelWord command, QelWord a, QelWord b) {
  uint32_t tag = 0;
  switch (type) {
    case kBmp: tag = VY_TAG_BMP; break;
    case kGif: tag = VY_TAG_GIF; break;
    case kJpeg: tag = VY_TAG_JPEG; break;
    default: break;
  }
  switch (command) {
    case kCmdDecode:
    case kCmdDecodeAlt:
      if (type == kZiq) {
        if (a == 0 || b == 0) return Refuse("The picture is empty.");
        BITMAPINFOHEADER* dib = DecodeZiq(reinterpret_cast<const uint8_t*>(a), static_cast<uint32_t>(b));
        return dib != nullptr ? QelWordOf(dib) : Refuse("This picture cannot be read.");
      }
      if (tag == 0) return Refuse("Pictures of this type cannot be shown.");
      return Decode(tag, reinterpret_cast<const uint8_t*>(a), static_cast<uint32_t>(b));
    case kCmdErrorText:
      return g_error.text != nullptr ? QelWordOf(&g_error) : 0;
    case kCmdFind:
      return a != 0 && static_cast<uint16_t>(a) == FileTypeOf(type) ? type : 0;
    case kCmdSaveCheck:
      // 0: this codec writes pictures of its type.
      return CanWritePicture(type) ? 0 : 1;
    case TOOLPROC_IMG_ANNOUNCE: {
      // A picture is about to be saved through the record's handle: its
      // dialogs offer this codec's type when the picture can be written in
      // it (encoded anew, or as it already is).
      const auto* record = reinterpret_cast<const DisplayPictureAnnouncement*>(a);
      if (record != nullptr && (CanWritePicture(type) || record->presentType == type)) {
        uint32_t result = 0;
        ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, kFileAddType, &result, 2, record->fileHandle, QelWord{FileTypeOf(type)});
      }
      return 0;
    }
    case kCmdEncode: {
      // (packed DIB, address of the length): the file's bytes.
      auto* length = reinterpret_cast<uint32_t*>(b);
      if (length == nullptr) return 0;
      *length = 0;
      uint8_t* bytes = CanWritePicture(type) ? EncodePicture(type, reinterpret_cast<const BITMAPINFOHEADER*>(a), length)
                                             : nullptr;
      return bytes != nullptr ? QelWordOf(bytes) : Refuse("This picture cannot be saved in this format.");
    }
    case kCmdColorCheck:
    case kCmdBeginStream:
    case kCmdFeed:
    case kCmdFeedAlt:
    default:
      // No progressive decoding here: each answers that it cannot.
      return 0;
  }
}

QelWord BmpCodec(QelWord command, void*, QelWord a, QelWord b) { return Codec(kBmp, command, a, b); }
QelWord PcxCodec(QelWord command, void*, QelWord a, QelWord b) { return Codec(kPcx, command, a, b); }
QelWord GifCodec(QelWord command, void*, QelWord a, QelWord b) { return Codec(kGif, command, a, b); }
QelWord JpegCodec(QelWord command, void*, QelWord a, QelWord b) { return Codec(kJpeg, command, a, b); }
QelWord ZiqCodec(QelWord command, void*, QelWord a, QelWord b) { return Codec(kZiq, command, a, b); }

}  // namespace

void RegisterImageCodecs() {
  struct Row {
    uint16_t id;
    ToolProcFn proc;
    const char* extension;
    const char* description;
  };
  const Row rows[] = {
      {kBmp, BmpCodec, "bmp", "Bitmap Files (*.bmp)"}, {kPcx, PcxCodec, "pcx", "PCX Files (*.pcx)"},
      {kGif, GifCodec, "gif", "GIF Files (*.gif)"},    {kJpeg, JpegCodec, "jpg", "JPEG Files (*.jpg)"},
      {kZiq, ZiqCodec, "ziq", "ZIQ Files (*.ziq)"},
  };
  for (const Row& r : rows) {
    // The registry overwrites the first four bytes; the type follows.
    const uint16_t fileType = RegisterFileType(r.extension, r.description);
    const uint8_t data[8] = {0, 0, 0, 0, static_cast<uint8_t>(fileType), static_cast<uint8_t>(fileType >> 8), 0, 0};
    ToolProcRegister(r.id, data, sizeof data, r.proc);
  }
}

void UnregisterImageCodecs() {
  for (uint16_t id : {kBmp, kPcx, kGif, kJpeg, kZiq}) ToolProcUnRegister(id);
}

}  // namespace qelkeeper
