// Pictures: the player, conversion, files, database records, saving, the
// viewer form, drawing and stopping loads.
#include "pictures.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "balloon.h"
#include "markup_attributes.h"
#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qel/wait_state.h"
#include "rich_strings.h"
#include "rich_tool.h"
#include "ziqmake.h"

namespace {

// Turns picture bytes from files, database records or the reader into a packed DIB for drawing
// plus the encoded bytes kept with the entry, and handles choosing, inserting, showing and saving
// them. The loaders read a block, check it with RichPictureInfo and pass it to ConvertImageToZiq,
// which keeps ZIQ and JPEG bytes and compresses other formats to ZIQ before decoding. Insertion
// then hands the DIB, the bytes and possibly a live player to the entry. Until that succeeds the
// caller owns all three, and a null DIB does not mean that the other two are null.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}
// The first letter lands in the highest byte, so JPEG becomes 0x4A504547. The tags are compared
// with the decoder's formatTag, so letter case and the space after BMP matter.
constexpr uint32_t kZiq = FourCC('Z', 'I', 'Q', 'f');
constexpr uint32_t kJpeg = FourCC('J', 'P', 'E', 'G');
constexpr uint32_t kBmp = FourCC('B', 'M', 'P', ' ');
constexpr uint32_t kGif = FourCC('G', 'I', 'F', 'f');

// "DB:" records: the picture's length is the u32 at 22, its bytes from 40.
constexpr uint32_t kDbLengthAt = 22, kDbDataAt = 40;
// The file dialog's fields and messages beyond qel/services.h.
enum : uint32_t { kFileTitleField = 40, kFileStatusField = 10, kFilePathField = 44 };
enum : uint16_t { kFileAddType = 7, kFileRunDialog = 17 };
constexpr uint32_t kPictureDialogTitle = 0x1400011B;  // 20-0-283
// Pieces of bytes handed to the viewer form.
constexpr uint32_t kViewerPiece = 32000;
constexpr uint16_t kImageOp1422 = 1422;

// Where "Insert a Picture..." keeps its choice until it is inserted.
struct ChosenPicture {
  HWND window = nullptr;
  char path[MAX_PATH] = {};
};
// One choice for the whole process. It has to outlive RichInsertPictureCommand, because a large
// picture is inserted by a later call; a new choice replaces the old one.
ChosenPicture& Chosen() {
  static ChosenPicture c;
  return c;
}

// Reads a whole file into a new block (one byte longer); false when it
// cannot be opened or read.
bool ReadWholeFile(const char* path, uint8_t** data, uint32_t* length) {
  *data = nullptr;
  *length = 0;
  HFILE f = Qel_lopen(path, OF_READ);
  if (f == HFILE_ERROR) return false;
  const LONG size = _llseek(f, 0, FILE_END);
  _llseek(f, 0, FILE_BEGIN);
  // Empty files are refused as well, and the upper limit leaves room for the extra byte in the
  // allocation.
  if (size <= 0 || size > 0x7FFFFFF0) {
    _lclose(f);
    return false;
  }
  auto* buffer = static_cast<uint8_t*>(Mem_StdAlloc2(size_t(size) + 1, 0));
  if (!buffer) {
    _lclose(f);
    return false;
  }
  const UINT got = _lread(f, buffer, static_cast<UINT>(size));
  _lclose(f);
  // A short read counts as failure, and the block is freed here because the caller receives a
  // pointer only on success. On success the caller frees it with Mem_Free2.
  if (got != static_cast<UINT>(size)) {
    Mem_Free2(buffer);
    return false;
  }
  *data = buffer;
  *length = static_cast<uint32_t>(size);
  return true;
}

int32_t InfoWidth(const ZiqshowInfo& i) { return i.right - i.left; }
int32_t InfoHeight(const ZiqshowInfo& i) { return i.bottom - i.top; }

// Colour-table entries of a packed DIB for drawing.
uint32_t ColorEntries(const PackedDib* d) {
  // The result fixes where the pixels start, so drawing depends on it. Four-bit pictures count 16
  // entries whatever biClrUsed says; above 8 bits there is a table only when biClrUsed is set.
  if (d->biBitCount == 4) return 16;
  if (d->biBitCount == 8) return d->biClrUsed ? d->biClrUsed : 256;
  if (d->biBitCount <= 8) return d->biClrUsed ? d->biClrUsed : (1u << d->biBitCount);
  return d->biClrUsed;
}

int ChooseFile(HWND, char* path, size_t size, const char* const* extensions) {
  if (!path || size == 0) return 0;
  // Emptied first, so that a cancelled or failed dialog leaves an empty path, which is also what
  // the return value is taken from.
  path[0] = 0;
  const QelWord handle = RichFile(MSG_FILE_NEW);
  if (!handle) return 0;
  for (const char* const* e = extensions; *e; e++) {
    const QelWord type = RichFile(MSG_FILE_TYPE_OF_EXT, *e);
    if (type) RichFile(kFileAddType, handle, type);
  }
  RichFile(MSG_FILE_SET, handle, QelWord{kFileTitleField}, QelWord{kPictureDialogTitle});
  RichFile(kFileRunDialog, handle);
  if (RichFile(MSG_FILE_GET, handle, QelWord{kFileStatusField}) == 0) {
    // The path is copied out before the dialog handle it was read from is freed. A path longer
    // than the buffer is cut to fit.
    const auto* chosen = reinterpret_cast<const char*>(RichFile(MSG_FILE_GET, handle, QelWord{kFilePathField}));
    if (chosen) std::snprintf(path, size, "%s", chosen);
  }
  RichFile(MSG_FILE_FREE, handle);
  return path[0] ? 1 : 0;
}

}  // namespace

