// The window of an image object: its messages, painting the picture at its
// zoom through a scaled mapping (scrolled, placed, fitted), decoding bytes
// collected for it at the paint, and its picture rendered to the clipboard
// on request.
#include <algorithm>
#include <cmath>
#include <vector>

#include "image_internal.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/packed_dib.h"
#include "qel/tool_proc.h"
#include "qel/wait_state.h"
#include "qelform.h"
#include "qelform_render.h"
#include "qelformaid_image.h"
#include "qelformmake.h"
#include "qelmove.h"
#include "qelpict.h"
#include "qelviewutil.h"
#include "qelviewutil_image.h"
#include "win/memory.h"

namespace display {

using namespace img;

namespace {

enum : uint32_t { kFileEventNoHandle = 18, kEditCommandForm = 57, kEditCommandRid = 1000 };
// The state's palette mapping (u16; 0 when none is made yet).
enum : uint32_t { kPaletteMapping = 286 };

// The collected bytes of each state (few states collect at a time).
struct PendingBlock {
  const uint8_t* state;
  uint8_t* bytes;
};
// The picture handle each state was given here; the state owns that
// handle while it still holds it.
struct OwnedPicture {
  const uint8_t* state;
  int16_t handle;
};
struct StateTables {
  std::vector<PendingBlock> pending;
  std::vector<OwnedPicture> owned;
};
StateTables& Tables();
std::vector<PendingBlock>& Pending() { return Tables().pending; }
std::vector<PendingBlock>::iterator FindPending(const uint8_t* s) {
  return std::find_if(Pending().begin(), Pending().end(), [&](const PendingBlock& p) { return p.state == s; });
}
void DeleteOwnPalette(const uint8_t* s);
// An image state about to go (its object leaving the store, or the block
// deleted or made anew): its collected bytes go with it, also when no
// window ever painted them or the object never had a window; so does its
// picture when no window freed it. Only a handle given to this state is
// freed: a block that merely holds another state's number (copied, or a
// zero-filled block's 0) leaves that picture alone.
void ReleaseState(FormObject*, void* block) {
  auto* s = static_cast<uint8_t*>(block);
  auto found = FindPending(s);
  if (found != Pending().end()) {
    Mem_Free2(found->bytes);
    Pending().erase(found);
  }
  auto& owned = Tables().owned;
  auto picture = std::find_if(owned.begin(), owned.end(), [&](const OwnedPicture& p) { return p.state == s; });
  if (picture != owned.end()) {
    if (picture->handle >= 0 && Handle(s) == picture->handle) {
      ForgetOriginal(picture->handle);
      IMG_delete_bitmap(picture->handle);
      Set16(s, DISPLAY_IMAGE_HANDLE, IMG_NO_HANDLE);
    }
    owned.erase(picture);
  }
  DeleteOwnPalette(s);
  // Its palette mapping goes with it.
  if (const uint16_t mapping = static_cast<uint16_t>(Get16(s, kPaletteMapping)); mapping != 0) {
    QelviewutilFreePaletteMapping(mapping);
    Set16(s, kPaletteMapping, 0);
  }
}
// The store tells of image states about to go while the tables live.
struct StateReleaseHook {
  StateReleaseHook() { QelformAddAttrRelease(FORM_ATTR_IMAGE_STATE, ReleaseState); }
  ~StateReleaseHook() { QelformRemoveAttrRelease(FORM_ATTR_IMAGE_STATE, ReleaseState); }
  StateReleaseHook(const StateReleaseHook&) = delete;
  StateReleaseHook& operator=(const StateReleaseHook&) = delete;
};
StateTables& Tables() {
  static StateTables tables;
  // Made after the tables, so it goes first.
  static StateReleaseHook hook;
  return tables;
}

// The own palette of each state whose picture has one (made at a rebuild).
struct OwnPalette {
  const uint8_t* state;
  HPALETTE palette;
};
std::vector<OwnPalette>& OwnPalettes() {
  static std::vector<OwnPalette> palettes;
  return palettes;
}
// On a display of 16 colours every picture is drawn through one palette of
// the screen's first 16 system palette entries, made once and shared by all
// pictures: deleting one picture's own palette leaves it.
HPALETTE g_sixteenColours = nullptr;
HPALETTE SixteenColourPalette() {
  HPALETTE& palette = g_sixteenColours;
  if (palette != nullptr) return palette;
  struct {
    WORD version = 0x300, count = 16;
    PALETTEENTRY entries[16];
  } logical;
  HDC screen = GetDC(nullptr);
  const UINT read = GetSystemPaletteEntries(screen, 0, 16, logical.entries);
  ReleaseDC(nullptr, screen);
  if (read == 16) palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&logical));
  return palette;
}
void DeleteOwnPalette(const uint8_t* s) {
  auto& all = OwnPalettes();
  for (auto it = all.begin(); it != all.end(); ++it)
    if (it->state == s) {
      if (it->palette != g_sixteenColours) DeleteObject(it->palette);
      all.erase(it);
      return;
    }
}
// The palette a picture is drawn through: on a display of 16 colours the
// shared one of the screen's colours; else, for a picture of at most 8 bits,
// a palette of its own colours, except on an 8-bit screen, where every
// picture is drawn through the application's palette.
void MakeOwnPalette(const uint8_t* s, const BITMAPINFOHEADER* h) {
  DeleteOwnPalette(s);
  if (DisplaySharedGet32(D().shared, DISPLAY_SHARED_COLORS) == 16) {
    if (HPALETTE sixteen = SixteenColourPalette()) OwnPalettes().push_back({s, sixteen});
    return;
  }
  const GlobalEnv* env = GetGlobalEnv();
  if (h->biBitCount > 8 || (env != nullptr && env->colorBits == 8)) return;
  if (HPALETTE own = QelviewutilImageCopy(h)) OwnPalettes().push_back({s, own});
}

