// Qelformmake: creation of objects and the building contexts of streams.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/display.h"
#include "qel/mem.h"
#include "qelformmake.h"
#include "windows.h"

namespace {

uint8_t* g_shared = nullptr;
uint32_t g_flushes = 0;

constexpr uint32_t kMaxKeptText = 0xFFFE;

bool IsOpenWindow(FormObject* o) { return o->kind == FORM_KIND_FORM && !QelformTestFlag(o, FORM_FLAG_ROOT_OBJECT); }

uint32_t Number(const uint8_t* data, uint32_t length) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < length && i < 4; ++i) n = (n << 8) | data[i];
  return n;
}

// Calls f for every open form window, oldest in the walk first.
template <typename F>
void EveryWindow(F f) {
  for (FormObject* w = QelformNextOfKind(nullptr, nullptr, FORM_KIND_FORM); w != nullptr;
       w = QelformNextOfKind(nullptr, w, FORM_KIND_FORM))
    if (IsOpenWindow(w)) f(w);
}

// Makes object the stream's current object (0 clears it).
void SetStreamObject(uint32_t sid, FormObject* object) {
  uint32_t result = TOOL_RC_PASS;
  ToolSendMsg(TOOL_CLASS_STREAM, TOOL_BROADCAST, STREAM_EVENT_OBJECT, &result, 3, QelWord{0}, QelWord{sid}, object);
}

FormObject* Become(uint32_t sid, FormObject* object) {
  if (object != nullptr) SetStreamObject(sid, object);
  return object;
}

// Whether a picture takes drops: the option bit the host sets on the
// image object's state with image atom 39.
QelWord TakesDrops(FormObject* object) {
  if (object->type != FORM_TYPE_IMAGE19 && object->type != FORM_TYPE_IMAGE20) return 0;
  uint32_t size = 0;
  const void* state = QelformGetAttr(object, FORM_ATTR_IMAGE_STATE, &size);
  if (state == nullptr || size < DISPLAY_IMAGE_STATE_SIZE) return 0;
  return FormBlockGet32(state, DISPLAY_IMAGE_FLAGS) & DISPLAY_IMAGE_TAKES_DROPS;
}

constexpr uint16_t kSelectorShownText = 131, kSelectorChosenEntry = 133;
constexpr int kMaxShownText = 32000;

bool IsListObject(const FormObject* o) {
  return o->type == FORM_TYPE_LISTBOX || o->type == FORM_TYPE_COMBO || o->type == FORM_TYPE_FONT_COMBO;
}