// Colour depth counts planes too: 4 planes of 1 bit give 4. Depths of 16, 24 and 32 all ask the
// decoder for 24, and any other depth gives 0, for which RichCreatePlayer makes no player.
uint32_t RichScreenBits() {
  HDC dc = GetDC(nullptr);
  const uint32_t bits = static_cast<uint32_t>(GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES));
  ReleaseDC(nullptr, dc);
  if (bits == 4 || bits == 8) return bits;
  if (bits == 16 || bits == 24 || bits == 32) return 24;
  return 0;
}

// Returns 0 on success and 1 on failure, the reverse of most functions here. The info is cleared
// first, so after an early failure it holds only its size.
uint32_t RichPictureInfo(const uint8_t* data, uint32_t length, ZiqshowInfo* info) {
  *info = ZiqshowInfo{};
  // Set before the call because the structure carries its own size to the decoder.
  info->size = sizeof *info;
  if (!data || length == 0) return 1;
  if (ZiqshowGetInfo(data, length, info) != 0) return 1;
  return info->formatTag ? 0 : 1;
}

// Only a decodable BMP or GIF gives 0 here, besides empty input. Bytes that are unknown or cannot
// be decoded give 1, as do ZIQ and JPEG.
int ImageKeepsOwnFormat(const uint8_t* data, uint32_t length) {
  if (!data || !length) return 0;
  ZiqshowInfo info;
  if (RichPictureInfo(data, length, &info) != 0 || !(info.flags & ZIQSHOW_INFO_DECODABLE) || info.formatTag == kZiq)
    return 1;
  return (info.formatTag == kBmp || info.formatTag == kGif) ? 0 : 1;
}

// Returns 0 only when the bytes are not a known picture. A result of 1 does not promise a player,
// since an unsupported depth or a failed start also returns 1, so callers must test the player
// pointer.
int RichCreatePlayer(RichPlayerSettings* settings, ZiqshowPlayer** player, const uint8_t* data, uint32_t length,
                     int32_t width, int32_t height) {
  *player = nullptr;
  ZiqshowInfo info;
  if (RichPictureInfo(data, length, &info) != 0) return 0;
  settings->width = width;
  settings->height = height;
  settings->outputBits = RichScreenBits();
  if (!settings->outputBits) return 1;  // no output for this depth: nothing is made
  ZiqshowSettings s{};
  s.size = sizeof s;
  s.outputBits = settings->outputBits;
  PALETTEENTRY entries[256] = {};
  uint8_t palette[256 * 4] = {};
  // At 4 or 8 bits the decoder is given the colours the screen has now, 16 or 256 of them. Each
  // entry takes four bytes, the last of which stays 0.
  if (settings->outputBits <= 8) {
    const UINT count = settings->outputBits == 4 ? 16 : 256;
    HDC dc = GetDC(nullptr);
    GetSystemPaletteEntries(dc, 0, count, entries);
    ReleaseDC(nullptr, dc);
    for (UINT i = 0; i < count; i++) {
      palette[i * 4] = entries[i].peRed;
      palette[i * 4 + 1] = entries[i].peGreen;
      palette[i * 4 + 2] = entries[i].peBlue;
    }
    s.palette = palette;
    s.paletteCount = count;
    s.mapPalette = 1;
  }
  // Scaling needs both sides to be positive; RichLoadDatabasePicture passes 0 and 0 to leave it
  // off.
  if (width > 0 && height > 0) {
    s.scaleMode = ZIQSHOW_SCALE_TARGET;
    s.targetWidth = static_cast<uint32_t>(width);
    s.targetHeight = static_cast<uint32_t>(height);
  }
  s.transparentIndex = 0xFFFF;
  ZiqshowPlayer* p = nullptr;
  // A player that was created but did not start is destroyed here, and the caller sees a null
  // pointer.
  if (ZiqshowCreate(&p, &s) != 0 || ZiqshowStart(p) != 0) {
    if (p) ZiqshowDestroy(p);
    return 1;
  }
  *player = p;
  return 1;
}

