// Pictures of image objects: loading a file through the codec of its type,
// the host's image atoms (protocol 22) and their query, brightness and
// contrast, crop, cells, zoom with its percent dialog, and the image
// service.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "atom_call.h"
#include "image_internal.h"
#include "layout_render.h"
#include "menu_internal.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/settings.h"
#include "qel/tool_proc.h"
#include "qel/wait_state.h"
#include "qelform.h"
#include "qelformaid_image.h"
#include "qelpict.h"
#include "qelviewutil.h"
#include "qelviewutil_image.h"

namespace display {

using namespace img;

namespace {

enum : uint32_t {
  kMsgPercentRange = 25150,
  kStrCaption = 25100,
  kPercentDialog = 10002,
  kPercentEdit = 101,
  // MAX_PATH is 260 including the closing zero, which leaves 259 characters.
  kPathMax = 259,
  kLoadstubQuery = 2,
};

// The state is a plain byte block, so the double is copied in. Writing through a double pointer
// would need an aligned offset.
void SetZoom(uint8_t* s, double zoom) { std::memcpy(s + DISPLAY_IMAGE_ZOOM, &zoom, sizeof zoom); }

// Frees the shown picture.
void FreePicture(FormObject* o, uint8_t* s) {
  // Must come before QelviewutilFreeImage, because the handle that finds the saved pixels is read
  // from the state.
  ForgetOriginal(Handle(s));
  QelviewutilFreeImage(s);
  // The state's cell records went with it.
  M().hit = nullptr;
  M().cell = nullptr;
  SetFlags(s, kFreed, true);
  QelformSetFlag(o, FORM_FLAG_CHANGED);
  if (o->hwnd != nullptr) InvalidateRect(o->hwnd, nullptr, TRUE);
}

// A path the host may name: inside the application folder or the CD
// folder, without a ".." step, at most 259 characters.
bool PathAllowed(const std::string& path) {
  // The limit is tested first; the comparison further down works on a copy with all slashes turned
  // into backslashes, so both spellings are treated alike.
  if (path.empty() || path.size() > kPathMax) return false;
  std::string norm = path;
  std::replace(norm.begin(), norm.end(), '/', '\\');
  // Only a whole step of two dots counts: "a\..\b" is refused, while "a..b" passes because neither
  // side of the dots is a separator or an end of the text.
  for (size_t at = 0; (at = norm.find("..", at)) != std::string::npos; ++at) {
    const bool startsStep = at == 0 || norm[at - 1] == '\\';
    const bool endsStep = at + 2 == norm.size() || norm[at + 2] == '\\';
    if (startsStep && endsStep) return false;
  }
  // The base gets a closing backslash before the comparison, so "C:\App" does not match
  // "C:\Application\x.bmp". The path must also be longer than the base, which rules out the folder
  // itself. An empty base matches nothing, so a missing CdPath setting adds no folder.
  auto under = [&](std::string base) {
    if (base.empty()) return false;
    std::replace(base.begin(), base.end(), '/', '\\');
    if (base.back() != '\\') base += '\\';
    return norm.size() > base.size() && strncasecmp(norm.c_str(), base.c_str(), base.size()) == 0;
  };
  char cd[MAX_PATH] = "";
  QelGetProfileString("QELMAIN", "CdPath", "", cd, sizeof cd);
  return under(LoaderGetAppPath() != nullptr ? LoaderGetAppPath() : "") || under(cd);
}

// The level table of brightness b (-256..255) and contrast c (-128..127).
void LevelTable(int32_t brightness, int32_t contrast, uint8_t table[256]) {
  // Brightness counts double: 10 adds 20 to each level.
  const int32_t b = std::clamp(brightness * 2, -256, 255);
  const int32_t c = std::clamp(contrast, -128, 127);
  for (int32_t v = 0; v < 256; ++v) {
    // Negative contrast squeezes the levels around the middle: c = -64 gives v * 128 / 256 + 64,
    // so 0 becomes 64 and 255 becomes 191. Positive contrast spreads them: c = 64 gives (v - 64) *
    // 2, so 64 becomes 0, and 192 becomes 256, which the clamp brings to 255. With c = 0 each
    // level stays as it is. The clamp on c keeps 128 - c at 1 or more, so the division is defined.
    int32_t out = c < 0 ? v * (c + 128) * 2 / 256 - c : (v - c) * 256 / ((128 - c) * 2);
    table[v] = static_cast<uint8_t>(std::clamp(out + b, 0, 255));
  }
}

// Keeps the unadjusted pixels of each picture so that every change starts
// from them (by Qelpict handle).
struct Unadjusted {
  int16_t handle;
  std::vector<uint8_t> bytes;
};
// The entries are found by picture handle alone. Whoever deletes a handle or changes its pixels
// has to call ForgetOriginal, or the next adjustment would start from stale bytes.
std::vector<Unadjusted>& Originals() {
  static std::vector<Unadjusted> originals;
  return originals;
}

// Rebuilds the shown levels from the saved unadjusted bytes, using the brightness and contrast now
// in the state. Going from 0 to 50 and back to 0 therefore restores the picture exactly, with no
// rounding loss piling up. A null header or fewer than 8 bits per pixel leaves the picture as it
// is.
void ApplyBrightnessContrast(uint8_t* s) {
  BITMAPINFOHEADER* h = IMG_bitmap_info(Handle(s));
  if (h == nullptr || h->biBitCount < 8) return;
  uint8_t table[256];
  LevelTable(Get16(s, kBrightness), Get16(s, kContrast), table);
  // A biClrUsed of 0 means the full table for the depth, 256 entries at 8 bits, and no table above
  // that.
  size_t colors = h->biClrUsed != 0 ? h->biClrUsed : (h->biBitCount <= 8 ? size_t{1} << h->biBitCount : 0);
  uint8_t* pixels = reinterpret_cast<uint8_t*>(h) + h->biSize + colors * 4;
  // At 8 bits the pixels are indexes into the colour table, so the table is adjusted and the
  // pixels stay.
  uint8_t* target = h->biBitCount == 8 ? reinterpret_cast<uint8_t*>(h) + h->biSize : pixels;
  // Rows of a bitmap are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, rounded up to 128,
  // which makes 16 bytes.
  const size_t stride = ((size_t(h->biWidth) * h->biBitCount + 31) / 32) * 4;
  // A negative height marks a bitmap stored from the top row down, so the row count is its
  // absolute value.
  const size_t bytes = h->biBitCount == 8 ? colors * 4 : stride * size_t(std::abs(h->biHeight));
  auto& originals = Originals();
  auto found = std::find_if(originals.begin(), originals.end(), [&](const Unadjusted& u) { return u.handle == Handle(s); });
  if (found == originals.end()) {
    // The first adjustment of a handle saves the bytes before they are changed; later ones find
    // this entry.
    originals.push_back({Handle(s), std::vector<uint8_t>(target, target + bytes)});
    found = originals.end() - 1;
  }
  // Saved bytes of another size belong to a different layout. Reading them by the indexes below
  // could run past their end.
  if (found->bytes.size() != bytes) return;
  if (h->biBitCount == 8) {
    // A table entry has four bytes. Three hold colour and the fourth is reserved, so it is left
    // alone.
    for (size_t i = 0; i < colors; ++i)
      for (int k = 0; k < 3; ++k) target[4 * i + k] = table[found->bytes[4 * i + k]];
    return;
  }
  // Only the bytes of real pixels are mapped, not the padding: 15 of the 16 in the example above.
  const size_t rowBytes = size_t(h->biWidth) * (h->biBitCount / 8);
  for (size_t y = 0; y < size_t(std::abs(h->biHeight)); ++y)
    for (size_t x = 0; x < rowBytes; ++x) target[y * stride + x] = table[found->bytes[y * stride + x]];
}

}  // namespace

void img::ForgetOriginal(int16_t handle) {
  // Drops the encoded bytes kept for the handle too, since they describe the same picture. Calling
  // this for a handle with nothing saved does no harm to the list.
  DropKeptBytes(handle);
  auto& o = Originals();
  o.erase(std::remove_if(o.begin(), o.end(), [&](const Unadjusted& u) { return u.handle == handle; }), o.end());
}

void img::ImageBox(uint32_t textId, uint32_t titleId) {
  QEmsg(ToolString(textId).c_str(), ToolString(titleId).c_str(), MB_TASKMODAL | MB_ICONEXCLAMATION);
}

Mouse& img::M() {
  // One record serves all image objects. Its hit and cell pointers lead into the state of one
  // picture, so code that replaces or frees a picture clears them.
  static Mouse mouse;
  return mouse;
}

namespace {

// Ends with the chosen percentage, or with 0 when cancelled. Since 0 means cancelled, the accepted
// range starts at 1.
INT_PTR CALLBACK PercentScaleDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      CentreOverFrame(dialog);
      char text[16];
      std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(lParam));
      SetDlgItemText(dialog, kPercentEdit, text);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        char text[129] = "";
        GetDlgItemText(dialog, kPercentEdit, text, sizeof text);
        // Reading stops at the first character that is no digit, so "150%" gives 150. Text without
        // a number gives 0, which shows the range message and leaves the dialog open.
        const long value = std::strtol(text, nullptr, 10);
        if (value >= 1 && value <= 999) {
          EndDialog(dialog, value);
        } else {
          QEmsg(ToolString(kMsgPercentRange).c_str(), ToolString(kStrCaption).c_str(), MB_ICONEXCLAMATION);
        }
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// After an atom that changed the picture: a placed object whose size is to
// be laid out again is re-rendered with its form; one only placed is
// repainted.
void Rerender(FormObject* o, uint8_t* s, uint16_t atom) {
  // An object not yet placed is skipped; its first rendering uses the new state anyway.
  if (!(Flags(s) & DISPLAY_IMAGE_CHANGED) || !QelformTestFlag(o, FORM_FLAG_RENDERED)) return;
  if (QelformTestFlag(o, FORM_FLAG_RELAYOUT)) {
    if (FormObject* top = QelformGetTopLevel(o)) top->requestWidth = top->requestHeight = 0;
    UpdateObject(o);
    // For these atoms the requested size serves this one layout and is cleared once it is done.
    // Zoom (42) is not among them, so the size it requests remains.
    if (atom == 1 || atom == 21 || atom == 30) o->requestWidth = o->requestHeight = 0;
    return;
  }
  if (o->hwnd != nullptr) InvalidateRect(o->hwnd, nullptr, FALSE);
  UpdateObject(o);
}

// A maximised top-level window is restored before the picture's size
// changes.
void RestoreTopLevel(FormObject* o) {
  FormObject* top = QelformGetTopLevel(o);
  if (top != nullptr && top->hwnd != nullptr && IsZoomed(top->hwnd)) ShowWindow(top->hwnd, SW_RESTORE);
}

uint32_t LoadFromAtom(AtomCall& c, uint8_t* s, const std::string& path) {
  // The test comes before the state is touched, so a refused path leaves the shown picture and its
  // stored path as they were.
  if (!PathAllowed(path)) {
    c.Error();
    return 0;
  }
  // LoadImageFile gets no path argument and works from the state, so the path has to be written
  // first.
  std::snprintf(reinterpret_cast<char*>(s + DISPLAY_IMAGE_PATH), DISPLAY_IMAGE_PATH_SIZE, "%s", path.c_str());
  TurnWaitOn();
  // The old picture goes before the new one is read. If the load fails, the object is left without
  // a picture.
  if (Handle(s) >= 0) FreePicture(c.object, s);
  const uint32_t loaded = LoadImageFile(c.object, s);
  TurnWaitOff();
  if (loaded) SetFlags(s, DISPLAY_IMAGE_CHANGED, true);
  c.Answer(loaded);
  return loaded;
}

// The decoded picture (a core memory block, freed here) replaces the shown
// one; 0 with box 25032 when no handle can be made.
uint32_t TakePicture(uint8_t* s, BITMAPINFOHEADER* dib) {
  // The old handle's saved bytes are forgotten before the new handle is made. Otherwise a reused
  // handle number would pick up the old picture's pixels.
  if (Handle(s) >= 0) {
    ForgetOriginal(Handle(s));
    IMG_delete_bitmap(Handle(s));
  }
  M().hit = nullptr;
  M().cell = nullptr;
  const int16_t handle = IMG_create_handle(dib);
  // The block is freed whether or not a handle was made, so the caller must not use dib
  // afterwards.
  Mem_Free2(dib);
  // A negative handle is stored as well. Every test for Handle(s) >= 0 then reads the object as
  // having no picture, which is right because the old one is already deleted.
  SetPicture(s, handle);
  if (handle < 0) {
    ImageBox(kMsgImageError, kStrImageErrorTitle);
    return 0;
  }
  return 1;
}

}  // namespace