void PaintEmpty(HDC dc, const RECT& r) { FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW)); }

// The codec's error text, shown titled "Image Error".
void CodecErrorBox(uint16_t format) {
  const auto* error = reinterpret_cast<const char* const*>(ToolProcCall(format, kCmdErrorText, 0, 0));
  if (error != nullptr && *error != nullptr)
    QEmsg(*error, ToolString(kStrImageErrorTitle).c_str(), MB_TASKMODAL | MB_ICONEXCLAMATION);
}

// Decodes the whole collected bytes into the picture, which keeps them when
// its state asks to (for saving it unchanged). False when the paint ends
// here.
bool DecodePending(FormObject* o, uint8_t* s) {
  const uint16_t format = static_cast<uint16_t>(Get16(s, DISPLAY_IMAGE_FORMAT));
  const uint8_t* bytes = PendingBytes(s);
  const uint32_t length = Get32(s, kPendingLength);
  TurnWaitOn();
  if (ToolProcCall(format, kCmdColorCheck, 0, 0) != 0) SetFlags(s, kNoAutoColor, true);
  auto* dib = reinterpret_cast<BITMAPINFOHEADER*>(
      ToolProcCall(format, (Flags(s) & kAltCodec) ? kCmdDecodeAlt : kCmdDecode, QelWordOf(bytes), length));
  TurnWaitOff();
  // The collected bytes go once decoded, and also when they make no
  // picture, so that the next paint does not ask again (and show the error
  // again).
  if (dib == nullptr) {
    FreePendingBytes(s);
    CodecErrorBox(format);
    return false;
  }
  const int16_t handle = IMG_create_handle(dib);
  Mem_Free2(dib);
  if (handle < 0) {
    FreePendingBytes(s);
    ToolPostMsg(TOOL_CLASS_FILE, 8, kFileEventNoHandle, 1, QelWord{static_cast<uint16_t>(handle)});
    return false;
  }
  if (Handle(s) >= 0) {
    ForgetOriginal(Handle(s));
    IMG_delete_bitmap(Handle(s));
  }
  SetPicture(s, handle);
  KeepDecodedBytes(o, s, bytes, length);
  FreePendingBytes(s);
  if (ToolProcCall(format, kCmdColorCheck, 0, 0) != 0) SetFlags(s, kNoAutoColor, true);
  return true;
}