// A result of 0 covers both an error and a picture that needs more bytes. A null player gives 0
// too, which lets ConvertImageToZiq call this without checking what RichCreatePlayer made.
int RichFeedPlayer(ZiqshowPlayer* player, const uint8_t* data, uint32_t length) {
  if (!player || !data || !length) return 0;
  if (ZiqshowInput(player, data, length) != 0) return 0;
  ZiqshowStatus st{};
  st.size = sizeof st;
  if (ZiqshowGetStatus(player, &st) != 0) return 0;
  return st.pictureReady ? 1 : 0;
}

// Callers treat the DIB as their own: RichDecodeZiq returns it after destroying the player, and
// RichInsertChosenPicture releases it with Mem_EasyFree2.
PackedDib* RichPlayerImage(ZiqshowPlayer* player) {
  PackedDib* dib = nullptr;
  if (!player || ZiqshowGetImage(player, &dib) != 0) return nullptr;
  return dib;
}

PackedDib* RichDecodeZiq(const uint8_t* data, uint32_t length, int32_t width, int32_t height) {
  RichPlayerSettings settings{};
  ZiqshowPlayer* player = nullptr;
  // The result is ignored on purpose, because 1 can come with no player; the pointer is tested
  // instead.
  RichCreatePlayer(&settings, &player, data, length, width, height);
  PackedDib* dib = nullptr;
  if (player && RichFeedPlayer(player, data, length)) {
    // All the bytes have been fed in one piece, so the player is told that the input has ended
    // before its image is taken.
    ZiqshowFinish(player);
    dib = RichPlayerImage(player);
  }
  if (player) ZiqshowDestroy(player);
  return dib;
}

int RichIsAnimated(const uint8_t* data, uint32_t length) {
  ZiqshowInfo info;
  return RichPictureInfo(data, length, &info) == 0 && (info.flags & ZIQSHOW_INFO_FRAMES) ? 1 : 0;
}

// The outputs are cleared first and then filled separately. Bytes can come back with a null DIB
// when decoding fails, so callers must look at ziq and player as well as the result. A player is
// handed out only for ZIQ and JPEG input; other formats are decoded by a temporary one.
PackedDib* ConvertImageToZiq(const uint8_t* data, uint32_t length, uint8_t** ziq, uint32_t* ziqLength,
                             ZiqshowPlayer** player, uint32_t, int32_t width, int32_t height) {
  *ziq = nullptr;
  *ziqLength = 0;
  if (player) *player = nullptr;
  ZiqshowInfo info;
  if (RichPictureInfo(data, length, &info) != 0) return nullptr;
  if (info.formatTag == kZiq || info.formatTag == kJpeg) {
    RichPlayerSettings settings{};
    ZiqshowPlayer* p = nullptr;
    RichCreatePlayer(&settings, &p, data, length, width, height);
    const int ready = RichFeedPlayer(p, data, length);
    // The kept bytes are a copy of the input, which lets the loaders free the file or record block
    // as soon as this returns.
    auto* copy = static_cast<uint8_t*>(Mem_StdAlloc2(length, 0));
    if (copy) {
      std::memcpy(copy, data, length);
      *ziq = copy;
      *ziqLength = length;
    }
    PackedDib* dib = nullptr;
    if (ready) {
      ZiqshowFinish(p);
      dib = RichPlayerImage(p);
    }
    // A caller that asked for the player takes it over even when the picture was not ready;
    // otherwise it is destroyed here.
    if (player) *player = p;
    else if (p) ZiqshowDestroy(p);
    return dib;
  }
  VymImageOptions options{};
  options.size = sizeof options;
  options.quality = 8;
  options.qualityType = 0;
  options.transparentColor = 0xFFFFFFFF;
  options.transparentIndex = 65535;
  VymContext* c = nullptr;
  uint32_t size = 0;
  // Compression reports the size that the block below needs, so it has to run before VymGetZIQ. A
  // size of 0 is treated as failure.
  if (VymOpenImage(&c, data, length, 0, &options) != 0 || VymCompress(c, &size) != 0 || size == 0) {
    VymClose(c);
    return nullptr;
  }
  auto* block = static_cast<uint8_t*>(Mem_StdAlloc2(size, 0));
  uint32_t copied = 0;
  if (!block || VymGetZIQ(c, block, size, &copied) != 0 || copied == 0) {
    Mem_Free2(block);
    VymClose(c);
    return nullptr;
  }
  VymClose(c);
  *ziq = block;
  *ziqLength = copied;
  // The new bytes are decoded again, so the picture on screen shows what compression left of it.
  // If this fails the caller still holds the bytes.
  return RichDecodeZiq(block, copied, width, height);
}