// Answers the host's query atom (12); the selector is mostly the number of the atom that sets the
// value. Options come back as their bit in place, so 38 answers 0x8000 rather than 1. Unknown
// selectors answer 0.
uint32_t ImageQuery(const uint8_t* s, uint32_t selector) {
  const uint32_t f = Flags(s);
  // The current cell is the one atom 22 selected last. Without one the cell selectors answer 0.
  auto cell16 = [](uint32_t at) -> uint32_t { return M().cell != nullptr ? FormBlockGet16(M().cell, at) : 0; };
  auto cell32 = [](uint32_t at) -> uint32_t { return M().cell != nullptr ? FormBlockGet32(M().cell, at) : 0; };
  switch (selector) {
    // The cast to 16 bits keeps the upper half of the answer clear. Selectors 5 to 7 widen a
    // signed value instead, so a brightness of -1 is answered as 0xFFFFFFFF.
    case 1: return static_cast<uint16_t>(Get16(s, kRotation));
    case 5: return static_cast<uint32_t>(Get16(s, kSharpen));
    case 6: return static_cast<uint32_t>(Get16(s, kBrightness));
    case 7: return static_cast<uint32_t>(Get16(s, kContrast));
    case 8: return static_cast<uint16_t>(Get16(s, DISPLAY_IMAGE_FORMAT));
    case 9: return f & 0x10;
    case 10: return f & 0x20;
    case 11: return f & 0x100;
    case 19: return static_cast<uint16_t>(Get16(s, DISPLAY_IMAGE_FORMAT2));
    case 20: return static_cast<uint16_t>(Get16(s, kWord284));
    case 22: return cell16(10) | cell16(14) << 16;
    case 23: return cell32(6);
    // Two values share one answer: 4 columns and 3 rows give 0x00030004.
    case 25: return (Get32(s, kColumns) & 0xFFFF) | Get32(s, kRows) << 16;
    case 26: return f & 0x40;
    case 27: return f & 0x400;
    case 29: return f & 0x800;
    case 28: return Get32(s, kValue304);
    case 30: return f & 0x1;
    case 32: return cell16(0);
    case 33: return cell16(18) | cell16(22) << 16;
    case 34: return cell16(26) | cell16(30) << 16;
    case 35: return cell16(2);
    case 37: return Get32(s, kValue348);
    case 38: return f & 0x8000;
    case 39: return f & DISPLAY_IMAGE_TAKES_DROPS;
    case 43: return f & 0x400000;
    // Rounded, not cut off: 29 percent is stored as 0.29, and 0.29 * 100 comes out just below 29
    // in a double, so cutting would answer 28.
    case 42: return static_cast<uint32_t>(std::lround(DisplayImageZoom(s) * 100));
    default: return 0;
  }
}