// The permanent crop: the picture becomes its crop rectangle's copy.
bool MakeCropPermanent(uint8_t* s) {
  const int16_t copy = IMG_copy_handle(Handle(s));
  if (copy < 0) {
    ToolPostMsg(TOOL_CLASS_FILE, 8, kFileEventNoHandle, 1, QelWord{static_cast<uint16_t>(copy)});
    return false;
  }
  ForgetOriginal(Handle(s));
  IMG_delete_bitmap(Handle(s));
  SetPicture(s, copy);
  SetCropRect(s, RECT{});
  Set32(s, kOffsetX, 0);
  Set32(s, kOffsetY, 0);
  SetFlags(s, kCropShown | kCropPermanent, false);
  return true;
}

// The picture's place in the window, without fit: the source range per
// direction (scrolled or whole) and the destination (logical units).
struct Placement {
  RECT source{};
  RECT dest{};
  bool scrollsX = false;
  bool scrollsY = false;
};

// Each scroll bar the object has spans the zoomed picture with the client
// as its page in a direction that scrolls; it has no range otherwise.
void SetScrollBars(HWND hwnd, FormObject* o, const Placement& p, SIZE zoomed, const RECT& client) {
  auto set = [&](int bar, bool scrolls, LONG size, LONG page) {
    SCROLLINFO want{sizeof want, SIF_RANGE | SIF_PAGE, 0, scrolls ? size - 1 : 0, scrolls ? UINT(page) : 0u, 0, 0};
    SCROLLINFO now{sizeof now, SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
    if (GetScrollInfo(hwnd, bar, &now) && now.nMin == want.nMin && now.nMax == want.nMax && now.nPage == want.nPage)
      return;
    SetScrollInfo(hwnd, bar, &want, TRUE);
  };
  if (QelformTestFlag(o, FORM_FLAG_HSCROLL)) set(SB_HORZ, p.scrollsX, zoomed.cx, client.right);
  if (QelformTestFlag(o, FORM_FLAG_VSCROLL)) set(SB_VERT, p.scrollsY, zoomed.cy, client.bottom);
}

Placement Place(HWND hwnd, HDC dc, FormObject* o, uint8_t* s, const RECT& client, POINT logical, int32_t width,
                int32_t height) {
  Placement p;
  const double zoom = DisplayImageZoom(s);
  if ((QelformTestFlag(o, FORM_FLAG_HSCROLL) || QelformTestFlag(o, FORM_FLAG_VSCROLL)) && !(Flags(s) & kFit)) {
    p.scrollsX = logical.x < width;
    p.scrollsY = logical.y < height;
    auto zoomed = [&](int32_t size) { return static_cast<LONG>(std::clamp(size * zoom, 1.0, double(1 << 26))); };
    SetScrollBars(hwnd, o, p, SIZE{zoomed(width), zoomed(height)}, client);
  }
  p.source = RECT{0, 0, width, height};
  if (p.scrollsX) {
    p.source.left = static_cast<LONG>(GetScrollPos(hwnd, SB_HORZ) / zoom);
    p.source.right = p.source.left + logical.x;
    if (p.source.right > width) OffsetRect(&p.source, width - p.source.right, 0);
  }
  if (p.scrollsY) {
    p.source.top = static_cast<LONG>(GetScrollPos(hwnd, SB_VERT) / zoom);
    p.source.bottom = p.source.top + logical.y;
    if (p.source.bottom > height) OffsetRect(&p.source, 0, height - p.source.bottom);
  }
  // A picture that scrolls both ways starts at the window's corner; else
  // it goes to its cell of the window (its object's position), kept in
  // window pixels for the utilities that find the picture in its window.
  POINT offset{};
  if (!(p.scrollsX && p.scrollsY)) {
    const RECT room{0, 0, logical.x, logical.y};
    QelviewutilDrawImage(o->cascadePos, &room, width, height, &offset);
  }
  POINT device = offset;
  LPtoDP(dc, &device, 1);
  Set32(s, kOffsetX, static_cast<uint32_t>(device.x));
  Set32(s, kOffsetY, static_cast<uint32_t>(device.y));
  p.dest.left = offset.x;
  p.dest.top = offset.y;
  p.dest.right = p.dest.left + (p.scrollsX ? p.source.right - p.source.left : width);
  p.dest.bottom = p.dest.top + (p.scrollsY ? p.source.bottom - p.source.top : height);
  return p;
}

// The colour around the picture: the object's own background colour when
// it has one, else the window colour.
HBRUSH Background(FormObject* o) {
  uint32_t size = 0;
  const auto* colors = static_cast<const uint8_t*>(QelformGetAttr(o, FORM_ATTR_COLORS, &size));
  const uint32_t color = colors != nullptr && size >= FORM_COLOR_SIZE ? FormBlockGet32(colors, FORM_COLOR_FILL) : 0;
  return color != 0 ? CreateSolidBrush(QelviewutilPaletteColor(color)) : nullptr;
}

// The bytes of a packed DIB: header, colour table (or the three masks of
// BI_BITFIELDS with a 40-byte header) and rows.
uint64_t DibBytes(const BITMAPINFOHEADER* h) {
  const uint64_t colors = h->biClrUsed != 0 ? h->biClrUsed : (h->biBitCount <= 8 ? 1u << h->biBitCount : 0);
  const uint64_t table = colors * 4 + (h->biCompression == BI_BITFIELDS && h->biSize == 40 ? 12 : 0);
  const uint64_t stride = ((uint64_t(h->biWidth) * h->biBitCount + 31) / 32) * 4;
  const uint64_t rows = h->biHeight < 0 ? -int64_t(h->biHeight) : h->biHeight;
  return h->biSize + table + stride * rows;
}

}  // namespace

