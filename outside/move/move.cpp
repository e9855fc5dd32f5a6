// Qelmove: drags, their items and flavours, the handlers of windows, and
// the tracking loop.
#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <unordered_map>
#include <vector>

#include "qelmove.h"

// Keeps drags as lists of items, each with flavours whose bytes are either stored or promised, and
// runs the modal loop that carries a drag from window to window. A caller makes a drag, adds
// flavours to it and then tracks it; TrackDrag asks the tracking handlers under the cursor and, on
// a button release they accepted, hands the drag to that window's receive handler. Handlers read
// the flavours back, which may call the send procedure to fill a promise. The registry holds
// handlers by window and the live drags, against which drags passed in are checked.
struct QelDrag {
  struct Flavor {
    QelFlavor type;
    uint32_t flags;
    // False marks a promise whose bytes must come from the send procedure; an empty vector can't
    // show this, as zero bytes are valid data.
    bool hasData;
    std::vector<uint8_t> data;
  };
  struct Item {
    QelDragItem ref;
    RECT bounds;
    std::vector<Flavor> flavors;
  };
  std::vector<Item> items;
  QelDragSendProc sendProc = nullptr;
  void* sendReference = nullptr;
  uint32_t attributes = 0;
};

namespace {

// Flavour data above this is refused rather than copied.
constexpr int32_t kMaxData = 64 << 20;

struct TrackingEntry {
  QelDragTrackingHandler handler;
  HWND window;
  void* reference;
};
struct ReceiveEntry {
  QelDragReceiveHandler handler;
  HWND window;
  void* reference;
};

// Handlers are kept by window, in the order they were installed: a form of
// thousands of fields installs and removes a handler for each of them,
// which one list searched from its start made quadratic.
template <typename Entry>
using ByWindow = std::unordered_map<HWND, std::vector<Entry>>;

struct Registry {
  ByWindow<TrackingEntry> tracking;
  ByWindow<ReceiveEntry> receive;
  std::unordered_set<QelDrag*> drags;
};
Registry& R() {
  static Registry r;
  return r;
}

// Looks the pointer up by address without reading through it, so null and disposed references can
// be turned down before the drag is touched.
QelDrag* Live(QelDragRef drag) { return drag != nullptr && R().drags.count(drag) ? drag : nullptr; }

QelDrag::Item* FindItem(QelDrag* d, QelDragItem ref) {
  for (auto& i : d->items)
    if (i.ref == ref) return &i;
  return nullptr;
}

QelDrag::Flavor* FindFlavor(QelDrag::Item* item, QelFlavor type) {
  if (item == nullptr) return nullptr;
  for (auto& f : item->flavors)
    if (f.type == type) return &f;
  return nullptr;
}

// The flavour with its data, asking the send procedure for data not given.
int32_t FlavorWithData(QelDragRef drag, QelDragItem item, QelFlavor type, QelDrag::Flavor** out) {
  QelDrag* d = Live(drag);
  if (d == nullptr) return QELMOVE_NO_OBJECT;
  QelDrag::Flavor* f = FindFlavor(FindItem(d, item), type);
  if (f == nullptr) return QELMOVE_NO_OBJECT;
  // A promise is fetched once: the send procedure stores the bytes with SetDragItemFlavorData,
  // which sets hasData, so later reads skip the call.
  if (!f->hasData && d->sendProc != nullptr) {
    const int32_t rc = d->sendProc(type, d->sendReference, item, drag);
    if (rc != QELMOVE_OK) return rc;
    // The send procedure may have changed the drag's items.
    f = FindFlavor(FindItem(d, item), type);
    if (f == nullptr) return QELMOVE_NO_OBJECT;
  }
  if (!f->hasData) return QELMOVE_NO_DATA;
  *out = f;
  return QELMOVE_OK;
}

// The window under the point that has a tracking handler (the window itself
// or its nearest ancestor that has one), or 0.
const TrackingEntry* TrackerAt(POINT pt) {
  for (HWND w = WindowFromPoint(pt); w != nullptr; w = GetParent(w)) {
    auto it = R().tracking.find(w);
    // The first entry is the earliest installed handler still there; later ones for the same
    // window wait until it is removed.
    if (it != R().tracking.end() && !it->second.empty()) return &it->second.front();
  }
  return nullptr;
}

// Looks at the exact window, not at its ancestors as TrackerAt does: a window that accepts drags
// through a tracking handler needs a receive handler of its own.
const ReceiveEntry* ReceiverOf(HWND window) {
  auto it = R().receive.find(window);
  return it != R().receive.end() && !it->second.empty() ? &it->second.front() : nullptr;
}

// DefWindowProc releases the capture when it gets WM_CANCELMODE, and TrackDrag notices the lost
// capture after its next message.
LRESULT CALLBACK CaptureProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// A hidden window of our own holds the capture while a drag runs.
HWND MakeCaptureWindow() {
  static bool registered = false;
  if (!registered) {
    WNDCLASS wc{};
    wc.lpfnWndProc = CaptureProc;
    wc.lpszClassName = "_QEL_DragCapture";
    registered = RegisterClass(&wc) != 0;
    if (!registered) return nullptr;
  }
  return CreateWindowEx(0, "_QEL_DragCapture", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

// Where the drag stands: the window whose handler follows it and whether
// that handler accepted.
struct TrackState {
  QelDragRef drag;
  // Window of the tracking handler where the drag began, or null if there was none; set before the
  // first MoveTo because Attributes compares against it.
  HWND senderWindow = nullptr;
  HWND window = nullptr;
  QelDragTrackingHandler handler = nullptr;
  void* reference = nullptr;
  bool accepted = false;

  // The in-sender flag comes and goes with the current window, while the left-sender flag, once
  // set, is not cleared on coming back: after going from sender A to B and back to A, both are
  // set.
  void Attributes() {
    if (window == senderWindow) {
      drag->attributes |= QELMOVE_ATTR_IN_SENDER_WINDOW;
    } else {
      drag->attributes &= ~QELMOVE_ATTR_IN_SENDER_WINDOW;
      drag->attributes |= QELMOVE_ATTR_LEFT_SENDER;
    }
  }
  void Leave() {
    if (window != nullptr && handler != nullptr) handler(QELMOVE_TRACK_LEAVE, window, reference, drag);
    window = nullptr;
    handler = nullptr;
    accepted = false;
  }
  // Moving from window A to B sends leave to A, then enter and within to B, all in one call; a
  // move inside B sends within alone.
  void MoveTo(POINT pt) {
    const TrackingEntry* e = TrackerAt(pt);
    HWND target = e ? e->window : nullptr;
    // Windows are compared, not handlers, so a handler replaced for the current window takes
    // effect when the drag next enters it.
    if (target != window) {
      Leave();
      if (e == nullptr) return;
      window = e->window;
      handler = e->handler;
      reference = e->reference;
      Attributes();
      // A handler may remove itself while it is asked: the copy above stays.
      handler(QELMOVE_TRACK_ENTER, window, reference, drag);
    }
    if (window != nullptr) {
      Attributes();
      accepted = handler(QELMOVE_TRACK_WITHIN, window, reference, drag) == QELMOVE_OK;
    }
  }
};

}  // namespace

namespace {

// One entry per (handler, window); installing a pair again replaces its
// reference.
template <typename Entry, typename Handler>
int32_t Install(ByWindow<Entry>& entries, Handler handler, HWND window, void* reference) {
  if (handler == nullptr || window == nullptr) return QELMOVE_NO_OBJECT;
  std::vector<Entry>& own = entries[window];
  for (Entry& e : own)
    if (e.handler == handler) {
      // Replacing in place keeps the entry's position, and position matters because the first
      // entry of a window is the one used.
      e.reference = reference;
      return QELMOVE_OK;
    }
  own.push_back({handler, window, reference});
  return QELMOVE_OK;
}

template <typename Entry, typename Handler>
int32_t Remove(ByWindow<Entry>& entries, Handler handler, HWND window) {
  auto list = entries.find(window);
  if (list == entries.end()) return QELMOVE_NO_OBJECT;
  std::vector<Entry>& own = list->second;
  auto it = std::find_if(own.begin(), own.end(), [&](const Entry& e) { return e.handler == handler; });
  if (it == own.end()) return QELMOVE_NO_OBJECT;
  own.erase(it);
  if (own.empty()) entries.erase(list);
  return QELMOVE_OK;
}

}  // namespace

int32_t InstallTrackingHandler(QelDragTrackingHandler handler, HWND window, void* reference) {
  return Install(R().tracking, handler, window, reference);
}

int32_t RemoveTrackingHandler(QelDragTrackingHandler handler, HWND window) { return Remove(R().tracking, handler, window); }

int32_t InstallReceiveHandler(QelDragReceiveHandler handler, HWND window, void* reference) {
  return Install(R().receive, handler, window, reference);
}

int32_t RemoveReceiveHandler(QelDragReceiveHandler handler, HWND window) { return Remove(R().receive, handler, window); }

int32_t NewDrag(QelDragRef* drag) {
  if (drag == nullptr) return QELMOVE_NO_OBJECT;
  auto* d = new QelDrag;
  R().drags.insert(d);
  *drag = d;
  return QELMOVE_OK;
}

int32_t DisposeDrag(QelDragRef drag) {
  QelDrag* d = Live(drag);
  if (d == nullptr) return QELMOVE_NO_OBJECT;
  R().drags.erase(d);
  delete d;
  return QELMOVE_OK;
}

int32_t SetDragSendProc(QelDragRef drag, QelDragSendProc proc, void* reference) {
  QelDrag* d = Live(drag);
  if (d == nullptr) return QELMOVE_NO_OBJECT;
  d->sendProc = proc;
  d->sendReference = reference;
  return QELMOVE_OK;
}

// Adds a flavour and, on first use of an item number, the item. Null data with size 0 makes a
// promise, while non-null data with size 0 stores an empty flavour that counts as given. A flavour
// already on the item is refused, not replaced.
int32_t AddDragItemFlavor(QelDragRef drag, QelDragItem item, QelFlavor flavor, const void* data, int32_t size,
                          uint32_t flags) {
  QelDrag* d = Live(drag);
  if (d == nullptr || size < 0 || size > kMaxData || (data == nullptr && size != 0)) return QELMOVE_NO_OBJECT;
  QelDrag::Item* i = FindItem(d, item);
  if (i == nullptr) {
    d->items.push_back({item, {0, 0, 0, 0}, {}});
    i = &d->items.back();
  }
  if (FindFlavor(i, flavor) != nullptr) return QELMOVE_NO_OBJECT;
  QelDrag::Flavor f{flavor, flags, data != nullptr, {}};
  if (data != nullptr) f.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  i->flavors.push_back(std::move(f));
  return QELMOVE_OK;
}

int32_t SetDragItemFlavorData(QelDragRef drag, QelDragItem item, QelFlavor flavor, const void* data, int32_t size,
                              uint32_t offset) {
  QelDrag* d = Live(drag);
  if (d == nullptr || size < 0 || (data == nullptr && size != 0)) return QELMOVE_NO_OBJECT;
  QelDrag::Flavor* f = FindFlavor(FindItem(d, item), flavor);
  // Summed in 64 bits because an offset near the top of uint32_t would wrap and slip under the
  // limit.
  if (f == nullptr || int64_t(offset) + size > kMaxData) return QELMOVE_NO_OBJECT;
  if (offset == 0) f->data.clear();
  // Only grows, so rewriting a middle part at a nonzero offset keeps the tail. A gap is filled
  // with zeros: 4 bytes held, then 4 written at offset 8, give 12 with bytes 4 to 7 zero.
  if (f->data.size() < size_t(offset) + size_t(size)) f->data.resize(size_t(offset) + size_t(size));
  if (size > 0) std::memcpy(f->data.data() + offset, data, size_t(size));
  f->hasData = true;
  return QELMOVE_OK;
}

int32_t CountDragItems(QelDragRef drag, uint16_t* count) {
  QelDrag* d = Live(drag);
  if (d == nullptr || count == nullptr) return QELMOVE_NO_OBJECT;
  *count = static_cast<uint16_t>(std::min<size_t>(d->items.size(), 0xFFFF));
  return QELMOVE_OK;
}

int32_t GetDragItemReferenceNumber(QelDragRef drag, uint16_t index, QelDragItem* item) {
  QelDrag* d = Live(drag);
  // Indexes run from 1: with 3 items, 1 to 3 are accepted and 0 is refused.
  if (d == nullptr || item == nullptr || index == 0 || index > d->items.size()) return QELMOVE_NO_OBJECT;
  *item = d->items[index - 1u].ref;
  return QELMOVE_OK;
}

int32_t CountDragItemFlavors(QelDragRef drag, QelDragItem item, uint16_t* count) {
  QelDrag* d = Live(drag);
  QelDrag::Item* i = d ? FindItem(d, item) : nullptr;
  if (i == nullptr || count == nullptr) return QELMOVE_NO_OBJECT;
  *count = static_cast<uint16_t>(std::min<size_t>(i->flavors.size(), 0xFFFF));
  return QELMOVE_OK;
}

int32_t GetFlavorType(QelDragRef drag, QelDragItem item, uint16_t index, QelFlavor* flavor) {
  QelDrag* d = Live(drag);
  QelDrag::Item* i = d ? FindItem(d, item) : nullptr;
  if (i == nullptr || flavor == nullptr || index == 0 || index > i->flavors.size()) return QELMOVE_NO_OBJECT;
  *flavor = i->flavors[index - 1u].type;
  return QELMOVE_OK;
}

int32_t GetFlavorDataSize(QelDragRef drag, QelDragItem item, QelFlavor flavor, int32_t* size) {
  if (size == nullptr) return QELMOVE_NO_OBJECT;
  QelDrag::Flavor* f = nullptr;
  const int32_t rc = FlavorWithData(drag, item, flavor, &f);
  if (rc != QELMOVE_OK) return rc;
  *size = static_cast<int32_t>(f->data.size());
  return QELMOVE_OK;
}

int32_t GetFlavorData(QelDragRef drag, QelDragItem item, QelFlavor flavor, void* buffer, int32_t* size,
                      uint32_t offset) {
  if (size == nullptr || *size < 0 || (buffer == nullptr && *size != 0)) return QELMOVE_NO_OBJECT;
  QelDrag::Flavor* f = nullptr;
  const int32_t rc = FlavorWithData(drag, item, flavor, &f);
  if (rc != QELMOVE_OK) return rc;
  // An offset at or past the end copies nothing and still succeeds. Of 10 bytes, offset 6 with
  // room for 8 leaves avail 4, so 4 are copied and *size becomes 4.
  const size_t avail = offset < f->data.size() ? f->data.size() - offset : 0;
  const size_t n = std::min<size_t>(avail, size_t(*size));
  if (n > 0) std::memcpy(buffer, f->data.data() + offset, n);
  *size = static_cast<int32_t>(n);
  return QELMOVE_OK;
}

int32_t ScriptDragAttributes(QelDragRef drag, uint32_t attributes) {
  QelDrag* d = Live(drag);
  if (d == nullptr) return QELMOVE_NO_OBJECT;
  d->attributes = attributes;
  return QELMOVE_OK;
}

int32_t GetDragAttributes(QelDragRef drag, uint32_t* attributes) {
  QelDrag* d = Live(drag);
  if (d == nullptr || attributes == nullptr) return QELMOVE_NO_OBJECT;
  *attributes = d->attributes;
  return QELMOVE_OK;
}

int32_t SetDragItemBounds(QelDragRef drag, QelDragItem item, const RECT* bounds) {
  QelDrag* d = Live(drag);
  QelDrag::Item* i = d ? FindItem(d, item) : nullptr;
  if (i == nullptr || bounds == nullptr) return QELMOVE_NO_OBJECT;
  i->bounds = *bounds;
  return QELMOVE_OK;
}

int32_t GetDragItemBounds(QelDragRef drag, QelDragItem item, RECT* bounds) {
  QelDrag* d = Live(drag);
  QelDrag::Item* i = d ? FindItem(d, item) : nullptr;
  if (i == nullptr || bounds == nullptr) return QELMOVE_NO_OBJECT;
  *bounds = i->bounds;
  return QELMOVE_OK;
}

// Does not return until the drag is dropped, cancelled or otherwise ended. Answers the receive
// handler's result, or QELMOVE_REFUSED when no receiver was called.
int32_t TrackDrag(QelDragRef drag, const MSG*, HRGN) {
  QelDrag* d = Live(drag);
  if (d == nullptr || d->items.empty()) return QELMOVE_NO_OBJECT;
  HWND capture = MakeCaptureWindow();
  if (capture == nullptr) return QELMOVE_REFUSED;
  TrackState t{drag};
  // The drag starts where the message that started it happened (the press
  // or the first move), not where the cursor has gone since.
  const DWORD pos = GetMessagePos();
  // The casts keep the sign of coordinates left of or above the primary screen: 0xFFF6 becomes
  // -10, not 65526.
  POINT start{static_cast<SHORT>(LOWORD(pos)), static_cast<SHORT>(HIWORD(pos))};
  if (const TrackingEntry* e = TrackerAt(start)) t.senderWindow = e->window;
  d->attributes = 0;
  SetCapture(capture);
  t.MoveTo(start);
  int32_t result = QELMOVE_REFUSED;
  MSG msg;
  bool running = true;
  while (running) {
    // No leave is sent in this case, as it would pass the disposed drag to a handler.
    if (Live(drag) == nullptr) break;  // a handler disposed of it
    const BOOL got = GetMessage(&msg, nullptr, 0, 0);
    if (got <= 0) {
      // The quit message ends the drag and goes on to the message loop.
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      t.Leave();
      break;
    }
    switch (msg.message) {
      case WM_MOUSEMOVE:
        t.MoveTo(msg.pt);
        break;
      case WM_LBUTTONUP: {
        // Brings the window and its answer up to the release point, which may differ from the last
        // move.
        t.MoveTo(msg.pt);
        // Saved because Leave clears both; the tracking handler hears of the leave before the
        // receiver runs.
        HWND window = t.window;
        const bool accepted = t.accepted;
        t.Leave();
        const ReceiveEntry* r = accepted ? ReceiverOf(window) : nullptr;
        if (r != nullptr) {
          // Copied first: the receiver may remove its own handler.
          const ReceiveEntry taker = *r;
          // Given up before the receiver runs so that mouse input can reach other windows, for
          // instance a menu or dialog it opens.
          ReleaseCapture();
          result = taker.handler(taker.window, taker.reference, drag);
        }
        running = false;
        break;
      }
      case WM_KEYDOWN:
        if (msg.wParam == VK_ESCAPE) {
          t.Leave();
          running = false;
        }
        break;
      case WM_CANCELMODE:
        t.Leave();
        running = false;
        break;
      default:
        TranslateMessage(&msg);
        DispatchMessage(&msg);
        break;
    }
    // The running test keeps a finished drop out of this, where the capture has already been given
    // up on purpose.
    if (running && GetCapture() != capture) {
      // Someone took the capture away: the drag is over.
      t.Leave();
      running = false;
    }
  }
  // Releases only our own capture; by now another window, perhaps one the receiver opened, may
  // hold it.
  if (GetCapture() == capture) ReleaseCapture();
  DestroyWindow(capture);
  return result;
}