// Reads and decodes first and replaces the shown picture last, so a file that cannot be read or
// decoded leaves the current picture in place. A null state means the object's own. Answers 1 when
// the new picture is in.
uint32_t LoadImageFile(FormObject* object, uint8_t* state) {
  uint8_t* s = state != nullptr ? state : StateOf(object);
  if (s == nullptr) return 0;
  PathWritten(object);
  std::vector<uint8_t> bytes;
  if (!ReadStateFile(s, &bytes)) return 0;
  const uint16_t format = static_cast<uint16_t>(Get16(s, DISPLAY_IMAGE_FORMAT));
  // The image format doubles as the number of the tool that decodes it. The picture comes back as
  // a memory block that TakePicture frees.
  auto* dib = reinterpret_cast<BITMAPINFOHEADER*>(ToolProcCall(
      format, (Flags(s) & kAltCodec) ? kCmdDecodeAlt : kCmdDecode, QelWordOf(bytes.data()), QelWord(bytes.size())));
  if (dib == nullptr) {
    // The codec answers with the address of a text pointer, so both levels are tested before the
    // text is shown.
    const auto* error = reinterpret_cast<const char* const*>(ToolProcCall(format, kCmdErrorText, 0, 0));
    if (error != nullptr && *error != nullptr)
      QEmsg(*error, ToolString(kStrImageOpenTitle).c_str(), MB_TASKMODAL | MB_ICONEXCLAMATION);
    return 0;
  }
  // Bytes still collected for the paint go: decoded later, they would
  // replace the file's picture.
  FreePendingBytes(s);
  if (!TakePicture(s, dib)) return 0;
  // Has to follow TakePicture, because the bytes are kept for the new handle and TakePicture drops
  // those of the old one.
  KeepFileBytes(object, s, &bytes);
  return 1;
}