uint8_t*& img::PendingBytes(const uint8_t* s) {
  auto found = FindPending(s);
  if (found != Pending().end()) return found->bytes;
  Pending().push_back({s, nullptr});
  return Pending().back().bytes;
}

void img::SetPicture(uint8_t* s, int16_t handle) {
  Set16(s, DISPLAY_IMAGE_HANDLE, handle);
  auto& owned = Tables().owned;
  auto found = std::find_if(owned.begin(), owned.end(), [&](const OwnedPicture& p) { return p.state == s; });
  if (found != owned.end())
    found->handle = handle;
  else
    owned.push_back({s, handle});
}

void img::FreePendingBytes(uint8_t* s) {
  SetFlags(s, kPendingWhole, false);
  auto found = FindPending(s);
  if (found == Pending().end()) return;
  Mem_Free2(found->bytes);
  Pending().erase(found);
  Set32(s, kPendingLength, 0);
}

void img::PaintImage(HWND hwnd, HDC dc) {
  FormObject* o = QelformFromWindow(hwnd);
  uint8_t* s = StateOf(o);
  RECT client{};
  GetClientRect(hwnd, &client);
  const bool pending = s != nullptr && FindPending(s) != Pending().end() && FindPending(s)->bytes != nullptr;
  if (s == nullptr || !((Flags(s) & DISPLAY_IMAGE_CHANGED) || Handle(s) >= 0 || pending)) {
    PaintEmpty(dc, client);
    return;
  }
  // The zoom: logical units are picture pixels, device units the zoomed
  // ones.
  const double zoom = DisplayImageZoom(s);
  const int oldMode = SetMapMode(dc, MM_ANISOTROPIC);
  SIZE oldWindow{}, oldViewport{};
  SetWindowExtEx(dc, client.right, client.bottom, &oldWindow);
  // The host may name any percentage: a zoomed size is kept within what
  // the coordinates hold.
  auto zoomed = [&](LONG size) { return static_cast<int>(std::clamp(size * zoom, 1.0, double(1 << 26))); };
  SetViewportExtEx(dc, zoomed(client.right), zoomed(client.bottom), &oldViewport);
  auto done = [&](bool drawn) {
    SetWindowExtEx(dc, oldWindow.cx, oldWindow.cy, nullptr);
    SetViewportExtEx(dc, oldViewport.cx, oldViewport.cy, nullptr);
    SetMapMode(dc, oldMode);
    SetFlags(s, kDrawn, drawn);
    if (!drawn) PaintEmpty(dc, client);
  };
  if (pending && (Flags(s) & kPendingWhole) && !DecodePending(o, s)) return done(false);
  POINT logical{client.right, client.bottom};
  DPtoLP(dc, &logical, 1);
  if (logical.x < 1 || logical.y < 1 || Handle(s) < 0) return done(false);
  const bool rebuild = (Flags(s) & DISPLAY_IMAGE_CHANGED) != 0;
  if (rebuild && (Flags(s) & kCropPermanent) && !MakeCropPermanent(s)) return done(false);
  SetFlags(s, DISPLAY_IMAGE_CHANGED, false);
  BITMAPINFOHEADER* h = IMG_bitmap_info(Handle(s));
  if (h == nullptr) return done(false);
  if (rebuild && Get32(s, kPaletteValue) != 0) {
    // The picture's colours are mapped to the named palette; the mapping
    // is made once and kept with the state.
    if (Get16(s, kPaletteMapping) == 0) Set16(s, kPaletteMapping, QelviewutilMapPalette(h, Get32(s, kPaletteValue)));
    if (const uint16_t mapping = static_cast<uint16_t>(Get16(s, kPaletteMapping)); mapping != 0) {
      QelviewutilApplyPalette(hwnd, mapping, h);
      // Its colours changed in place: the picture is no longer its file's
      // bytes, so saving or dragging it gives what is shown.
      ForgetOriginal(Handle(s));
    }
  }
  if (rebuild) MakeOwnPalette(s, h);
  const int32_t width = h->biWidth, height = std::abs(h->biHeight);
  const bool fit = (Flags(s) & kFit) != 0;
  Placement p = Place(hwnd, dc, o, s, client, logical, width, height);
  if (fit) {
    p.dest = RECT{0, 0, logical.x, logical.y};
    p.source = RECT{0, 0, width, height};
  }
  HPALETTE palette = OwnPaletteOf(s);
  if (palette == nullptr && GetGlobalEnv() != nullptr) palette = GetGlobalEnv()->hPalette;
  HPALETTE oldPalette = palette != nullptr ? SelectPalette(dc, palette, TRUE) : nullptr;
  if (oldPalette != nullptr) RealizePalette(dc);
  // On a 256-colour display the picture's colours are matched to the
  // palette unless its codec said its colours are the palette's own.
  if (DisplaySharedGet32(D().shared, DISPLAY_SHARED_COLORS) == 256) IMGLOW_autocolor((Flags(s) & kNoAutoColor) == 0);
  // What the picture does not cover shows the window colour.
  const int saved = SaveDC(dc);
  ExcludeClipRect(dc, p.dest.left, p.dest.top, p.dest.right, p.dest.bottom);
  RECT all{0, 0, logical.x + 1, logical.y + 1};
  HBRUSH own = Background(o);
  FillRect(dc, &all, own != nullptr ? own : GetSysColorBrush(COLOR_WINDOW));
  if (own != nullptr) DeleteObject(own);
  RestoreDC(dc, saved);
  uint32_t drawn = 0;
  const int32_t destWidth = p.dest.right - p.dest.left, destHeight = p.dest.bottom - p.dest.top;
  const int32_t sourceWidth = p.source.right - p.source.left, sourceHeight = p.source.bottom - p.source.top;
  if (fit) {
    drawn = StretchImageToDC(Handle(s), dc, 0, 0, logical.x, logical.y, 0, 0, width, height);
  } else if (p.dest.left == 0 && p.dest.top == 0 && !EqualRect(&p.dest, &p.source)) {
    // Only the part to be updated, 1:1 from the scrolled range.
    RECT update{};
    GetClipBox(dc, &update);
    IntersectRect(&update, &update, &p.dest);
    const int32_t sx = p.source.left + update.left, sy = p.source.top + update.top;
    const int32_t w = std::min({width, static_cast<int32_t>(update.right - update.left), width - sx});
    const int32_t ht = std::min({height, static_cast<int32_t>(update.bottom - update.top), height - sy});
    drawn = w > 0 && ht > 0 ? StretchImageToDC(Handle(s), dc, update.left, update.top, w, ht, sx, sy, w, ht) : 1;
  } else {
    const int32_t sx = p.dest.left == 0 ? p.source.left : 0, sy = p.dest.top == 0 ? p.source.top : 0;
    const int32_t sw = std::min(width, destWidth), sh = std::min(height, destHeight);
    drawn = StretchImageToDC(Handle(s), dc, p.dest.left, p.dest.top, p.scrollsX ? sourceWidth : destWidth,
                             p.scrollsY ? sourceHeight : destHeight, sx, sy, sw, sh);
  }
  if (oldPalette != nullptr) SelectPalette(dc, oldPalette, TRUE);
  done(drawn != 0);
  if (!drawn) return;
  if (Flags(s) & kCropFrame) QelformaidDrawCropFrame(dc, o, s);
  // Bands drawn over the picture are drawn again on top of it.
  if (Flags(s) & kCropShown) QelviewutilDrawCrop(hwnd, s, Get32(s, kMarkValue));
  if (M().highlight) QelviewutilDrawCrop(hwnd, s, Get32(s, kMarkValue));
}

