// Organizer views in the test process: form objects a stand-in display
// service knows (forms with record ids and flags, objects inside them), a
// frame window for the tree windows, views made through the object event
// that makes their window, and injected clicks on their lines.
#pragma once

#include <deque>
#include <map>
#include <set>

#include "dialogs.h"
#include "drop_record.h"
#include "files.h"
#include "org_tool_env.h"
#include "plat/clock.h"
#include "plat/input.h"
#include "qel/display.h"
#include "qel/form_object.h"
#include "tree_control.h"
#include "views.h"

namespace orgtest {

class FakeForms {
 public:
  // A form window object with its record id, and an object inside a form.
  QelWord NewForm(uint32_t gid) {
    QelWord w = Make();
    info_[w] = {w, gid, {}};
    return w;
  }
  QelWord NewObject(QelWord form) {
    QelWord w = Make();
    info_[w] = {form, 0, {}};
    return w;
  }
  bool HasFlag(QelWord object, uint32_t flag) { return info_[object].flags.count(flag) != 0; }
  void SetFlag(QelWord object, uint32_t flag) { info_[object].flags.insert(flag); }
  QelWord active = 0;  // what message 267 answers

  // The display service's answers over these objects.
  QelWord Answer(uint16_t msg, const std::vector<QelWord>& a) {
    auto word = [&](size_t i) { return i < a.size() ? a[i] : QelWord{0}; };
    switch (msg) {
      case 46:  // the form holding the object
        return info_.count(word(0)) ? info_[word(0)].top : 0;
      case 47:
        return info_.count(word(0)) ? info_[word(0)].gid : 0;
      case 267:
        return active;
      case 247:  // a new record id for the form
        if (info_.count(word(1))) info_[word(1)].gid = static_cast<uint32_t>(word(4));
        return word(1);
      case 320:
        return info_.count(word(1)) && info_[word(1)].flags.count(static_cast<uint32_t>(word(4))) ? 1 : 0;
      case 323:
        if (info_.count(word(1))) info_[word(1)].flags.insert(static_cast<uint32_t>(word(4)));
        return word(1);
      default:
        return 0;
    }
  }

 private:
  QelWord Make() {
    objects_.emplace_back();
    return reinterpret_cast<QelWord>(&objects_.back());
  }
  struct Info {
    QelWord top;
    uint32_t gid;
    std::set<uint32_t> flags;
  };
  std::deque<FormObject> objects_;
  std::map<QelWord, Info> info_;
};

class ViewTest : public OrganizerTest {
 protected:
  void SetUp() override {
    QelClockSetManual(5000000, 0);
    QelInputReset();
    OrganizerTest::SetUp();
    Services::Get().display = [this](uint16_t msg, const std::vector<QelWord>& a) { return forms_.Answer(msg, a); };
    frame_ = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 50, 50, 640, 480, nullptr, nullptr, nullptr,
                            nullptr);
  }
  void TearDown() override {
    OrganizerTest::TearDown();
    DestroyWindow(frame_);
    QelInputReset();
    QelClockSetReal();
  }
  // A view object in a form of record id gid, bound to the organizer as
  // the host's atom would, with its tree window made at (x, y).
  QelWord NewView(uint32_t gid = 0x201219, QelWord root = 0) {
    org::CheckScreenName();
    QelWord form = forms_.NewForm(gid);
    QelWord object = forms_.NewObject(form);
    org::View* v = org::MakeView(object);
    if (root != 0) v->root = reinterpret_cast<org::Item*>(root);
    return object;
  }
  // Makes the view's window as the display tool asks for it.
  HWND Show(QelWord object, int x = 0, int y = 0, int width = 300, int height = 320) {
    DisplayObjectEvent e{};
    e.ownerTool = ORG_TOOL_ID;
    e.object = reinterpret_cast<FormObject*>(object);
    e.parentWindow = frame_;
    e.x = x;
    e.y = y;
    e.width = width;
    e.height = height;
    uint32_t result = 0;
    QelWord arg = reinterpret_cast<QelWord>(&e);
    ToolSendList(TOOL_CLASS_OBJNOTIFY, TOOL_BROADCAST, 0, &result, 1, &arg);
    Pump();
    return e.window;
  }
  org::View* ViewOf(QelWord object) { return org::FindView(object); }
  void Pump() {
    MSG m;
    for (int i = 0; i < 2000 && (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE) || QelInputPending()); ++i) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  // The names of the view's lines.
  std::vector<std::string> Lines(QelWord object) {
    std::vector<std::string> out;
    for (org::Item* i : org::ViewLines(ViewOf(object))) out.push_back(i->name);
    return out;
  }
  int LineOf(QelWord object, QelWord item) {
    return org::ViewLineOf(ViewOf(object), reinterpret_cast<org::Item*>(item));
  }
  // The screen point of a view's line.
  POINT At(HWND tree, int line, int x = 80) {
    int h = 1;
    while (h < 100 && SendMessage(tree, org::TREE_LINE_AT, static_cast<WPARAM>(h), 0) < 1) ++h;
    int top = GetScrollPos(tree, SB_VERT);
    POINT p = {x, (line - top) * h + h / 2};
    ClientToScreen(tree, &p);
    return p;
  }
  void Click(HWND tree, int line, UINT modifier = 0, UINT button = VK_LBUTTON) {
    QelClockAdvance(2000);
    if (modifier != 0) QelInputKey(modifier, TRUE);
    POINT p = At(tree, line);
    QelInputClick(p.x, p.y, button);
    Pump();
    if (modifier != 0) QelInputKey(modifier, FALSE);
    Pump();
  }
  // Holds the keys (VK_SHIFT, VK_CONTROL) as the thread sees them, for
  // what follows.
  void Hold(std::initializer_list<UINT> keys, bool down) {
    for (UINT k : keys) QelInputKey(k, down ? TRUE : FALSE);
    Pump();
  }
  // A folder (kind 1, shown open when open) appended to parent.
  QelWord Folder(QelWord parent, const char* name, bool open = true, uint32_t more = 0) {
    return Add(parent, name, ORG_FLAG_FOLDER | (open ? uint32_t{ORG_FLAG_OPEN} : 0u) | more, ORG_KIND_FOLDER);
  }
  QelWord Root() { return Word(org::CurrentRoot()); }

  FakeForms forms_;
  HWND frame_ = nullptr;
};

}  // namespace orgtest