// Takes over the data block on each path, failures included: the caller must not free or use it
// after the call.
uint32_t LoadJpegData(FormObject* object, const void* data, uint32_t length) {
  // The data block passes to the picture: kept as its encoded bytes when
  // its state asks to keep them, and freed here.
  void* block = const_cast<void*>(data);
  // The object is checked before its state is looked up, so a pointer that fails the check ends in
  // the same way as an object without a state.
  uint8_t* s = QelformCheck(QelWordOf(object)) != nullptr ? StateOf(object) : nullptr;
  if (s == nullptr || block == nullptr || length == 0) {
    Mem_Free2(block);
    return 0;
  }
  auto* dib = reinterpret_cast<BITMAPINFOHEADER*>(ToolProcCall(IMAGE_TYPE_JPEG, kCmdDecode, QelWordOf(block), length));
  if (dib == nullptr) {
    Mem_Free2(block);
    ImageBox(kMsgImageError, kStrImageErrorTitle);
    return 0;
  }
  // The length goes at 300 only once bytes still collected there are gone:
  // a paint would read them with this length.
  FreePendingBytes(s);
  Set32(s, kPendingLength, length);
  Set16(s, DISPLAY_IMAGE_FORMAT, IMAGE_TYPE_JPEG);
  Set16(s, DISPLAY_IMAGE_FORMAT2, IMAGE_TYPE_JPEG);
  const bool taken = TakePicture(s, dib) != 0;
  // The encoded bytes are kept only if the picture was accepted, and before the block is freed.
  if (taken) KeepDecodedBytes(object, s, static_cast<const uint8_t*>(block), length);
  Mem_Free2(block);
  if (!taken) return 0;
  SetFlags(s, DISPLAY_IMAGE_CHANGED, true);
  return 1;
}