// Reads the whole file only to learn its size and keeps nothing; inserting the picture reads it
// again. Both sides are 0 after any failure.
int RichPictureFileSize(const char* path, int32_t* width, int32_t* height) {
  *width = *height = 0;
  TurnWaitOn();
  uint8_t* data = nullptr;
  uint32_t length = 0;
  const bool read = path && ReadWholeFile(path, &data, &length);
  TurnWaitOff();
  if (!read) return 0;
  ZiqshowInfo info;
  const bool known = RichPictureInfo(data, length, &info) == 0;
  Mem_Free2(data);
  if (!known) return 0;
  *width = InfoWidth(info);
  *height = InfoHeight(info);
  return 1;
}

// When the file cannot be read or recognised, width, height and player are left untouched, so
// callers must initialise them. Only data and length are reset here.
PackedDib* RichLoadPictureFile(const char* path, int32_t* width, int32_t* height, uint8_t** data, uint32_t* length,
                               ZiqshowPlayer** player, int fit) {
  *data = nullptr;
  *length = 0;
  TurnWaitOn();
  uint8_t* file = nullptr;
  uint32_t fileLength = 0;
  if (!path || !ReadWholeFile(path, &file, &fileLength)) {
    TurnWaitOff();
    return nullptr;
  }
  ZiqshowInfo info;
  PackedDib* dib = nullptr;
  if (RichPictureInfo(file, fileLength, &info) == 0) {
    *width = InfoWidth(info);
    *height = InfoHeight(info);
    // Clamped before decoding, so the DIB is made at the fitted size and not scaled down
    // afterwards.
    if (fit) ClampPictureSize(nullptr, width, height);
    dib = ConvertImageToZiq(file, fileLength, data, length, player, 0, *width, *height);
  }
  Mem_Free2(file);
  TurnWaitOff();
  return dib;
}

bool RichDatabasePictureBytes(const uint8_t* block, uint32_t blockLength, const uint8_t** data, uint32_t* length) {
  // A record shorter than its 40-byte header is refused. This also keeps the subtraction in the
  // length check from wrapping: a block of 100 bytes allows at most 60 bytes of picture.
  if (!block || blockLength < kDbDataAt) return false;
  // Put together byte by byte, lowest first, since offset 22 is not a multiple of four.
  const uint32_t n = uint32_t(block[kDbLengthAt]) | uint32_t(block[kDbLengthAt + 1]) << 8 |
                     uint32_t(block[kDbLengthAt + 2]) << 16 | uint32_t(block[kDbLengthAt + 3]) << 24;
  // The length field is the record's word: it must fit in the record.
  if (n == 0 || n > blockLength - kDbDataAt) return false;
  *data = block + kDbDataAt;
  *length = n;
  // The result points into the block, so it is valid only until the block is freed.
  return true;
}

