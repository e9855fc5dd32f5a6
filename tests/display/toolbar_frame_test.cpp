// The frame's arrangement of the main toolbar and the MDI client at each
// side, floating and hidden, with MDI children kept in their place on the
// screen; and the main toolbar's wait indication on the manual clock.
#include <gtest/gtest.h>

#include "plat/clock.h"
#include "qel/global_env.h"
#include "qel/timer_event.h"
#include "layout_render.h"
#include "toolbar_fixture.h"

namespace {

using namespace display;
using tb::F;

// MDI children must end in DefMDIChildProc, not DefWindowProc: it does the work for maximising,
// sizing and activation that the MDI client depends on.
LRESULT CALLBACK ChildProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefMDIChildProc(h, m, w, l); }

// GetWindowRect answers in screen coordinates, so the rectangle is mapped from the screen
// (nullptr) to the parent's client area as two points, left/top and right/bottom. The result is
// the outer size of the window, borders included.
RECT WindowIn(HWND window, HWND parent) {
  RECT r{};
  GetWindowRect(window, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

class ToolbarFrame : public tb::ToolbarTest {
 protected:
  void SetUp() override {
    tb::ToolbarTest::SetUp();
    // The base SetUp has to come first: it starts the tool, and the form that MainToolbar() looks
    // up must be in the store by then.
    main_ = MainToolbar(5);
  }
  // The main toolbar: a toolbar of n buttons (30 x 20) in the frame
  // toolbar form, with windows as rendering makes them.
  FormObject* MainToolbar(int n) {
    FormObject* form = QelformFindByGid(FORM_GID_FRAME_TOOLBAR, nullptr);
    EXPECT_NE(form, nullptr);
    FormObject* t = Toolbar(form);
    HWND bar = CreateWindowEx(0, QelformGetClassName(FORM_SLOT_TOOLBAR), "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                              env_.toolbar(), nullptr, GetModuleHandle(nullptr), nullptr);
    // Slot 0 of a window holds the address of its store object. No code here assigns hwnd, yet the
    // tests read main_->hwnd, so they depend on this call for the link between the two.
    QelformSetWindowLong(bar, 0, QelWordOf(t));
    for (int i = 0; i < n; ++i) {
      // RIDs run from 1 to n, because Item() leaves a RID of 0 unset.
      FormObject* item = Item(t, uint32_t(i + 1), 30);
      HWND w = CreateWindowEx(0, "BUTTON", "", WS_CHILD | WS_VISIBLE, 0, 0, 30, 20, bar, nullptr,
                              GetModuleHandle(nullptr), nullptr);
      QelformSetWindowLong(w, 0, QelWordOf(item));
    }
    // The defaults are captured before the first layout, so they describe the toolbar as it was
    // built.
    CaptureToolbarDefaults(t);
    RelayoutDockedToolbar(t);
    return t;
  }
  RECT Client() const { return WindowIn(env_.client(), env_.frame()); }
  RECT Strip() const { return WindowIn(env_.toolbar(), env_.frame()); }
  // A client rectangle starts at 0,0, so right and bottom are also the frame's inner width and
  // height.
  RECT Area() const {
    RECT r{};
    GetClientRect(env_.frame(), &r);
    return r;
  }
  HWND Child(int x, int y, int w, int h) {
    WNDCLASS wc{};
    wc.lpfnWndProc = ChildProc;
    wc.lpszClassName = "ToolbarTestChild";
    // A second call finds the class already registered and fails; the result is ignored because
    // the first registration serves every child.
    RegisterClass(&wc);
    return CreateMDIWindow("ToolbarTestChild", "child", WS_VISIBLE, x, y, w, h, env_.client(),
                           GetModuleHandle(nullptr), 0);
  }
  FormObject* main_ = nullptr;
};

TEST_F(ToolbarFrame, TheMainToolbarAndTheMdiClientShareTheFrameAtEverySide) {
  const RECT area = Area();
  struct Case {
    uint32_t position;
    RECT strip, client;
  };
  // Height at top or bottom is one button plus both margins, 20 + 2 + 2 = 24; width at a side is
  // 30 + 2 + 2 = 34. Both are taken before the loop because main_ is laid out again for each side.
  const int32_t th = main_->height, tw = 30 + 4;
  ASSERT_EQ(th, 24);
  // In each case strip and client meet at one edge and together fill the frame. At the left, for
  // example, the strip ends at x 34 and the client begins there.
  const Case cases[] = {
      {TOOLBAR_POS_TOP, {0, 0, area.right, th}, {0, th, area.right, area.bottom}},
      {TOOLBAR_POS_BOTTOM, {0, area.bottom - th, area.right, area.bottom}, {0, 0, area.right, area.bottom - th}},
      {TOOLBAR_POS_LEFT, {0, 0, tw, area.bottom}, {tw, 0, area.right, area.bottom}},
      {TOOLBAR_POS_RIGHT, {area.right - tw, 0, area.right, area.bottom}, {0, 0, area.right - tw, area.bottom}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    SetToolbarPosition(main_, c.position);
    RelayoutDockedToolbar(main_);
    const RECT strip = Strip(), client = Client();
    EXPECT_EQ(strip.left, c.strip.left);
    EXPECT_EQ(strip.top, c.strip.top);
    EXPECT_EQ(strip.right, c.strip.right);
    EXPECT_EQ(strip.bottom, c.strip.bottom);
    EXPECT_EQ(client.left, c.client.left);
    EXPECT_EQ(client.top, c.client.top);
    EXPECT_EQ(client.right, c.client.right);
    EXPECT_EQ(client.bottom, c.client.bottom);
    // The buttons are one under another at the sides.
    FormObject* second = QelformGetChildByIndex(main_, 2);
    if (IsVertical(c.position)) {
      // The 4 and 3 are half of the 8 x 6 that Item() adds to the allotted size. Below one
      // another, the second button is expected at x 6, y 25 (2 + 20 + 3); in a row its x is 36 (2
      // + 30 + 4).
      EXPECT_EQ(second->x - 4, 2);
      EXPECT_EQ(second->y - 3, 2 + 20);
    } else {
      EXPECT_EQ(second->x - 4, 2 + 30);
    }
  }
}

TEST_F(ToolbarFrame, FloatingAndHiddenToolbarsLeaveTheWholeFrameToTheClient) {
  const RECT area = Area();
  ToggleToolbarFloating(main_->hwnd);
  ToolbarState* s = ToolbarStateOf(main_);
  ASSERT_NE(s->floating, nullptr);
  EXPECT_TRUE(IsWindowVisible(s->floating));
  EXPECT_EQ(GetMainToolbar(), main_);  // the popup's object is the frame toolbar form now
  // There is one window between popup and toolbar: the popup's first child is the toolbar's
  // parent.
  EXPECT_EQ(GetParent(main_->hwnd), GetWindow(s->floating, GW_CHILD));
  LayoutFrameToolbar();
  RECT client = Client();
  EXPECT_EQ(client.top, 0);
  EXPECT_EQ(client.bottom, area.bottom);
  // Hidden: the popup goes out of sight, the client keeps the frame.
  SetFrameToolbarHidden(true);
  LayoutFrameToolbar();
  EXPECT_FALSE(IsWindowVisible(s->floating));
  client = Client();
  EXPECT_EQ(client.top, 0);
  EXPECT_EQ(client.bottom, area.bottom);
  // Shown and docked again: back at the top, the popup gone.
  SetFrameToolbarHidden(false);
  ToggleToolbarFloating(main_->hwnd);
  EXPECT_EQ(s->floating, nullptr);
  EXPECT_EQ(GetToolbarPosition(main_), uint32_t(TOOLBAR_POS_TOP));
  // While floating, the form with this id belonged to the popup; docking must give the id back to
  // the frame's own strip, or later lookups would miss it.
  EXPECT_EQ(QelformFindByGid(FORM_GID_FRAME_TOOLBAR, nullptr)->hwnd, env_.toolbar());
  EXPECT_EQ(Client().top, main_->height);
}

// Moving the toolbar from top to left shifts the client's origin from 0,24 to 34,0. To stay put on
// the screen a child must therefore move by -34,+24 inside the client: the one made at 40,50 ends
// at 6,74.
TEST_F(ToolbarFrame, MdiChildrenKeepTheirPlaceOnTheScreenWhenTheToolbarMoves) {
  HWND normal = Child(40, 50, 200, 150);
  HWND maximised = Child(100, 120, 300, 200);
  ASSERT_NE(maximised, nullptr);
  SendMessage(env_.client(), WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(maximised), 0);
  // A maximised window's own rectangle says nothing of where it will be restored, so the normal
  // position is read from its placement. That is relative to the MDI client, which itself moves,
  // hence the mapping to the screen. GetWindowPlacement needs length set beforehand.
  auto restoreOnScreen = [&] {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(maximised, &wp);
    RECT r = wp.rcNormalPosition;
    MapWindowPoints(env_.client(), nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  auto onScreen = [](HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
  };
  const RECT restoreBefore = restoreOnScreen(), normalBefore = onScreen(normal);
  SetToolbarPosition(main_, TOOLBAR_POS_LEFT);
  RelayoutDockedToolbar(main_);
  const RECT restoreAfter = restoreOnScreen(), normalAfter = onScreen(normal);
  EXPECT_EQ(restoreAfter.left, restoreBefore.left);
  EXPECT_EQ(restoreAfter.top, restoreBefore.top);
  EXPECT_EQ(normalAfter.left, normalBefore.left);
  EXPECT_EQ(normalAfter.top, normalBefore.top);
  // Correcting the restore position must not restore the window itself.
  EXPECT_TRUE(IsZoomed(maximised));
}

// Updating a toolbar's window puts it in its form's room: across the top,
// as high as the toolbar.
TEST_F(ToolbarFrame, AnUpdatedToolbarWindowTakesItsPlaceInItsForm) {
  FormObject* form = Form(0x00215555);
  HWND formWindow = CreateWindowEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, env_.client(), nullptr,
                                   GetModuleHandle(nullptr), nullptr);
  QelformSetWindowLong(formWindow, 0, QelWordOf(form));
  FormObject* t = Toolbar(form);
  t->type = FORM_TYPE_TOOLBAR_PART;
  // The width of 100 differs from the form window's 300, and the bar starts at 5,50 with 10 x 10,
  // so the expected 0,0,300,24 can only come from the update: width from the form, height from the
  // toolbar.
  t->width = 100;
  t->height = 24;
  HWND bar = CreateWindowEx(0, QelformGetClassName(FORM_SLOT_TOOLBAR), "", WS_CHILD | WS_VISIBLE, 5, 50, 10, 10,
                            formWindow, nullptr, GetModuleHandle(nullptr), nullptr);
  QelformSetWindowLong(bar, 0, QelWordOf(t));
  UpdateObjectWindow(t, true);
  const RECT r = WindowIn(bar, formWindow);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 24);
  DestroyWindow(formWindow);
}

// The toolbar window paints the framed groups that have no window of their
// own, draws owner-drawn entries through the store, and gives a static
// control its colour record's text colour on a clear background.
TEST_F(ToolbarFrame, TheToolbarWindowPaintsWindowlessGroupsAndHandsOnDrawAndColourMessages) {
  HWND bar = main_->hwnd;
  ASSERT_NE(bar, nullptr);
  FormObject* group = QelformmakeCreate(FORM_KIND_GROUP, 0);
  QelformAppendChild(main_, group);
  group->frameStyle = 1;
  group->x = 300;
  group->y = 2;
  group->width = 20;
  group->height = 10;
  // The group was added after the window was made, so a repaint is forced; UpdateWindow paints at
  // once, before the pixels are read.
  InvalidateRect(bar, nullptr, FALSE);
  UpdateWindow(bar);
  HDC dc = GetDC(bar);
  // The two pixels are opposite corners of the frame. Right and bottom are inclusive: 300 + 20 - 1
  // = 319 and 2 + 10 - 1 = 11.
  EXPECT_EQ(GetPixel(dc, 300, 2) & 0xFFFFFF, GetSysColor(COLOR_BTNSHADOW) & 0xFFFFFF);
  EXPECT_EQ(GetPixel(dc, 319, 11) & 0xFFFFFF, GetSysColor(COLOR_BTNSHADOW) & 0xFFFFFF);
  ReleaseDC(bar, dc);

  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(GetDC(nullptr), 40, 20);
  HGDIOBJ old = SelectObject(mem, bitmap);
  FormObject* entry = QelformmakeCreate(FORM_KIND_ITEM, 0);
  QelformAppendChild(group, entry);
  QelformSetTitle(entry, "Entry");
  DRAWITEMSTRUCT draw{};
  draw.CtlType = ODT_LISTBOX;
  draw.itemState = ODS_SELECTED;
  draw.hDC = mem;
  draw.rcItem = RECT{0, 0, 40, 20};
  // The entry has no window, so its address in itemData is the only way from the message to the
  // store object.
  draw.itemData = QelWordOf(entry);
  EXPECT_EQ(SendMessage(bar, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw)), 1);
  // The last pixel of the 40 x 20 rectangle shows that the selection colour fills the whole row.
  EXPECT_EQ(GetPixel(mem, 39, 19) & 0xFFFFFF, GetSysColor(COLOR_HIGHLIGHT) & 0xFFFFFF);

  FormObject* label = QelformmakeCreate(FORM_KIND_ITEM, 0);
  QelformAppendChild(group, label);
  uint8_t colors[FORM_COLOR_SIZE] = {};
  FormBlockSet32(colors, FORM_COLOR_22, RGB(10, 20, 200));
  QelformSetAttrData(label, FORM_ATTR_COLORS, colors, sizeof colors);
  HWND text = CreateWindowEx(0, "STATIC", "x", WS_CHILD, 0, 0, 10, 10, bar, nullptr, GetModuleHandle(nullptr), nullptr);
  QelformSetWindowLong(text, 0, QelWordOf(label));
  // Set to opaque first, so that a transparent mode afterwards must come from the message.
  SetBkMode(mem, OPAQUE);
  SendMessage(bar, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(mem), reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(GetTextColor(mem) & 0xFFFFFF, RGB(10, 20, 200));
  EXPECT_EQ(GetBkMode(mem), TRANSPARENT);
  DestroyWindow(text);
  // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
}

class ToolbarWait : public ToolbarFrame {
 protected:
  // The manual clock is in place before the timer system and the tool start, so no timer is
  // measured against real time. TearDown undoes this in reverse order.
  void SetUp() override {
    QelClockSetManual(1000, 0);
    InitTimerSystem(&active_);
    ToolbarFrame::SetUp();
  }
  void TearDown() override {
    ToolbarFrame::TearDown();
    ShutdownTimerSystem();
    QelClockSetReal();
  }
  // Posted messages are delivered first, since events may still be queued. The recorded list is
  // not cleared between calls, so the counts in the tests are running totals.
  std::vector<tb::Event> WaitEvents() {
    DispatchPostMsgHandler();
    std::vector<tb::Event> out;
    for (const tb::Event& e : F().events)
      if (e.msg == EVENT_MAIN_TOOLBAR_WAIT || e.msg == EVENT_MAIN_TOOLBAR_READY) out.push_back(e);
    return out;
  }
  // The clock moves before messages are processed, so that a timer that has just come due fires
  // within this call.
  void Advance(uint64_t ms) {
    QelClockAdvance(ms);
    ProcessMessages(1);
  }
  uint32_t active_ = 0;
};

TEST_F(ToolbarWait, TheMainToolbarHearsOfEachWaitAndIsReadyAQuarterSecondAfterIt) {
  main_->itemByte = 7;
  QelformSetResponseId(0x55, main_);
  TurnModalStateOn(DISPLAY_WAIT_DEFAULT);
  TurnModalStateOn(DISPLAY_WAIT_DEFAULT);  // once per wait
  std::vector<tb::Event> events = WaitEvents();
  ASSERT_EQ(events.size(), 1u);
  // Expected arguments: the low 16 bits of the window handle, 0, the toolbar's address, then the
  // item byte and the response id set above.
  const std::vector<QelWord> args = {reinterpret_cast<QelWord>(main_->hwnd) & 0xFFFF, 0, QelWordOf(main_), 7, 0x55};
  EXPECT_EQ(events[0].msg, uint32_t(EVENT_MAIN_TOOLBAR_WAIT));
  EXPECT_EQ(events[0].args, args);
  EXPECT_EQ(QelformFindByResponseId(0x55), main_);
  TurnModalStateOn(0);
  // The wait ends at this point; 249 ms later nothing has been sent, and one more millisecond
  // completes the 250.
  Advance(249);
  EXPECT_EQ(WaitEvents().size(), 1u);
  Advance(1);
  events = WaitEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].msg, uint32_t(EVENT_MAIN_TOOLBAR_READY));
  EXPECT_EQ(events[1].args, args);
  // A new wait before the timer fires cancels it.
  TurnModalStateOn(DISPLAY_WAIT_DEFAULT);
  TurnModalStateOn(0);
  Advance(100);
  TurnModalStateOn(DISPLAY_WAIT_DEFAULT);
  Advance(400);
  events = WaitEvents();
  // Only the first of these two waits adds an event. The second begins after 100 ms, before the
  // toolbar was ready, so it stops the timer without announcing itself, and 400 ms more bring no
  // ready event.
  EXPECT_EQ(events.size(), 3u);
  EXPECT_EQ(events.back().msg, uint32_t(EVENT_MAIN_TOOLBAR_WAIT));
  // While the tool walks a notification the toolbar takes no notice.
  TurnModalStateOn(0);
  ToolbarSetQuiet(true);
  Advance(300);
  // Quiet does not stop a timer that is already running: the ready event still arrives as the
  // fourth. Only the new wait below goes unannounced.
  EXPECT_EQ(WaitEvents().size(), 4u);
  TurnModalStateOn(DISPLAY_WAIT_DEFAULT);
  EXPECT_EQ(WaitEvents().size(), 4u);
  // The switch is not part of the fixture, so the test turns it off itself.
  ToolbarSetQuiet(false);
}

// When the ready event goes out, the address box of the main toolbar shows
// its list again as the store holds it.
TEST_F(ToolbarWait, TheReadyMainToolbarRefreshesItsAddressBox) {
  FormObject* box = QelformmakeCreate(FORM_KIND_ITEM, 0);
  QelformAppendChild(main_, box);
  box->type = FORM_TYPE_COMBO;
  QelformSetFlag(box, FORM_FLAG_ADDRESS_BOX);
  const uint8_t kind = 1;
  QelformSetAttrData(box, FORM_ATTR_ADDRESS_KIND, &kind, 1);
  for (const char* title : {"keyword", "http://x/"}) {
    FormObject* entry = QelformmakeCreate(FORM_KIND_ITEM, 0);
    QelformAppendChild(box, entry);
    QelformSetTitle(entry, title);
  }
  HWND combo = CreateWindowEx(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 0, 0, 100, 80, main_->hwnd,
                              nullptr, GetModuleHandle(nullptr), nullptr);
  QelformSetWindowLong(combo, 0, QelWordOf(box));
  QelformSetFlag(box, FORM_FLAG_RENDERED);
  // The store already has two entries while the control is empty, so the count of 2 at the end
  // must come from the refresh.
  ASSERT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 0);
  TurnModalStateOn(DISPLAY_WAIT_DEFAULT);
  TurnModalStateOn(0);
  Advance(250);
  EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 2);
  DestroyWindow(combo);
}

}  // namespace
