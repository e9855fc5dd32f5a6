// The display tool started for the toolbar tests: a temporary application
// with its record database, the frame windows, and recording fakes of the
// session (signed on or not), the organizer (a flat list of items with a
// kind and a number), the forms service and the events the tool raises.
// Toolbars are built as the form atoms build them: objects in the store.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "bus_fakes.h"
#include "display_env.h"
#include "organizer.h"
#include "plat/operator.h"
#include "qel/bus.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/loader.h"
#include "qel/services.h"
#include "qelform.h"
#include "qelformmake.h"
#include "toolbar_internal.h"
#include "../support/operator_log.h"

extern "C" int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE, GlobalEnv*, ToolRecord*, QelWord);
extern "C" int32_t ToolEnd(QelWord);

namespace tb {

// An organizer item of the fake: its address is the item word.
struct OrgItem {
  uint32_t kind;
  uint32_t number;
};

struct Event {
  uint32_t msg;
  std::vector<QelWord> args;
};

struct Fakes {
  bool online = true;
  std::deque<OrgItem> items;      // stable addresses
  std::vector<QelWord> opened;    // MSG_ORG_FIRE_EVENT3
  std::vector<std::string> urls;  // MSG_ORG_OPEN_URL
  std::vector<Event> events;      // TOOL_CLASS_EVENT broadcasts
  std::vector<uint32_t> forms;    // MSG_FORMS_OPEN
};
inline Fakes& F() {
  static Fakes fakes;
  return fakes;
}

inline const OrgItem* ItemOf(QelWord word) {
  for (const OrgItem& i : F().items)
    if (QelWordOf(&i) == word) return &i;
  return nullptr;
}

inline QelWord Session(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  *result = 1;
  return msg == MSG_SESSION_IS_ONLINE ? (F().online ? 1 : 0) : 0;
}

inline QelWord Organizer(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  *result = 1;
  const QelWord a0 = nargs > 0 ? args[0] : 0, a1 = nargs > 1 ? args[1] : 0;
  switch (msg) {
    case MSG_ORG_WALK_NEXT: {
      auto& items = F().items;
      if (a1 == 0) return items.empty() ? 0 : QelWordOf(&items.front());
      for (size_t i = 0; i + 1 < items.size(); ++i)
        if (QelWordOf(&items[i]) == a1) return QelWordOf(&items[i + 1]);
      return 0;
    }
    case MSG_ORG_GET_DATA1:
      return ItemOf(a0) != nullptr ? ItemOf(a0)->number : 0;
    case MSG_ORG_GET_KIND:
      return ItemOf(a0) != nullptr ? ItemOf(a0)->kind : 0;
    case MSG_ORG_FIRE_EVENT3:
      F().opened.push_back(a0);
      return 0;
    case MSG_ORG_OPEN_URL:
      F().urls.push_back(reinterpret_cast<const char*>(a0));
      return 0;
    default:
      return 0;
  }
}

inline QelWord Forms(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (msg == MSG_FORMS_OPEN && nargs > 0) F().forms.push_back(static_cast<uint32_t>(args[0]));
  return 0;
}

inline QelWord Events(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  F().events.push_back({msg, args != nullptr ? std::vector<QelWord>(args, args + nargs) : std::vector<QelWord>{}});
  return 0;
}

inline const BusFake kFakes[] = {
    {TOOL_CLASS_MSG, SVC_SESSION, Session},
    {TOOL_CLASS_MSG, SVC_ORGANIZER, Organizer},
    {TOOL_CLASS_MSG, SVC_FORMS, Forms},
    {TOOL_CLASS_EVENT, TOOL_BROADCAST, Events},
};

inline uint32_t Broadcast(uint16_t notification) {
  uint32_t result = TOOL_RC_PASS;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, notification, &result, 0);
  return result;
}

// The message boxes shown since the last clear: their texts.
inline std::vector<std::string> Boxes() { return OperatorLogTexts(QEL_UI_MESSAGEBOX); }

class ToolbarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    F() = Fakes{};
    RegisterFakes(kFakes);
    // The frame toolbar's class, as the main program registers it.
    WNDCLASS wc{};
    wc.lpfnWndProc = frame_windows::ToolbarProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = "QEL Toolbar";
    RegisterClass(&wc);
    std::snprintf(GetGlobalEnv()->toolbarClass, sizeof GetGlobalEnv()->toolbarClass, "QEL Toolbar");
    record_.toolId = DISPLAY_TOOL_ID;
    record_.module = GetModuleHandle(nullptr);
    ASSERT_EQ(ToolInit(env_.client(), env_.frame(), env_.toolbar(), 0, GetModuleHandle(nullptr), GetGlobalEnv(),
                       &record_, 0),
              0);
    Broadcast(NOTIFY_START_STAGE1);
    SetLastname("Pat Doe");
    QelOperatorLogClear();
  }
  void TearDown() override {
    // Windows of the store's classes go before the classes do.
    for (HWND w : {env_.toolbar(), env_.client()})
      while (HWND child = GetWindow(w, GW_CHILD)) DestroyWindow(child);
    for (FormObject* o = QelformNextObject(nullptr, nullptr); o != nullptr; o = QelformNextObject(nullptr, o))
      if (QelformTestFlag(o, display::TB_FLAG_FLOATING_POPUP) && o->hwnd != nullptr) DestroyWindow(GetParent(o->hwnd));
    Broadcast(NOTIFY_SHUTDOWN);
    ToolEnd(0);
    UnregisterClass("QEL Child", GetModuleHandle(nullptr));
    UnregisterFakes(kFakes);
    DispatchPostMsgHandler();
  }

  // A form window under the root with that form id.
  FormObject* Form(uint32_t gid) {
    FormObject* form = QelformmakeCreate(FORM_KIND_FORM, 0);
    QelformAppendChild(QelformGetRoot(), form);
    QelformSetGid(form, gid);
    return form;
  }
  FormObject* Toolbar(FormObject* parent, int32_t margin = 2) {
    FormObject* t = QelformmakeCreate(FORM_KIND_TOOLBAR, 0);
    QelformAppendChild(parent, t);
    t->marginX = t->marginY = margin;
    return t;
  }
  // A button of the toolbar: allotted width x height (its margins 0, so
  // the allotted room less the control's 8 x 6 is its size), with a state.
  FormObject* Item(FormObject* parent, uint32_t rid, int32_t width, int32_t height = 20,
                   std::initializer_list<uint32_t> itemBits = {}) {
    FormObject* o = QelformmakeCreate(FORM_KIND_ITEM, 0);
    QelformAppendChild(parent, o);
    if (rid != 0) QelformSetRid(o, rid);
    o->allotWidth = width + 8;
    o->allotHeight = height + 6;
    o->width = width;
    o->height = height;
    display::ToolbarItemState* s = display::ItemStateOf(o);
    for (uint32_t b : itemBits) s->flags |= b;
    QelformSetFlag(o, FORM_FLAG_EDITABLE_TOOLBAR);
    return o;
  }
  FormObject* Group(FormObject* parent, uint32_t rid) {
    FormObject* g = QelformmakeCreate(FORM_KIND_GROUP, 0);
    QelformAppendChild(parent, g);
    if (rid != 0) QelformSetRid(g, rid);
    display::ItemStateOf(g);
    return g;
  }
  // The RIDs of an object's children in order (hidden ones as -rid).
  static std::vector<int> Rids(FormObject* parent) {
    std::vector<int> rids;
    for (FormObject* c = parent->firstChild; c != nullptr; c = c->nextSibling)
      rids.push_back(QelformTestFlag(c, FORM_FLAG_HIDDEN) ? -int(c->rid) : int(c->rid));
    return rids;
  }
  // The toolbar's record in "Toolbar.lst", empty when none.
  std::vector<uint8_t> Record(uint32_t key) {
    const uint16_t slot = display::OpenToolbarList();
    std::vector<uint8_t> bytes(List_GetLength(slot, key));
    uint32_t length = 0;
    if (!bytes.empty()) List_GetSized(slot, key, bytes.data(), uint32_t(bytes.size()), &length);
    return bytes;
  }
  void PutRecord(uint32_t key, const std::vector<uint8_t>& bytes) {
    List_Put(display::OpenToolbarList(), key, bytes.data(), uint32_t(bytes.size()));
  }

  DisplayEnv env_;
  ToolRecord record_{};
};

}  // namespace tb

namespace tb {

// A picture record of w x h pixels of one colour (a 24-bit BMP in a
// record: a 40-byte header whose u32 at 22 is the data's length).
inline void PutPicture(uint32_t gid, int w, int h, uint32_t rgb) {
  const uint32_t row = (uint32_t(w) * 3 + 3) & ~3u;
  const uint32_t pixels = row * uint32_t(h);
  std::vector<uint8_t> bmp(14 + 40 + pixels, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&bmp[at], &v, 2); };
  bmp[0] = 'B', bmp[1] = 'M';
  put32(2, uint32_t(bmp.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  put16(26, 1);
  put16(28, 24);
  put32(34, pixels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &bmp[54 + size_t(y) * row + size_t(x) * 3];
      p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16);
    }
  std::vector<uint8_t> record(40, 0);
  const uint32_t n = uint32_t(bmp.size());
  std::memcpy(&record[22], &n, 4);
  record.insert(record.end(), bmp.begin(), bmp.end());
  DB_PutArt(gid, record.data(), uint32_t(record.size()));
}

}  // namespace tb