// The number (from 1) of the entry the member chose in a list or combo box,
// read from its window; its value while it has none.
QelWord ChosenEntry(FormObject* o) {
  if (!IsListObject(o)) return 0;
  if (o->hwnd == nullptr || !IsWindow(o->hwnd)) return o->value > 0 ? static_cast<QelWord>(o->value) : 0;
  const bool combo = o->type != FORM_TYPE_LISTBOX;
  const LRESULT index = SendMessage(o->hwnd, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
  return index >= 0 ? static_cast<QelWord>(index + 1) : 0;
}

// What the member sees in the object, kept as a block of the store's own so
// that the answer stays valid while the object lives.
const char* ShownText(FormObject* o) {
  std::string text;
  if (o->hwnd != nullptr && IsWindow(o->hwnd)) {
    if (IsListObject(o)) {
      const bool combo = o->type != FORM_TYPE_LISTBOX;
      const LRESULT index = SendMessage(o->hwnd, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
      const LRESULT length =
          index >= 0 ? SendMessage(o->hwnd, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(index), 0) : -1;
      if (length > 0 && length < kMaxShownText) {
        text.resize(static_cast<size_t>(length) + 1);
        SendMessage(o->hwnd, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(index),
                    reinterpret_cast<LPARAM>(text.data()));
        text.resize(strnlen(text.c_str(), text.size()));
      }
    } else {
      const int length = GetWindowTextLength(o->hwnd);
      if (length > 0 && length < kMaxShownText) {
        text.resize(static_cast<size_t>(length) + 1);
        text.resize(static_cast<size_t>(GetWindowText(o->hwnd, text.data(), length + 1)));
      }
    }
  } else if (const char* title = QelformGetAttrString(o, FORM_ATTR_TITLE)) {
    text = title;
  }
  QelformSetAttrData(o, FORM_ATTR_STORE_SHOWN_TEXT, text.c_str(), static_cast<uint32_t>(text.size() + 1));
  const char* kept = QelformGetAttrString(o, FORM_ATTR_STORE_SHOWN_TEXT);
  return kept != nullptr ? kept : "";
}

// What a Find search hands an owner tool's view: the text, the match-case
// flag and 1.
struct FindRecord {
  const char* text;
  uint32_t matchCase;
  uint32_t one;
};
// A text view's find-next message: it searches for the Find text.
constexpr UINT kTextViewFindNext = 2025;
constexpr uint32_t kFlagSearchedByFind = 21;  // Find searches the object itself

// Where what first occurs in text at or after from; npos when nowhere.
size_t FindIn(const std::string& text, size_t from, const char* what, bool matchCase) {
  const size_t n = std::strlen(what);
  auto same = [&](char a, char b) {
    return matchCase ? a == b : std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  for (size_t i = from; i + n <= text.size(); ++i) {
    size_t k = 0;
    while (k < n && same(text[i + k], what[k])) ++k;
    if (k == n) return i;
  }
  return std::string::npos;
}

// Empties what an object shows, so that what is given next replaces it
// rather than following it: a view drawn by another tool is told to clear
// itself; a field or text view loses its text, the one waiting for its
// window and the one kept for it.
void ClearContents(FormObject* o) {
  if (o->ownerTool != 0) {
    auto* event = static_cast<DisplayObjectEvent*>(Mem_StdAlloc2(sizeof(DisplayObjectEvent), 0));
    if (event == nullptr) return;
    QelformSendEvent(o, event, OBJ_MSG_CLEAR_DATA);
    Mem_Free2(event);
    return;
  }
  if (o->kind != FORM_KIND_EDIT && o->kind != FORM_KIND_TEXT_VIEW) return;
  if (o->pendingText != nullptr) {
    Mem_Free2(o->pendingText);
    o->pendingText = nullptr;
  }
  QelformDeleteAttr(o, FORM_ATTR_STORE_KEPT_TEXT);
  if (o->hwnd != nullptr && IsWindow(o->hwnd)) SetWindowText(o->hwnd, "");
}

}  // namespace

void QelformmakeInit(GlobalEnv*, HINSTANCE, QelWord) {}
void QelformmakeStartup(void) {}
void QelformmakeSetSharedRecord(uint8_t* record) { g_shared = record; }

FormObject* QelformmakeCreate(uint8_t kind, uint32_t sid) {
  FormObject* object = QelformNewObject(kind, sid);
  const char* current = QelformGetCurrentTitle();
  if (object != nullptr && kind == FORM_KIND_FORM && current[0] != 0) {
    QelformSetTitle(object, current);
    QelformSetCurrentText(nullptr);
  }
  return object;
}

void QelformmakeRootReady(FormObject*) {}

void QelformmakeFreeRoot(FormObject* root) {
  if (!QelformIsLive(QelWordOf(root))) return;
  // Root objects are only emptied by QelformDestroy; the root itself goes.
  QelformClearFlag(root, FORM_FLAG_ROOT_OBJECT);
  QelformUnlink(root);
  QelformDestroy(root);
}

uint32_t QelformmakeCheckClose(FormObject* object) {
  // The form windows a person could close: MDI children and palettes (a
  // modal form ends through its own buttons), given or all of them.
  std::vector<HWND> windows;
  auto take = [&](FormObject* w) {
    if (w->hwnd == nullptr || !IsWindow(w->hwnd) || QelformTestFlag(w, FORM_FLAG_MODAL)) return;
    windows.push_back(w->hwnd);
  };
  if (object != nullptr) {
    FormObject* form = QelformGetTopLevel(object);
    if (form != nullptr && IsOpenWindow(form)) take(form);
  } else {
    EveryWindow(take);
  }
  // Each is asked as its close box asks it (its save questions may keep it
  // open; one that closes by minimising stays, minimised).
  uint32_t allClosed = 1;
  for (HWND hwnd : windows) {
    if (!IsWindow(hwnd)) continue;
    SendMessage(hwnd, WM_CLOSE, 0, 0);
    if (IsWindow(hwnd) && !IsIconic(hwnd)) allClosed = 0;
  }
  return allClosed;
}

QelWord QelformmakeWindowCommand(FormObject*, uint32_t) { return 0; }

uint32_t QelformmakeEndObject(uint32_t sid, FormObject* object, uint32_t) {
  if (!QelformIsLive(QelWordOf(object))) return 0;
  FormObject* next = QelformCheck(QelWordOf(object->streamRef));
  SetStreamObject(sid, next);
  return 1;
}

FormObject* QelformmakeSetContextByGid(uint32_t sid, uint32_t gid, FormObject*) {
  return Become(sid, QelformFindByGid(gid, nullptr));
}

FormObject* QelformmakeSetContextByRid(uint32_t sid, uint32_t rid, FormObject* current) {
  return Become(sid, QelformFindByRid(rid, current));
}

FormObject* QelformmakeSetContextByIndex(uint32_t sid, uint32_t index, FormObject* current) {
  return Become(sid, QelformGetChildByIndex(current, index));
}

FormObject* QelformmakeSetContextByResponse(uint32_t sid, uint32_t id, FormObject*) {
  return Become(sid, QelformFindByResponseId(id));
}

FormObject* QelformmakeFindByAtomId(const uint8_t* data, uint32_t length, FormObject* current) {
  if (data == nullptr || length == 0) return QelformCheck(QelWordOf(current));
  if (length <= 2) return QelformFindByRid(Number(data, length), current);
  FormObject* object = QelformFindByGid(Number(data, length <= 4 ? length : 4), nullptr);
  if (length <= 4 || object == nullptr) return object;
  return QelformFindByRid(Number(data + 4, length - 4), object);
}

FormObject* QelformmakeFindWindowByGid(uint32_t gid, uint32_t) {
  FormObject* found = nullptr;
  EveryWindow([&](FormObject* w) {
    if (found == nullptr && w->gid == gid && gid != 0) found = w;
  });
  return found;
}

uint32_t QelformmakeCountWindows(void) {
  uint32_t n = 0;
  EveryWindow([&](FormObject*) { ++n; });
  return n;
}

uint32_t QelformmakeGetMinOpen(void) { return QELFORMMAKE_MIN_OPEN; }

uint32_t QelformmakeIsKeptOpen(FormObject* window) { return QelformTestFlag(window, FORM_FLAG_MODAL); }

void QelformmakeRefresh(FormObject* object) {
  if (!QelformIsLive(QelWordOf(object))) return;
  ClearContents(object);
  if (!QelformIsLive(QelWordOf(object))) return;
  QelformSetFlag(object, FORM_FLAG_CHANGED);
  for (FormObject* o = QelformNextObject(object, nullptr); o != nullptr; o = QelformNextObject(object, o))
    QelformSetFlag(o, FORM_FLAG_CHANGED);
}

void QelformmakeRefreshKind(FormObject* object) {
  if (!QelformIsLive(QelWordOf(object))) return;
  QelformApplyKind(object);
  QelformSetFlag(object, FORM_FLAG_CHANGED);
  QelformSetFlag(object, FORM_FLAG_RELAYOUT);
}

FormObject* QelformmakeGetSearchTarget(FormObject* form) {
  if (!QelformIsLive(QelWordOf(form))) return nullptr;
  for (FormObject* o = QelformNextObject(form, nullptr); o != nullptr; o = QelformNextObject(form, o)) {
    if (QelformTestFlag(o, kFlagSearchedByFind) || o->hwnd == nullptr || !IsWindowVisible(o->hwnd)) continue;
    const bool ownView = o->ownerTool != 0 && (o->kind == FORM_KIND_TEXT_VIEW || o->kind == FORM_KIND_EDIT);
    if (ownView || (o->ownerTool == 0 && o->kind == FORM_KIND_TEXT_VIEW)) return o;
  }
  return nullptr;
}

uint32_t QelformmakeFindText(FormObject* object, const char* text, uint32_t matchCase) {
  if (!QelformIsLive(QelWordOf(object)) || text == nullptr || text[0] == 0) return 0;
  if (object->ownerTool != 0) {
    auto* event = static_cast<DisplayObjectEvent*>(Mem_StdAlloc2(sizeof(DisplayObjectEvent), 0));
    if (event == nullptr) return 0;
    FindRecord search{text, matchCase != 0 ? 1u : 0u, 1u};
    event->data = &search;
    QelformSendEvent(object, event, OBJ_MSG_FIND_TEXT);
    const uint32_t found = event->answer != 0 ? 1u : 0u;
    Mem_Free2(event);
    return found;
  }
  if (object->hwnd == nullptr || !IsWindow(object->hwnd)) return 0;
  if (object->kind == FORM_KIND_TEXT_VIEW) return SendMessage(object->hwnd, kTextViewFindNext, 0, 0) != 0 ? 1u : 0u;
  if (object->kind != FORM_KIND_EDIT) return 0;
  const int length = GetWindowTextLength(object->hwnd);
  if (length <= 0) return 0;
  std::string shown(static_cast<size_t>(length) + 1, '\0');
  shown.resize(static_cast<size_t>(GetWindowText(object->hwnd, shown.data(), length + 1)));
  DWORD start = 0, end = 0;
  SendMessage(object->hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const size_t from = start != end ? std::min<size_t>(end, shown.size()) : 0;
  const size_t at = FindIn(shown, from, text, matchCase != 0);
  if (at == std::string::npos) return 0;
  SendMessage(object->hwnd, EM_SETSEL, at, static_cast<LPARAM>(at + std::strlen(text)));
  return 1;
}

uint32_t QelformmakeFlushPending(void) { return ++g_flushes; }

uint32_t QelformmakeAddText(FormObject* object, const char* text) {
  if (!QelformIsLive(QelWordOf(object))) return 0;
  FormObject* item = QelformmakeCreate(FORM_KIND_ITEM, object->streamSid);
  if (item == nullptr) return 0;
  if (text != nullptr) QelformSetTitle(item, text);
  if (QelformAppendChild(object, item) == 0) {
    QelformDestroy(item);
    return 0;
  }
  QelformSetFlag(object, FORM_FLAG_CHANGED);
  return QelformGetChildIndex(item);
}

QelWord QelformmakeGetValue(FormObject* object, uint16_t selector) {
  if (!QelformIsLive(QelWordOf(object))) return 0;
  switch (selector) {
    case kSelectorShownText: return QelWordOf(ShownText(object));
    case kSelectorChosenEntry: return ChosenEntry(object);
    case 0: return QelWordOf(object->value);
    case 18: return QelWordOf(object->tabStops != nullptr ? static_cast<const char*>(object->tabStops) : "");
    case 39: return TakesDrops(object);
    case 51: {
      uint32_t index = 1;
      for (FormObject* c = object->firstChild; c != nullptr; c = c->nextSibling, ++index)
        if (c->value != 0) return index;
      return 0;
    }
    default: return 0;
  }
}

uint32_t QelformmakeColorFromAtom(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length < 3) return 0;
  return 0x02000000u | uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16;
}

void QelformmakeApplyAttr(FormObject* object) { QelformSetFlag(object, FORM_FLAG_CHANGED); }

void QelformmakeKeepText(FormObject* object, const char* text) {
  if (text == nullptr) return;
  const size_t n = std::strlen(text);
  if (n <= kMaxKeptText) QelformSetAttrData(object, FORM_ATTR_STORE_KEPT_TEXT, text, static_cast<uint32_t>(n + 1));
}

FormObject* QelformmakeCreateAt(uint8_t kind, uint32_t mode, FormObject* reference) {
  if (!QelformIsLive(QelWordOf(reference))) return nullptr;
  FormObject* object = QelformmakeCreate(kind, reference->streamSid);
  if (object != nullptr && QelformMoveTo(object, mode, reference) == 0) {
    QelformDestroy(object);
    return nullptr;
  }
  return object;
}

void QelformmakeRealize(FormObject* object) { QelformSetFlag(object, FORM_FLAG_CHANGED); }

uint32_t QelformmakePaintBackground(HDC dc, HWND, FormObject* object, const RECT* rect) {
  if (dc == nullptr || rect == nullptr) return 0;
  const void* colors = QelformGetAttr(object, FORM_ATTR_COLORS, nullptr);
  const uint32_t fill = FormBlockGet32(colors, FORM_COLOR_FILL);
  HBRUSH brush = CreateSolidBrush(fill != 0 ? fill & 0x00FFFFFFu : GetSysColor(COLOR_WINDOW));
  FillRect(dc, rect, brush);
  DeleteObject(brush);
  return 1;
}

uint32_t QelformmakeManQuery32(uint16_t n) {
  uint32_t count = 0;
  EveryWindow([&](FormObject* w) { count += w->hostWord == n; });
  return count;
}

void QelformmakeManOp33(uint16_t, const uint8_t* data, uint32_t length) {
  if (FormObject* root = QelformGetRoot(); root != nullptr && data != nullptr)
    QelformSetAttrData(root, FORM_ATTR_STORE_OP33, data, length);
}

uint32_t QelformmakeManOp36(uint32_t, uint32_t) { return 0; }

FormObject* QelformmakeManFind60(void) {
  FormObject* newest = nullptr;
  EveryWindow([&](FormObject* w) {
    if (newest == nullptr || w->number > newest->number) newest = w;
  });
  return newest;
}

FormObject* QelformmakeManFind61(void) {
  FormObject* oldest = nullptr;
  EveryWindow([&](FormObject* w) {
    if (oldest == nullptr || w->number < oldest->number) oldest = w;
  });
  return oldest;
}

uint32_t QelformmakeManOp94(FormObject*) { return 0; }
void QelformmakeMatOp172(void) {}
uint32_t QelformmakeDmOp266(FormObject* object) { return QelformDmQuery48(object); }
QelWord QelformmakeDmOp299(QelWord, QelWord) { return 0; }
QelWord QelformmakeDmOp301(void) { return 0; }
QelWord QelformmakeDmOp366(void) { return 0; }