// Carries out one image atom on the current object. Atoms that leave the switch by break go
// through Rerender, which repaints or lays out again if the state is marked changed; those that
// return from within the switch skip it.
QelWord ImageAtomHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  const AtomScope scope(nargs, args);
  AtomCall c = ReadAtomCall(msg, result, nargs, args);
  FormObject* o = c.object;
  if (o == nullptr) return FinishAtomCall(c);
  uint8_t* s = StateOf(o);
  if (s == nullptr) {
    // The first image atom for an object creates its state. If that or its set-up fails, the atom
    // is finished without effect.
    s = static_cast<uint8_t*>(QelformCreateAttr(o, FORM_ATTR_IMAGE_STATE, DISPLAY_IMAGE_STATE_SIZE));
    if (s == nullptr || QelviewutilInitImage(s) == 0) return FinishAtomCall(c);
  }
  // Read once before the switch. Atoms that need a picture do nothing when there is none.
  const bool picture = Handle(s) >= 0;
  const uint32_t n = c.Number();
  // Atoms with two 16-bit values carry them in one number: 0x00040003 splits into high 4 and low
  // 3. With fewer than 4 bytes of data both are 0.
  const uint32_t high = c.length >= 4 ? c.NumberAt(0) >> 16 : 0, low = c.length >= 4 ? c.Number() & 0xFFFF : 0;
  auto option = [&](uint32_t bit) { SetFlags(s, bit, c.Bool()); };
  uint32_t pendingLength = 0;
  switch (c.atom) {
    case 0:
      LoadFromAtom(c, s, c.HostText());
      return FinishAtomCall(c);
    case 40: {
      char cd[MAX_PATH] = "";
      QelGetProfileString("QELMAIN", "CdPath", "", cd, sizeof cd);
      std::string base = cd;
      if (base.empty()) break;
      // One closing backslash is removed so that the join below has exactly one: "D:\" and
      // "art\a.bmp" become "D:\art\a.bmp". The joined path still goes through PathAllowed.
      if (base.back() == '\\') base.pop_back();
      LoadFromAtom(c, s, base + "\\" + c.HostText());
      return FinishAtomCall(c);
    }
    case 1:
      if (!picture) break;
      RestoreTopLevel(o);
      {
        const int32_t old = Get16(s, kRotation);
        // The atom names the final angle, not a step, so only the difference is turned. From 90 to
        // 180 it is -90, made 270, a quarter turn; from 270 to 90 it is 180, which keeps width and
        // height.
        int32_t delta = old - static_cast<int32_t>(n);
        if (delta < 0) delta += 360;
        // The object asks for the size its picture is shown in, turned: a
        // quarter turn swaps width and height. A half turn (or none) keeps
        // them: the picture keeps its shape then, and swapping would give
        // its window the other shape (a wide picture in a tall window).
        RECT shown{};
        QelviewutilInvalidateImage(o->hwnd, &shown);
        const int32_t width = shown.right - shown.left, height = shown.bottom - shown.top;
        const bool quarter = delta % 180 != 0;
        o->requestWidth = quarter ? height : width;
        o->requestHeight = quarter ? width : height;
        QelformSetFlag(o, FORM_FLAG_RELAYOUT);
        if (delta != 0) IMG_rotate_bitmap(Handle(s), delta);
        SetFlags(s, 0xC, true);
        Set16(s, kRotation, static_cast<int32_t>(n));
        // The saved pixels have the old orientation, and the next brightness change would bring
        // them back.
        ForgetOriginal(Handle(s));
        FormObject* form = QelformGetTopLevel(o);
        if (form != nullptr && form->kind == FORM_KIND_FORM) LayoutForm(form);
      }
      break;
    case 2:
    case 3:
    case 4:
      if (!picture) break;
      if (c.atom == 2) IMG_flip_bitmapx(Handle(s));
      if (c.atom == 3) IMG_flip_bitmapy(Handle(s));
      if (c.atom == 4) IMG_invert_bitmap(Handle(s));
      // Same reason as for a rotation: these change the pixels that a later adjustment has to
      // start from.
      ForgetOriginal(Handle(s));
      SetFlags(s, 0xC, true);
      break;
    case 5:
      if (!picture) break;
      Set16(s, kSharpen, static_cast<int32_t>(n));
      IMG_sharpen_bitmap(Handle(s), static_cast<int32_t>(n));
      ForgetOriginal(Handle(s));
      SetFlags(s, 0xC, true);
      break;
    case 6:
    case 7:
      if (!picture) break;
      // The number arrives unsigned and is read as signed, so 0xFFFFFFFF means -1. The clamp keeps
      // it in the range the level table accepts.
      Set16(s, c.atom == 6 ? kBrightness : kContrast, std::clamp(static_cast<int32_t>(n), -128, 127));
      // The adjusted picture is no longer the encoded bytes it kept.
      DropKeptBytes(Handle(s));
      // Only the encoded bytes were dropped above, not the unadjusted pixels as ForgetOriginal
      // would do, because this call needs them as its starting point.
      ApplyBrightnessContrast(s);
      SetFlags(s, 0xC, true);
      break;
    case 8: {
      // Both format fields start out equal; atom 19 can change the second one afterwards.
      Set16(s, DISPLAY_IMAGE_FORMAT, static_cast<int32_t>(n));
      Set16(s, DISPLAY_IMAGE_FORMAT2, static_cast<int32_t>(n));
      // The encoded bytes are kept when the format's codec answers the save check with nonzero, or
      // when the object carries attribute 502.
      const bool keep = ToolProcCall(static_cast<uint16_t>(n), TOOLPROC_IMG_SAVE_CHECK, 0, 0) != 0 ||
                        QelformGetAttr(o, 502, nullptr) != nullptr;
      SetFlags(s, DISPLAY_IMAGE_KEEP_BYTES, keep);
      uint32_t r = 0;
      if (ToolSendMsg(TOOL_CLASS_MSG, SVC_LOADSTUB, kLoadstubQuery, &r, 2, QelWord{c.sid}, QelWord{n}) != 0)
        *c.result = ATOM_RC_HOLD_ONLINE;
      break;
    }
    case 9: option(0x10); break;
    case 10: option(0x20); break;
    case 11: option(0x100); break;
    case 26: option(0x40); break;
    case 27: option(0x400); break;
    case 29: option(0x800); break;
    case 38: option(0x8000); break;
    case 39: option(DISPLAY_IMAGE_TAKES_DROPS); break;
    case 43: option(0x400000); break;
    case 12:
      c.Answer(ImageQuery(s, c.Byte(1)));
      return FinishAtomCall(c);
    case 15:
      // A picture already marked grey is not converted again. Reloading the file (atom 16) clears
      // the mark, since the colours are back then.
      if (!picture || (Flags(s) & kGrey)) break;
      IMG_color_gray(Handle(s));
      ForgetOriginal(Handle(s));
      SetFlags(s, 0x400C, true);
      break;
    case 16:
      if (!picture) break;
      TurnWaitOn();
      {
        const uint32_t loaded = LoadImageFile(o, s);
        TurnWaitOff();
        if (loaded) {
          o->requestWidth = o->requestHeight = 0;
          SetFlags(s, 0x14, true);
          SetFlags(s, kGrey, false);
          QelformSetFlag(o, FORM_FLAG_RELAYOUT);
          // The reloaded pixels are unadjusted, so the settings go back to 0 to match them. A
          // failed reload leaves both the picture and its settings alone.
          Set16(s, kBrightness, 0);
          Set16(s, kContrast, 0);
        }
        c.Answer(loaded);
      }
      break;
    case 19: Set16(s, DISPLAY_IMAGE_FORMAT2, static_cast<int32_t>(n)); break;
    case 20: Set16(s, kWord284, static_cast<int32_t>(n)); break;
    case 25:
      Set32(s, kColumns, high);
      Set32(s, kRows, low);
      break;
    case 28: Set32(s, kValue304, n); break;
    case 30: {
      const bool fit = c.Bool();
      if (fit && o->hwnd != nullptr && QelformTestFlag(o, FORM_FLAG_HSCROLL) && QelformTestFlag(o, FORM_FLAG_VSCROLL)) {
        // A range whose two ends are equal hides a standard scroll bar. A picture fitted to its
        // window has nothing to scroll.
        SetScrollRange(o->hwnd, SB_HORZ, 0, 0, TRUE);
        SetScrollRange(o->hwnd, SB_VERT, 0, 0, TRUE);
      }
      SetFlags(s, kFit, fit);
      HWND parent = o->hwnd != nullptr ? GetParent(o->hwnd) : nullptr;
      if (parent != nullptr) {
        // When the picture is fitted, or the parent is maximised, the window keeps its size and is
        // only erased and repainted. Otherwise the object is laid out again at the picture's size.
        if (fit || IsZoomed(parent)) {
          SetFlags(s, kEraseOnce, true);
          InvalidateRect(o->hwnd, nullptr, TRUE);
        } else {
          // Without a picture the object keeps the size it asks for.
          const FormExtent size = QelformaidGetImageSize(o, 0, 0);
          if (size.width > 0) {
            o->requestWidth = size.width;
            o->requestHeight = size.height;
          }
          QelformSetFlag(o, FORM_FLAG_RELAYOUT);
        }
      }
      SetFlags(s, 0xC, true);
      break;
    }
    case 21:
      if (picture) CropImage(o, s);
      break;
    case 22:
      // Later cell atoms and queries act on the record found here. If the call yields null, they
      // have nothing to act on and change nothing.
      M().cell = QelviewutilImageRotate(s, high, low);
      break;
    case 24: QelviewutilImageSetValue(s, n); break;
    case 41:
      if (DB_Exists(n) == 0) {
        // The record is not here yet: the stream waits for it.
        c.Hold();
        c.Answer(n);
        return FinishAtomCall(c);
      }
      if (picture) FreePicture(o, s);
      // The old bytes have to be freed before the pointer is overwritten below, or nothing would
      // refer to them any more.
      FreePendingBytes(s);
      PendingBytes(s) = QelviewutilImageZoom(n, &pendingLength);
      // The length is stored together with the new pointer, because the paint uses the two as a
      // pair.
      Set32(s, kPendingLength, pendingLength);
      // Whole encoded bytes: decoded by the next paint.
      if (PendingBytes(s) != nullptr) SetFlags(s, uint32_t{DISPLAY_IMAGE_CHANGED} | kPendingWhole, true);
      break;
    case 31:
      Set32(s, kPaletteValue, n);
      SetFlags(s, DISPLAY_IMAGE_CHANGED, true);
      break;
    case 37: Set32(s, kValue348, n); break;
    // The cell atoms change the current cell record; without one they do
    // nothing.
    case 23: if (M().cell != nullptr) FormBlockSet32(M().cell, 6, n); break;
    case 32: if (M().cell != nullptr) FormBlockSet16(M().cell, 0, static_cast<uint16_t>(n)); break;
    case 35: if (M().cell != nullptr) FormBlockSet16(M().cell, 2, static_cast<uint16_t>(n)); break;
    case 33:
    case 34:
    case 36:
      if (M().cell != nullptr) {
        const uint32_t at = c.atom == 33 ? 18 : c.atom == 34 ? 34 : 26;
        FormBlockSet32(M().cell, at, high);
        FormBlockSet32(M().cell, at + 4, low);
      }
      break;
    case 42: {
      if (o->hwnd == nullptr) break;
      uint32_t percent = n;
      // A percentage of 0 asks the user, with the current zoom filled in. The dialog also answers
      // 0 when cancelled, and then nothing changes.
      if (percent == 0) {
        FormObject* top = QelformGetTopLevel(o);
        HWND owner = top != nullptr && top->hwnd != nullptr ? top->hwnd : GetGlobalEnv()->hwndFrame;
        percent = static_cast<uint32_t>(DialogBoxParam(D().module, MAKEINTRESOURCE(kPercentDialog), owner,
                                                       PercentScaleDialogProc,
                                                       static_cast<LPARAM>(std::lround(DisplayImageZoom(s) * 100))));
        if (percent == 0) break;
      }
      SetZoom(s, percent * 0.01);
      RestoreTopLevel(o);
      // Measured after SetZoom, so the size already reflects the new zoom. A width of 0 leaves the
      // requested size as it was.
      const FormExtent size = QelformaidGetImageSize(o, 0, 0);
      if (size.width > 0) {
        o->requestWidth = size.width + 2;
        o->requestHeight = size.height + 2;
      }
      QelformSetFlag(o, FORM_FLAG_RELAYOUT);
      SetFlags(s, DISPLAY_IMAGE_CHANGED, true);
      break;
    }
    default:
      break;
  }
  Rerender(o, s, c.atom);
  return FinishAtomCall(c);
}