int16_t img::PictureFromBytes(const uint8_t* data, uint32_t length, uint16_t format) {
  // A packed DIB (what picture drags hand out) is taken as it is.
  if (length >= sizeof(BITMAPINFOHEADER)) {
    const auto* h = QelviewutilGetImageInfo(data);
    if (h != nullptr && DibBytes(h) <= length) return IMG_create_handle(h);
  }
  auto* dib = reinterpret_cast<BITMAPINFOHEADER*>(ToolProcCall(format, kCmdDecode, QelWordOf(data), length));
  if (dib == nullptr) return IMG_NO_HANDLE;
  const int16_t handle = IMG_create_handle(dib);
  Mem_Free2(dib);
  return handle;
}

void* img::CopyPictureDib(int16_t handle, uint32_t* length) {
  const BITMAPINFOHEADER* h = IMG_bitmap_info(handle);
  if (h == nullptr) return nullptr;
  const auto bytes = static_cast<uint32_t>(DibBytes(h));
  void* copy = Mem_StdAlloc2(bytes, 0);
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, h, bytes);
  if (length != nullptr) *length = bytes;
  return copy;
}

namespace {

// The picture as clipboard data (global memory), 0 without one.
HANDLE ClipboardDib(HWND hwnd) {
  uint8_t* s = StateOf(QelformFromWindow(hwnd));
  uint32_t length = 0;
  void* dib = s != nullptr ? CopyPictureDib(Handle(s), &length) : nullptr;
  if (dib == nullptr) return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, length);
  if (block != nullptr) {
    std::memcpy(GlobalLock(block), dib, length);
    GlobalUnlock(block);
  }
  Mem_Free2(dib);
  return block;
}

}  // namespace