PackedDib* RichLoadDatabasePicture(const char* gidText, int32_t* width, int32_t* height, uint8_t** data,
                                   uint32_t* length, ZiqshowPlayer** player) {
  *data = nullptr;
  *length = 0;
  if (!gidText) return nullptr;
  char text[64];
  std::snprintf(text, sizeof text, "%s", gidText);
  const uint32_t gid = InterpretGID(text);
  if (!gid || !DB_Exists(gid)) return nullptr;
  TurnWaitOn();
  uint32_t blockLength = 0;
  auto* block = static_cast<uint8_t*>(DB_GetSized(gid, nullptr, 0, &blockLength));
  const uint8_t* bytes = nullptr;
  uint32_t n = 0;
  PackedDib* dib = nullptr;
  if (RichDatabasePictureBytes(block, blockLength, &bytes, &n)) {
    ZiqshowInfo info;
    if (RichPictureInfo(bytes, n, &info) == 0) {
      *width = InfoWidth(info);
      *height = InfoHeight(info);
      // A target of 0 by 0 turns scaling off, while the size reported to the caller is the one
      // from the picture's header.
      dib = ConvertImageToZiq(bytes, n, data, length, player, 0, 0, 0);
    }
  }
  // The block can go now because ConvertImageToZiq made its own copy of the bytes.
  Mem_Free2(block);
  TurnWaitOff();
  return dib;
}

int RichChoosePictureFile(HINSTANCE, HWND owner, char* path, size_t size) {
  // The null at the end is what stops the loop in ChooseFile, so it must stay last.
  static const char* const kExtensions[] = {"bmp", "jpg", "gif", "ziq", nullptr};
  return ChooseFile(owner, path, size, kExtensions);
}

int RichChooseTextFile(HINSTANCE, HWND owner, char* path, size_t size) {
  static const char* const kExtensions[] = {"txt", nullptr};
  return ChooseFile(owner, path, size, kExtensions);
}

void RichSaveName(const char* fileName, uint32_t format, char* out, size_t size) {
  const char* extension = format == kJpeg ? ".jpg" : ".bmp";
  std::snprintf(out, size, "%s", fileName ? fileName : "");
  char* dot = std::strrchr(out, '.');
  char* slash = std::strrchr(out, '\\');
  // A dot counts as an extension only after the last backslash, so a folder named a.b keeps its
  // name. With the ZIQ format photo.gif becomes photo.bmp.
  if (dot && (!slash || dot > slash)) *dot = 0;
  const size_t n = std::strlen(out);
  // The 5 includes the terminating null. When the extension does not fit, the name is left without
  // one.
  if (n + 5 <= size) std::memcpy(out + n, extension, 5);
}

int RichWriteBmpFile(const PackedDib* dib, const char* path) {
  if (!dib || !path) return 0;
  const uint32_t headerSize = dib->biSize;
  uint32_t image = dib->biSizeImage;
  const int32_t rows = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
  // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, which round up to 16 bytes.
  // The row count is made positive because a top-down picture has a negative height.
  if (image == 0) image = ((uint32_t(dib->biBitCount) * uint32_t(dib->biWidth) + 31) / 32) * 4 * uint32_t(rows);
  uint32_t colors = dib->biClrUsed;
  if (!colors && dib->biBitCount <= 8) colors = 1u << dib->biBitCount;
  HFILE f = Qel_lcreat(path, 0);
  if (f == HFILE_ERROR) return 0;
  const uint32_t bodySize = headerSize + 4 * colors + image;
  const uint32_t fileSize = bodySize + 14;
  // The pixel offset counts from the start of the file: 14 + 40 + 1024 = 1078 for 256 colours and
  // a 40-byte header.
  const uint32_t offset = 14 + headerSize + 4 * colors;
  uint8_t head[14] = {'B', 'M'};
  // Both numbers are stored lowest byte first, as the format requires. The four bytes between them
  // are reserved and stay 0.
  for (int i = 0; i < 4; i++) {
    head[2 + i] = static_cast<uint8_t>(fileSize >> (8 * i));
    head[10 + i] = static_cast<uint8_t>(offset >> (8 * i));
  }
  // Header, table and pixels lie together in a packed DIB, so one write after the file header
  // stores them all.
  const bool ok = _lwrite(f, reinterpret_cast<const char*>(head), 14) == 14 &&
                  _lwrite(f, reinterpret_cast<const char*>(dib), bodySize) == bodySize;
  _lclose(f);
  return ok ? 1 : 0;
}