// Serves requests from other tools for an object's image. The result becomes 1 once the object and
// its state are found; otherwise it is left untouched and the answer is 0. Some arguments are
// pointers that the caller must keep valid during the call, and results are written through them.
QelWord ImageServiceHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  FormObject* o = nargs > 0 ? QelformCheck(args[0]) : nullptr;
  uint8_t* s = o != nullptr ? StateOf(o) : nullptr;
  if (s == nullptr) return 0;
  if (result != nullptr) *result = 1;
  // Missing arguments read as 0, which becomes a null pointer where one is expected; the two
  // rectangle functions test for that.
  auto arg = [&](uint32_t i) -> QelWord { return i < nargs ? args[i] : 0; };
  const auto a = static_cast<uint32_t>(arg(1)), b = static_cast<uint32_t>(arg(2));
  switch (msg) {
    case 0: Set32(s, kValue348, a); return 0;
    case 1: return QelWordOf(QelviewutilImageRotate(s, a, b));
    case 2: QelviewutilImageSetValue(s, static_cast<uint16_t>(a)); return 0;
    case 3:
      // The highlight is shared by all images, while the crop frame flag belongs to this one, so
      // both are set.
      M().highlight = a != 0;
      SetFlags(s, kCropFrame, a != 0);
      return 0;
    case 4:
      QelviewutilDragImage(o->hwnd, s, reinterpret_cast<uint8_t*>(arg(1)), static_cast<int32_t>(b),
                           static_cast<int32_t>(arg(3)));
      return 0;
    case 5: return QelWordOf(QelviewutilImageHitTest(o->hwnd, s, static_cast<int32_t>(a), static_cast<int32_t>(b)));
    case 6:
    case 7: {
      SIZE size{};
      RECT view{};
      QelviewutilGetImageRect(o->hwnd, s, &size, &view);
      auto* record = reinterpret_cast<const uint8_t*>(arg(1));
      auto* out = reinterpret_cast<POINT*>(arg(2));
      if (msg == 6) QelviewutilImageOffset(s, record, &view, &size, out);
      else QelviewutilImageMsg7(s, record, &view, &size, out);
      return 0;
    }
    case 8: ImageRectToCells(o, s, reinterpret_cast<const uint8_t*>(arg(1)), reinterpret_cast<RECT*>(arg(2))); return 0;
    case 9: ImageRectToWindow(o, s, reinterpret_cast<const uint8_t*>(arg(1)), reinterpret_cast<RECT*>(arg(2))); return 0;
    default: return 0;
  }
}