LRESULT CALLBACK ImageClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  FormObject* o = QelformFromWindow(hwnd);
  uint8_t* s = StateOf(o);
  switch (msg) {
    case WM_CREATE:
      InstallTrackingHandler(ImageDragTrack, hwnd, nullptr);
      InstallReceiveHandler(ImageDragReceive, hwnd, nullptr);
      break;
    case WM_DESTROY:
      if (s != nullptr) {
        ForgetOriginal(Handle(s));
        M().cell = M().hit = nullptr;
        QelviewutilFreeImage(s);
        FreePendingBytes(s);
        DeleteOwnPalette(s);
      }
      if (M().object == o) {
        M().object = nullptr;
        M().armed = false;
      }
      if (o != nullptr && o->hwnd == hwnd) QelformmakeDestroyObject(o);
      RemoveTrackingHandler(ImageDragTrack, hwnd);
      RemoveReceiveHandler(ImageDragReceive, hwnd);
      break;
    case WM_SETFOCUS:
      if (o != nullptr) {
        QelformSetFocusObject(o);
        QelformFireEvent(o, hwnd, 4, FORM_SLOT_IMAGE16, 0);
      }
      break;
    case WM_KILLFOCUS:
      if (o != nullptr) QelformFireEvent(o, hwnd, 5, FORM_SLOT_IMAGE16, 0);
      // The Edit command form's command 1000 is off without the picture.
      if (FormObject* commands = QelformFindByGid(kEditCommandForm, nullptr)) {
        if (FormObject* command = QelformFindByRid(kEditCommandRid, commands)) {
          QelformSetFlag(command, FORM_FLAG_DISABLED);
          QelformSetFlag(command, FORM_FLAG_CHANGED);
        }
        UpdateObject(commands);
      }
      break;
    case WM_PAINT: {
      InvalidateRect(hwnd, nullptr, FALSE);
      PAINTSTRUCT ps{};
      HDC dc = wParam != 0 ? reinterpret_cast<HDC>(wParam) : BeginPaint(hwnd, &ps);
      const GlobalEnv* env = GetGlobalEnv();
      HPALETTE old = env != nullptr && env->colorBits == 8 && env->hPalette != nullptr
                         ? SelectPalette(dc, env->hPalette, FALSE)
                         : nullptr;
      if (old != nullptr) RealizePalette(dc);
      if (wParam != 0 || !IsRectEmpty(&ps.rcPaint)) PaintImage(hwnd, dc);
      if (old != nullptr) SelectPalette(dc, old, FALSE);
      if (wParam == 0) EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      if (s != nullptr && (Flags(s) & kEraseOnce)) {
        SetFlags(s, kEraseOnce, false);
        break;
      }
      return 1;
    case WM_SYSCOLORCHANGE:
      if (s != nullptr) SetFlags(s, DISPLAY_IMAGE_CHANGED, true);
      break;
    case WM_ACTIVATEAPP:
      if (wParam != 0) InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case WM_PALETTECHANGED:
      if (reinterpret_cast<HWND>(wParam) != hwnd) InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_RENDERFORMAT:
      if (wParam == CF_DIB) {
        HANDLE data = ClipboardDib(hwnd);
        M().rendered = data != nullptr && SetClipboardData(CF_DIB, data) != nullptr;
        if (data == nullptr) EmptyClipboard();
      }
      return 0;
    case WM_RENDERALLFORMATS:
      if (!M().rendered && OpenClipboard(hwnd)) {
        EmptyClipboard();
        if (HANDLE data = ClipboardDib(hwnd)) SetClipboardData(CF_DIB, data);
        CloseClipboard();
      }
      return 0;
    case WM_DESTROYCLIPBOARD:
      M().rendered = false;
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      QelformaidImageCommand(hwnd, msg, HIWORD(wParam), LOWORD(wParam));
      break;
    case WM_SETCURSOR:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return ImageMouse(hwnd, msg, wParam, lParam);
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

HPALETTE img::OwnPaletteOf(const uint8_t* s) {
  for (const OwnPalette& p : OwnPalettes())
    if (p.state == s) return p.palette;
  return nullptr;
}

}  // namespace display