// A ZIQ picture is written as a BMP made from its decoded image, while any other format has its
// kept bytes written unchanged. A cancelled dialog returns 0, just as a failed write does.
int RichSavePicture(HINSTANCE instance, HWND owner, const char* fileName, uint32_t, const uint8_t* data,
                    uint32_t length, const PackedDib* picture) {
  ZiqshowInfo info;
  if (RichPictureInfo(data, length, &info) != 0) return 0;
  RichDisplay(MSG_DISPLAY_DM345, QelWord{DISPLAY_ADDR_NONE});
  char filter[512] = {};
  const char* description = info.formatTag == kZiq ? "Bitmap Files (*.bmp)" : "JPEG Files (*.jpg)";
  const char* pattern = info.formatTag == kZiq ? "*.bmp" : "*.jpg";
  const size_t d = std::strlen(description);
  std::memcpy(filter, description, d);
  // The filter is a list of strings ended by an empty one. The zeroed buffer supplies the null
  // between description and pattern and the two at the end.
  std::memcpy(filter + d + 1, pattern, std::strlen(pattern));
  char name[256];
  RichSaveName(fileName, info.formatTag, name, sizeof name);
  char title[256] = {};
  OPENFILENAME ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.hInstance = instance;
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = name;
  ofn.nMaxFile = 255;
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = 255;
  ofn.lpstrTitle = "Save Picture As";
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
  if (!GetSaveFileName(&ofn)) return 0;
  // A kept picture is saved under its own format's extension.
  char path[256];
  RichSaveName(name, info.formatTag, path, sizeof path);
  if (info.formatTag == kZiq) return RichWriteBmpFile(picture, path);
  HFILE f = Qel_lcreat(path, 0);
  if (f == HFILE_ERROR) return 0;
  const bool ok = _lwrite(f, reinterpret_cast<const char*>(data), length) == length;
  _lclose(f);
  return ok ? 1 : 0;
}

// The bytes are taken from the entry's source picture, which may belong to another entry. Until
// that picture is marked loaded the member gets a message and no form opens.
void RichShowPictureForm(RichView* view, uint32_t entryId) {
  RichEntry* entry = RichFindEntryById(view, entryId);
  RichPicture* p = entry ? RichSourcePicture(view, entry) : nullptr;
  if (!p) return;
  if (!p->loaded) {
    QEmsg(RichString(RICH_STR_PICTURE_INCOMPLETE), RichString(RICH_STR_TITLE), 16);
    return;
  }
  RichSend(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, QelWord{GID_PICTURE_VIEWER_FORM}, QelWord{0}, QelWord{0});
  const QelWord form = RichDisplay(MSG_DISPLAY_FIND, QelWord{DISPLAY_ADDR_GID}, QelWord{GID_PICTURE_VIEWER_FORM});
  if (!form || !p->data) return;
  // Takes the smaller of the received and announced lengths, or the received length when none was
  // announced, so the copy does not run past what has arrived.
  const uint32_t total = p->receivedLength < p->dataLength || !p->dataLength ? p->receivedLength : p->dataLength;
  const QelWord rid1 = DISPLAY_ADDR_OBJECT | DISPLAY_ADDR_RID;
  uint32_t first = total < kViewerPiece ? total : kViewerPiece;
  // The first piece goes in by its own operation and the rest is appended only if that succeeded.
  // A picture of 70000 bytes goes over as 32000, 32000 and 6000.
  if (RichDisplay(kImageOp1422, rid1, form, QelWord{1}, QelWord{0}, QelWord{0x202}, QelWord{first},
                  QelWordOf(p->data))) {
    for (uint32_t at = first; at < total; at += kViewerPiece) {
      const uint32_t n = total - at < kViewerPiece ? total - at : kViewerPiece;
      RichDisplay(MSG_DISPLAY_APPEND_TEXT_LEN, rid1, form, QelWord{1}, QelWord{0}, QelWord{0}, QelWord{n},
                  QelWordOf(p->data + at));
    }
  }
  RichDisplay(MSG_DISPLAY_SET_DISABLED, rid1, form, QelWord{3}, QelWord{0}, QelWord{1});
  const uint32_t gid = DB_CreateGID();
  // The form gets a new id of its own, and the update and zoom below address it by that id, no
  // longer by the viewer form's.
  RichDisplay(MSG_DISPLAY_SET_GID, QelWord{DISPLAY_ADDR_OBJECT}, form, QelWord{0}, QelWord{0}, QelWord{gid});
  RichDisplay(MSG_DISPLAY_UPDATE, QelWord{DISPLAY_ADDR_GID | DISPLAY_ADDR_UPDATE}, QelWord{gid});
  if (const QelWord root = RichDisplay(MSG_DISPLAY_GET_ROOT, QelWord{DISPLAY_ADDR_NONE}))
    SetVariableLong(root, 100, gid);
  RichDisplay(MSG_DISPLAY_SHOW_ZOOM, QelWord{DISPLAY_ADDR_GID}, QelWord{gid});
}