// Turns a rectangle in window coordinates into picture terms, in place. If the record's first
// number is not 0 the result is a rectangle fitted to the picture; otherwise it is a grid cell,
// with the column in left, the row in top, and 0 in the other two.
void img::ImageRectToCells(FormObject* o, const uint8_t* s, const uint8_t* record, RECT* rect) {
  if (record == nullptr || rect == nullptr) return;
  SIZE size{};
  RECT view{};
  QelviewutilGetImageRect(o->hwnd, s, &size, &view);
  // Moves the origin to the corner of the view, which the divisions below count from.
  OffsetRect(rect, -view.left, -view.top);
  const int32_t w = view.right - view.left, h = view.bottom - view.top;
  if (FormBlockGet32(record, 0) != 0) {
    QelviewutilFitRect(w, h, &size, rect);
    return;
  }
  // A grid that was never set has 0 columns and rows and is treated as one cell.
  const int32_t columns = std::max<int32_t>(static_cast<int32_t>(Get32(s, kColumns)), 1);
  const int32_t rows = std::max<int32_t>(static_cast<int32_t>(Get32(s, kRows)), 1);
  // A view narrower than the grid has cells under one pixel: each counts
  // as one pixel wide rather than dividing by zero.
  const int32_t cellWidth = std::max(w / columns, 1), cellHeight = std::max(h / rows, 1);
  // The centre of the rectangle decides the cell, counted from 1. With 4 columns and 2 rows in a
  // view of 200 by 100, cells are 50 by 50, and a centre at (120, 60) gives column 3, row 2.
  const int32_t x = (rect->left + rect->right) / 2, y = (rect->top + rect->bottom) / 2;
  *rect = RECT{x / cellWidth + 1, y / cellHeight + 1, 0, 0};
}

void img::ImageRectToWindow(FormObject* o, const uint8_t* s, const uint8_t* record, RECT* rect) {
  if (record == nullptr || rect == nullptr) return;
  SIZE size{};
  RECT view{};
  POINT origin{};
  QelviewutilGetImageRect(o->hwnd, s, &size, &view);
  QelviewutilImageOffset(s, record, &view, &size, &origin);
  // The record's offset comes off before the fit, since QelviewutilFitRect works from the size of
  // the view and not from its place in the window.
  OffsetRect(rect, -origin.x, -origin.y);
  QelviewutilFitRect(view.right - view.left, view.bottom - view.top, &size, rect);
  // The record's own position at 34 and 38 is subtracted last, after the fit, so it is not scaled
  // with the rectangle.
  OffsetRect(rect, -static_cast<int32_t>(FormBlockGet32(record, 34)), -static_cast<int32_t>(FormBlockGet32(record, 38)));
}

// Makes the table function, which is local to this source, available to callers elsewhere.
// Out-of-range arguments are clamped there, and the caller supplies all 256 bytes.
void ImageLevelTable(int32_t brightness, int32_t contrast, uint8_t table[256]) {
  LevelTable(brightness, contrast, table);
}

}  // namespace display
