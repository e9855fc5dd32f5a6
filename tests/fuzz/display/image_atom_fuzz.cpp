// Image atoms of any data on a picture made from the input: the first
// input bytes (a 16-bit big-endian length, then that many bytes) are taken
// as picture bytes (a packed DIB, or refused); the rest is a series of
// atoms (number, 8-bit length, data) on the image object, with a paint and
// the rectangle messages of the image service after each. The percent
// dialog (zoom 0) and file names (which need the disk) are left out.
// Nothing may crash, read outside its data or leak.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "display_internal.h"
#include "image_internal.h"
#include "menu_internal.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qelform.h"
#include "qelformmake.h"
#include "qelpict.h"
#include "qelviewutil.h"

namespace {

struct World {
  HWND hwnd = nullptr;
  HDC dc = nullptr;
  World() {
    WNDCLASS wc{};
    wc.lpfnWndProc = display::ImageClassProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = "FuzzImage";
    RegisterClass(&wc);
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    SelectObject(dc, CreateCompatibleBitmap(screen, 64, 48));
    ReleaseDC(nullptr, screen);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 2 || size > (1u << 16)) return 0;
  const size_t pictureLength = std::min<size_t>(size_t(data[0]) << 8 | data[1], size - 2);
  FormObject* o = QelformmakeCreate(FORM_KIND_PLAIN_BUTTON, 0);
  if (o == nullptr) return 0;
  o->type = FORM_TYPE_IMAGE19;
  auto* s = static_cast<uint8_t*>(QelformCreateAttr(o, FORM_ATTR_IMAGE_STATE, DISPLAY_IMAGE_STATE_SIZE));
  QelviewutilInitImage(s);
  // The picture bytes in a block of their own (aligned, as a drop gives).
  std::vector<uint32_t> picture((pictureLength + 3) / 4 + 1);
  std::memcpy(picture.data(), data + 2, pictureLength);
  const int16_t handle = display::img::PictureFromBytes(reinterpret_cast<const uint8_t*>(picture.data()),
                                                        static_cast<uint32_t>(pictureLength), 514);
  FormBlockSet16(s, DISPLAY_IMAGE_HANDLE, static_cast<uint16_t>(handle));
  HWND hwnd = CreateWindowEx(0, "FuzzImage", "", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, GetModuleHandle(nullptr),
                             nullptr);
  QelformSetWindowLong(hwnd, 0, QelWordOf(o));
  for (size_t at = 2 + pictureLength; at + 2 <= size;) {
    const uint16_t atom = data[at];
    const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    std::vector<uint8_t> bytes(data + at + 2, data + at + 2 + length);
    bytes.push_back(0);
    at += 2 + length;
    const bool zoomAsks = atom == 42 && (length == 0 || std::all_of(bytes.begin(), bytes.end() - 1, [](uint8_t b) { return b == 0; }));
    if (atom == 0 || atom == 40 || atom == 16 || zoomAsks) continue;
    const QelWord args[ATOM_MSG_ARG_COUNT] = {0, QelWordOf(bytes.data()), QelWord{length | uint32_t{atom} << 16}, 1,
                                              QelWordOf(o), 0, 0};
    uint32_t result = 0;
    display::ImageAtomHandler(atom, &result, ATOM_MSG_ARG_COUNT, args);
    SendMessage(hwnd, WM_PAINT, reinterpret_cast<WPARAM>(world.dc), 0);
    uint8_t record[44] = {static_cast<uint8_t>(atom & 1)};
    RECT r{static_cast<LONG>(length), static_cast<LONG>(atom), 40, 30};
    uint32_t answer = 0;
    ToolSendMsg(TOOL_CLASS_MSG, 22, 8, &answer, 3, QelWordOf(o), QelWordOf(record), QelWordOf(&r));
    ToolSendMsg(TOOL_CLASS_MSG, 22, 9, &answer, 3, QelWordOf(o), QelWordOf(record), QelWordOf(&r));
  }
  DestroyWindow(hwnd);
  QelformDestroy(o);
  return 0;
}