// Size, border and drawn position come from the entry itself, the pixels from its source. One
// decoded picture can therefore serve several entries of different sizes.
void RichDrawPicture(RichView* view, RichEntry* entry, RichEntry* source, HDC dc, int32_t x, int32_t y, int32_t width,
                     int32_t height) {
  RichPicture* own = PictureOf(entry);
  if (!own) return;
  RichPicture* p = source ? PictureOf(source) : RichSourcePicture(view, entry);
  if (y != 0) {
    own->drawnRect[0] = x;
    own->drawnRect[1] = y;
    own->drawnRect[2] = x + width;
    own->drawnRect[3] = y + height;
  }
  // With no pixels yet a white box with a black outline holds the place. The function returns
  // before stale is cleared, so the entry keeps its mark.
  if (!p || !p->picture) {
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, x, y, x + width, y + height);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    return;
  }
  entry->stale = 0;
  const PackedDib* dib = p->picture;
  const auto* bits = reinterpret_cast<const uint8_t*>(dib) + dib->biSize + 4 * ColorEntries(dib);
  HPALETTE palette = RichEntry_().env ? RichEntry_().env->hPalette : nullptr;
  HPALETTE oldPalette = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
  if (palette) RealizePalette(dc);
  const int32_t rows = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
  // Drawn inside the border and stretched to the entry's own size, whatever size the DIB has.
  StretchDIBits(dc, x + own->border, y + own->border, own->width, own->height, 0, 0, dib->biWidth, rows, bits,
                reinterpret_cast<const BITMAPINFO*>(dib), DIB_RGB_COLORS, SRCCOPY);
  // The context belongs to the caller, so its palette is put back.
  if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
  if (own->border > 0) {
    HPEN pen = CreatePen(PS_SOLID, own->border, RGB(165, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    // GDI centres a wide pen on the line, so the frame is moved in by half its width: a border of
    // 4 is drawn 2 pixels inside the edge.
    const int32_t inset = own->border / 2;
    Rectangle(dc, x + inset, y + inset, x + width - inset, y + height - inset);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
  }
}

int32_t RichPictureAtPoint(HWND window, RichView* view, int32_t x, int32_t y) {
  const PgRef ref = RichEngineOf(window);
  if (!ref || !view) return -1;
  // The engine's point takes the vertical coordinate first.
  PgPoint p{y, x};
  PgEmbedInfo info{};
  const int32_t embed = pgPtInEmbed(ref, &p, &info);
  if (!embed) return -1;
  for (RichEntry* e = view->embeds; e; e = e->next) {
    // An embed of another kind falls through to -1, the same result as a point with no embed under
    // it.
    RichPicture* pic = (e->kind == RICH_KIND_PICTURE || e->kind == RICH_KIND_PICTURE5) ? PictureOf(e) : nullptr;
    if (pic && pic->engineEmbed == embed) return static_cast<int32_t>(e->id);
  }
  return -1;
}

void RichRefreshPictures(RichView* view, RichEntry*, int) {
  // No background erase is asked for, because RichPaint covers the whole client itself.
  if (view && view->window && view->drawMode) InvalidateRect(view->window, nullptr, FALSE);
}

// The stop goes out for every picture entry, loaded or not, and the progress display is closed
// even when view is null.
void RichStopPictureLoads(RichView* view) {
  for (RichEntry* e = view ? view->embeds : nullptr; e; e = e->next) {
    RichPicture* p = RichIsPictureKind(e->kind) ? PictureOf(e) : nullptr;
    if (p) RichSend(TOOL_CLASS_MSG, SVC_EMBEDDATA, RICH_EMBED_STOP, QelWordOf(p->partId));
  }
  RichCloseProgress();
}

int RichInsertWholePicture(RichView* view, HWND window, const char* name, int32_t width, int32_t height,
                           PackedDib* picture, uint8_t* data, uint32_t length, const char* source,
                           ZiqshowPlayer* player, int fit) {
  RichTool().currentView = view;
  // On failure the buffers and the player remain the caller's; after success the caller must not
  // free them.
  if (!AddPicture(window, name, 0, -1, width, height, picture, data, length, source, player, fit)) return 0;
  // The new entry is looked up as the last in the list, so this relies on AddPicture appending it
  // there.
  RichEntry* last = view->embeds;
  while (last && last->next) last = last->next;
  if (RichPicture* p = last ? PictureOf(last) : nullptr) {
    // All the bytes are already here, so the entry is marked complete by hand. Without these two
    // fields RichShowPictureForm would report the picture as incomplete.
    p->receivedLength = length;
    p->loaded = 1;
  }
  return 1;
}

void RichInsertChosenPicture(int fit) {
  ChosenPicture& c = Chosen();
  RichView* view = RichViewOfWindow(c.window);
  if (!view || !c.path[0]) return;
  // One undo step for the whole insertion, begun before the file is read;
  // the picture goes in as part "9999", the id of a picture the member
  // chose. A file that cannot be read inserts nothing, and recording still
  // comes back on.
  SendMessage(c.window, PGM_SET_UNDO_RECORDING, 0, 0);
  SendMessage(c.window, PGM_PREPARE_UNDO, 7, 2);
  int32_t w = 0, h = 0;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  ZiqshowPlayer* player = nullptr;
  PackedDib* dib = RichLoadPictureFile(c.path, &w, &h, &data, &length, &player, fit);
  const char* slash = std::strrchr(c.path, '\\');
  // Bytes without a DIB are still worth inserting. When nothing was loaded the insertion is
  // skipped; when it fails, everything loaded is released here.
  if ((dib || data) &&
      !RichInsertWholePicture(view, c.window, "9999", w, h, dib, data, length, slash ? slash + 1 : c.path, player,
                              fit)) {
    if (dib) Mem_EasyFree2(dib);
    Mem_Free2(data);
    if (player) ZiqshowDestroy(player);
  }
  SendMessage(c.window, PGM_SET_UNDO_RECORDING, 1, 0);
  InvalidateRect(c.window, nullptr, TRUE);
  UpdateWindow(c.window);
}

void RichInsertPictureCommand(RichView* view, HWND window) {
  ChosenPicture& c = Chosen();
  if (!RichChoosePictureFile(view->instance, window, c.path, sizeof c.path)) return;
  c.window = window;
  int32_t w = 0, h = 0;
  if (!RichPictureFileSize(c.path, &w, &h)) return;
  // Both sides must be under 320 for insertion at once. A picture of 400 by 200 opens the form
  // instead, and the choice waits in Chosen() until RichInsertChosenPicture is called.
  if ((w < 320 && h < 320) || RichDbValue(0x14000002)) {  // 20-0-2: always at once
    RichInsertChosenPicture(0);
    return;
  }
  RichSend(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, QelWord{GID_LARGE_PICTURE_FORM}, QelWord{0}, QelWord{0});
  RichDisplay(MSG_DISPLAY_UPDATE, QelWord{DISPLAY_ADDR_GID | DISPLAY_ADDR_UPDATE}, QelWord{GID_LARGE_PICTURE_FORM});
}

void RichBackgroundPictureCommand(RichView* view, HWND window) {
  // The path is local, so a picture still waiting in Chosen() is not disturbed.
  char path[MAX_PATH];
  if (!RichChoosePictureFile(view->instance, window, path, sizeof path)) return;
  int32_t w = 0, h = 0;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  ZiqshowPlayer* player = nullptr;
  PackedDib* dib = RichLoadPictureFile(path, &w, &h, &data, &length, &player, 0);
  // A background needs decoded pixels, so unlike an inserted picture it is dropped when only its
  // bytes could be loaded.
  if (!dib) {
    Mem_Free2(data);
    if (player) ZiqshowDestroy(player);
    return;
  }
  SendMessage(window, PGM_SET_PAGE_COLOR, 0, 0xFFFFFF);
  // SendMessage returns only after the window has handled the new colour, so this value replaces
  // anything the handler may have stored in the field.
  view->pageColor = static_cast<COLORREF>(-1);
  view->pageColorSet = 1;
  const char* slash = std::strrchr(path, '\\');
  AddBackgroundPicture(window, "", w, h, dib, data, length, slash ? slash + 1 : path, player);
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
}
