// Forms laid out and rendered into windows: measuring and placing, form
// windows in their cascade cells, modal forms, controls (radio buttons,
// spin fields, gauges, tabs), the close rule with its save questions, and
// activation.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "forms_env.h"
#include "peer_util.h"
#include "layout_render.h"
#include "plat/codepage.h"
#include "plat/operator.h"
#include "plat/snapshot.h"
#include "qel/database.h"
#include "qel/gid_names.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelformmake.h"
#include "qelviewutil_windows.h"
#include "qelmove.h"
#include "screen_colours.h"

namespace forms {
namespace {

using namespace display;
using plat::SnapshotImage;
using plat::SnapshotWindow;

// The builders here stop at the object tree. Tests that need windows render the tree themselves,
// usually with UpdateObject on the form, so sizes, flags and attributes can still be set on what a
// builder returns.
class Render : public FormsTest {
 protected:
  // A fixed-size object of that size with the stretch flags given.
  FormObject* Fixed(FormObject* parent, int w, int h, bool stretchV, bool stretchH) {
    FormObject* o = Child(parent, FORM_KIND_GROUP);
    o->requestWidth = w;
    o->requestHeight = h;
    QelformSetFlag(o, FORM_FLAG_FIXED_SIZE);
    if (stretchV) QelformSetFlag(o, FORM_FLAG_STRETCH_V);
    if (stretchH) QelformSetFlag(o, FORM_FLAG_STRETCH_H);
    return o;
  }
  // A form with a title, rendered.
  FormObject* Shown(uint32_t gid, const char* title) {
    FormObject* form = Form(gid);
    if (title != nullptr) QelformSetTitle(form, title);
    return form;
  }
  // A form of that GID holding one control of that type and slot.
  FormObject* OneControl(uint32_t gid, uint8_t type, int32_t slot) {
    FormObject* form = Form(gid);
    QelformSetTitle(form, "Control");
    FormObject* control = Child(form, FORM_KIND_GROUP);
    control->type = type;
    // The type says how the control behaves and the slot names the window class it is made with.
    // The two are set apart because types can share a class, as the radio buttons below do with
    // the check box slot.
    control->className = QelformGetClassName(slot);
    return control;
  }
  RECT WindowInClient(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    // GetWindowRect answers in screen coordinates. A null source window means the screen, and the
    // count of 2 converts both corners, so the result is relative to the MDI client's own area.
    MapWindowPoints(nullptr, env_.client(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
};

TEST_F(Render, MeasuresColumnsAndRowsFromTheirChildren) {
  struct Case {
    uint8_t stacking;
    int width, height;
  };
  // Stacking 1 is a column: the widest child gives 100 and the heights add up to 20 + 30 + 40 =
  // 90. Stacking 0 is a row: 100 + 60 + 80 = 240 wide and 40 high, the tallest child. No gaps are
  // added in either.
  const Case cases[] = {{1, 100, 90}, {0, 240, 40}};
  for (const Case& c : cases) {
    FormObject* form = Form(0x7000 + c.stacking);
    FormObject* group = Child(form, FORM_KIND_GROUP);
    group->stacking = c.stacking;
    Fixed(group, 100, 20, false, true);
    Fixed(group, 60, 30, false, false);
    Fixed(group, 80, 40, true, false);
    // Measuring also writes to the group. One child stretches across and another one down, and
    // afterwards the group carries both stretch flags although neither was set on it.
    const FormExtent size = MeasureObject(group);
    EXPECT_EQ(size.width, c.width) << int(c.stacking);
    EXPECT_EQ(size.height, c.height) << int(c.stacking);
    EXPECT_TRUE(QelformTestFlag(group, FORM_FLAG_STRETCH_V));
    EXPECT_TRUE(QelformTestFlag(group, FORM_FLAG_STRETCH_H));
  }
  // Only toolbars: the children measure nothing; an empty toolbar then
  // adds its caption-sized square (across a row: its height).
  FormObject* form = Form(0x7010);
  FormObject* group = Child(form, FORM_KIND_GROUP);
  Child(group, FORM_KIND_TOOLBAR);
  const FormExtent empty = MeasureObject(group);
  EXPECT_EQ(empty.width, 0);
  EXPECT_EQ(empty.height, GetSystemMetrics(SM_CYCAPTION));
}

TEST_F(Render, PlacesChildrenInOrderSkippingHiddenOnesAndCentresLabelledControls) {
  FormObject* form = Form(0x7020);
  FormObject* column = Child(form, FORM_KIND_GROUP);
  column->stacking = 1;
  FormObject* a = Fixed(column, 50, 10, false, false);
  FormObject* hidden = Fixed(column, 50, 25, false, false);
  QelformSetFlag(hidden, FORM_FLAG_HIDDEN);
  FormObject* b = Fixed(column, 50, 10, false, false);
  MeasureObject(column);
  // The column gets 200 pixels of height for two visible children of 10 that do not stretch. The
  // second therefore follows the first at 10; counting the hidden one would put it at 35.
  PlaceObject(0, 0, 50, 200, column);
  EXPECT_EQ(a->y, 0);
  EXPECT_EQ(b->y, 10) << "a hidden child takes no place and no gap";

  // A control 20 high with a 30-high label on its left moves 5 down and
  // by the label's width right, against the same control without label.
  FormObject* row = Child(form, FORM_KIND_GROUP);
  FormObject* plain = Child(row, FORM_KIND_EDIT);
  FormObject* labelled = Child(row, FORM_KIND_EDIT);
  for (FormObject* o : {plain, labelled}) o->requestHeight = 20;
  // The label stays attached to the object after the test body ends, so it is allocated memory and
  // not a local variable.
  labelled->label = static_cast<FormLabel*>(Mem_StdAlloc2(sizeof(FormLabel), MEM_REQUIRED));
  *labelled->label = FormLabel{nullptr, 40, 30, 0};
  MeasureObject(plain);
  MeasureObject(labelled);
  // Both controls are placed at the same origin in the space they measured for themselves. Only
  // differences are compared below, so an offset common to both cancels out.
  PlaceObject(0, 0, plain->allotWidth, plain->allotHeight, plain);
  PlaceObject(0, 0, labelled->allotWidth, labelled->allotHeight, labelled);
  // The label is 30 high and the control 20, so centring moves the control (30 - 20) / 2 = 5 down.
  // The label's 40 pixels of width push it to the right.
  EXPECT_EQ(labelled->y - plain->y, 5);
  EXPECT_EQ(labelled->x - plain->x, 40);
}

// Each control is measured in its own font, whichever fonts were measured
// before it: more fonts than are kept, fonts deleted and made again (so
// that a handle may come back for another font), asked twice over.
TEST_F(Render, ControlsAreMeasuredInTheirOwnFonts) {
  FormObject* form = Form(0x7028);
  FormObject* edit = Child(form, FORM_KIND_EDIT);
  HDC dc = CreateCompatibleDC(nullptr);
  // Negative heights ask for a character height rather than a cell height. Six heights in two
  // weights give twelve different fonts, each of them deleted before the next is made.
  const int heights[] = {-9, -30, -12, -24, -16, -40};
  for (int weight : {FW_NORMAL, FW_BOLD}) {
    for (int height : heights) {
      HFONT font = CreateFont(height, 0, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
      HGDIOBJ old = SelectObject(dc, font);
      TEXTMETRIC tm{};
      GetTextMetrics(dc, &tm);
      // A font must not be selected in a device context when it is deleted, so the old one goes
      // back in before DeleteObject.
      SelectObject(dc, old);
      edit->hFont = font;
      QelformmakeMeasureControl(edit, 0);
      // The object lets go of the font before it is deleted and never keeps a dead handle.
      edit->hFont = nullptr;
      DeleteObject(font);
      // The width is 20 average characters and 8 pixels more: an average of 7 gives 148. The
      // height below is one text line with its external leading and 6 pixels more. A size
      // remembered for another font would miss both.
      EXPECT_EQ(edit->width, 20 * tm.tmAveCharWidth + 8) << height << " " << weight;
      EXPECT_EQ(edit->height, tm.tmHeight + tm.tmExternalLeading + 6) << height << " " << weight;
    }
  }
  DeleteDC(dc);
}

TEST_F(Render, CascadeCellsDivideTheClientInThree) {
  struct Case {
    int32_t extent, size, index, expected;
  };
  // The free space is 799 - 199 = 600 and each step takes half of it: 0, 300, 600. In the last row
  // the window is larger than the extent, and the place is 0 instead of a negative number.
  const Case cases[] = {{799, 199, 0, 0}, {799, 199, 1, 300}, {799, 199, 2, 600}, {100, 300, 2, 0}};
  for (const Case& c : cases) EXPECT_EQ(QelviewutilPlaceCascade(c.extent, c.size, c.index), c.expected) << c.index;
}

TEST_F(Render, FormsOpenAsMdiChildrenInTheirCellWithUntitledTitles) {
  struct Case {
    uint8_t cascade;
    int column, row;  // 0 start, 1 centre, 2 end
  };
  // Cells 1 to 9 run along the rows from the top left: 3 is column 2 of row 0, and 7 is column 0
  // of row 2. Cell 0 means the centre.
  const Case cases[] = {{0, 1, 1}, {1, 0, 0}, {3, 2, 0}, {7, 0, 2}, {9, 2, 2}};
  RECT clientRect{};
  GetWindowRect(env_.client(), &clientRect);
  int width = clientRect.right - clientRect.left;
  // The expected places are worked out from an odd width, so 800 counts as 799. Only the width is
  // treated so; the height is used as it is.
  if (width % 2 == 0) --width;
  const int height = clientRect.bottom - clientRect.top;
  uint32_t gid = 0x7100;
  for (const Case& c : cases) {
    FormObject* form = Form(++gid);
    form->cascadePos = c.cascade;
    form->requestWidth = 120;
    form->requestHeight = 60;
    ASSERT_EQ(UpdateObject(form), 1u);
    ASSERT_NE(form->hwnd, nullptr);
    EXPECT_TRUE(QelformTestFlag(form, FORM_FLAG_RENDERED));
    char cls[32] = "";
    GetClassName(form->hwnd, cls, sizeof cls);
    EXPECT_STREQ(cls, "QEL Child");
    EXPECT_EQ(GetParent(form->hwnd), env_.client());
    char title[32] = "";
    GetWindowText(form->hwnd, title, sizeof title);
    EXPECT_STREQ(title, "Untitled");
    RECT r{};
    // The window's real size is read back because its frame adds to the 120 x 60 that were asked
    // for. The expected places depend on this outer size.
    GetWindowRect(form->hwnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    const int xs[3] = {0, (width - w) / 2, width - w};
    const int ys[3] = {0, (height - h) / 2, height - h};
    const RECT at = WindowInClient(form->hwnd);
    EXPECT_EQ(at.left, xs[c.column]) << int(c.cascade);
    EXPECT_EQ(at.top, ys[c.row]) << int(c.cascade);
  }
}

TEST_F(Render, ControlsGetWindowsOfTheirClassesInsideTheForm) {
  FormObject* form = Form(0x7200);
  QelformSetTitle(form, "Controls");
  form->stacking = 1;
  struct Case {
    uint8_t kind;
    const char* cls;
  };
  // The objects are made in the order of these rows and checked by the same index. The frame check
  // further down relies on objects[0] being the edit field.
  const Case cases[] = {{FORM_KIND_EDIT, "_QEL_EDIT"}, {FORM_KIND_PLAIN_BUTTON, "_QEL_BUTTON"},
                        {FORM_KIND_TYPE_AHEAD_LIST, "_QEL_LISTBOX"}};
  std::vector<FormObject*> objects;
  for (const Case& c : cases) objects.push_back(Child(form, c.kind));
  ASSERT_EQ(UpdateObject(form), 1u);
  int lastBottom = -1;
  for (size_t i = 0; i < objects.size(); ++i) {
    FormObject* o = objects[i];
    ASSERT_NE(o->hwnd, nullptr) << i;
    EXPECT_EQ(GetParent(o->hwnd), form->hwnd);
    char cls[32] = "";
    GetClassName(o->hwnd, cls, sizeof cls);
    EXPECT_STREQ(cls, cases[i].cls);
    EXPECT_TRUE(IsWindowVisible(o->hwnd));
    RECT r{};
    GetWindowRect(o->hwnd, &r);
    // An object's x and y count from the form's client area, so the window's rectangle is
    // converted to that before the two are compared.
    MapWindowPoints(nullptr, form->hwnd, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, o->x);
    EXPECT_EQ(r.top, o->y);
    EXPECT_GT(r.top, lastBottom) << "a column places its children one below the other";
    // The bottom of a RECT is the first row outside it, so this keeps the last row inside. A child
    // ending at 30 leaves 29 here: the next one may start at 30 but not at 29. The -1 at the start
    // lets the first child stand at 0.
    lastBottom = r.bottom - 1;
  }
  // An empty field shows on the form of the window colour: it is framed.
  RedrawWindow(form->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  SnapshotImage field;
  ASSERT_TRUE(SnapshotWindow(objects[0]->hwnd, &field));
  // With more than 6 columns, column 3 lies clear of the frame on both sides.
  ASSERT_GT(field.width, 6);
  const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
  // A COLORREF keeps red in its lowest byte, while the snapshot's pixels are RRGGBB. The frame
  // colour has to be put together in the other order before the comparison.
  EXPECT_EQ(field.At(0, field.height / 2), uint32_t(GetRValue(frame) << 16 | GetGValue(frame) << 8 | GetBValue(frame)))
      << "its frame";
  EXPECT_EQ(field.At(3, field.height / 2), 0xFFFFFFu) << "inside";
  // A second update with nothing changed makes no new windows.
  const HWND before = objects[0]->hwnd;
  UpdateObject(form);
  EXPECT_EQ(objects[0]->hwnd, before);
}

// An edit field's window takes the field's tab stops.
TEST_F(Render, AnEditFieldTakesItsTabStops) {
  FormObject* form = Form(0x7204);
  FormObject* field = Child(form, FORM_KIND_EDIT);
  field->type = FORM_TYPE_EDIT;
  field->tabStops = static_cast<char*>(Mem_StdAlloc2(4, 0));
  // Three stops and the zero that ends them make up the four bytes. The zero ends the list and is
  // not a stop, so the count sent to the window must be 3 and not 4.
  std::memcpy(field->tabStops, "\x10\x20\x30", 4);
  HWND hwnd = BindWindow(field);
  // Messages from binding the window are dropped here, so that only what the update sends is
  // counted.
  WindowMessages().clear();
  UpdateObjectWindow(field, true);
  std::vector<WPARAM> counts;
  for (const WindowMessage& m : WindowMessages())
    if (m.window == hwnd && m.msg == EM_SETTABSTOPS) counts.push_back(m.wParam);
  // Comparing the whole list checks two things at once: the message comes exactly once, and its
  // wParam, the number of stops, is 3. The positions themselves are not looked at.
  EXPECT_EQ(counts, std::vector<WPARAM>{3});
  DestroyWindow(hwnd);
}

TEST_F(Render, ResizingAStretchingFormLaysItOutAgain) {
  FormObject* form = Form(0x7210);
  QelformSetTitle(form, "Stretch");
  form->stacking = 1;
  FormObject* edit = Child(form, FORM_KIND_EDIT);
  QelformSetFlag(edit, FORM_FLAG_STRETCH_H);
  QelformSetFlag(edit, FORM_FLAG_STRETCH_V);
  ASSERT_EQ(UpdateObject(form), 1u);
  RECT before{};
  GetWindowRect(edit->hwnd, &before);
  RECT frame{};
  GetWindowRect(form->hwnd, &frame);
  // MoveWindow sends the size message before it returns, so the new layout can be measured on the
  // next lines without running a message loop. As the form's only child, stretching both ways, the
  // edit field takes up all of the added 100 x 50.
  MoveWindow(form->hwnd, 0, 0, frame.right - frame.left + 100, frame.bottom - frame.top + 50, TRUE);
  RECT after{};
  GetWindowRect(edit->hwnd, &after);
  EXPECT_EQ((after.right - after.left) - (before.right - before.left), 100);
  EXPECT_EQ((after.bottom - after.top) - (before.bottom - before.top), 50);
}

// A stretching form laid out wider than its window can be made: the size
// its window gets as it is made differs from the layout, and the window is
// made once (not made again from inside its own making until the stack
// runs out).
TEST_F(Render, AFormWiderThanItsWindowIsMadeOnce) {
  FormObject* form = Form(0x7211);
  QelformSetTitle(form, "Wide");
  form->stacking = 0;
  // A fixed 6000 pixels make the row wider than the window can become, and the stretching field
  // beside it is what makes a change of size call for a new layout.
  Fixed(form, 6000, 40, false, false);
  FormObject* edit = Child(form, FORM_KIND_EDIT);
  QelformSetFlag(edit, FORM_FLAG_STRETCH_H);
  QelformSetFlag(edit, FORM_FLAG_STRETCH_V);
  ASSERT_EQ(UpdateObject(form), 1u);
  ASSERT_NE(form->hwnd, nullptr);
  EXPECT_TRUE(IsWindow(form->hwnd));
  int windows = 0;
  // Counts the MDI client's children that belong to this form. A window made a second time would
  // show up here even when form->hwnd names a valid one.
  for (HWND w = GetWindow(env_.client(), GW_CHILD); w != nullptr; w = GetWindow(w, GW_HWNDNEXT))
    windows += QelformFromWindow(w) == form ? 1 : 0;
  EXPECT_EQ(windows, 1);
}

TEST_F(Render, ModalFormWithoutTitleHasASizingBorderAndDisablesTheFrame) {
  FormObject* form = Form(0x7300);
  QelformSetFlag(form, FORM_FLAG_MODAL);
  ASSERT_EQ(UpdateObject(form), 1u);
  ASSERT_NE(form->hwnd, nullptr);
  const LONG_PTR style = GetWindowLongPtr(form->hwnd, GWL_STYLE);
  EXPECT_EQ(style & (WS_POPUP | WS_BORDER | WS_THICKFRAME), WS_POPUP | WS_BORDER | WS_THICKFRAME);
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together. Finding only WS_BORDER under that mask means
  // the dialog frame bit is off, and a title bar needs both.
  EXPECT_EQ(style & WS_CAPTION, WS_BORDER) << "no title bar";
  EXPECT_TRUE(IsWindowVisible(form->hwnd));
  // The frame is disabled when the modal window is told that it is active, so the message is sent
  // directly and the test does not depend on which window the system has activated.
  SendMessage(form->hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_FALSE(IsWindowEnabled(env_.frame()));
  // SC_CLOSE from the system menu is ignored; WM_CLOSE enables the frame.
  EXPECT_EQ(SendMessage(form->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0), 1);
  EXPECT_TRUE(IsWindow(form->hwnd));
  // This comes after the SC_CLOSE check because that one needs the window still there and the
  // frame still disabled.
  SendMessage(form->hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindowEnabled(env_.frame()));
}

TEST_F(Render, ActivationWritesTheFormIdToTheLastFormRecord) {
  FormObject* first = Form(0x00201001);
  QelformSetTitle(first, "First");
  FormObject* second = Form(0x00201002);
  QelformSetTitle(second, "Second");
  UpdateObject(first);
  UpdateObject(second);
  // The second form was rendered last, so activating the first is a real change. For the MDI
  // client, wParam names the child to activate.
  SendMessage(env_.client(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(first->hwnd), 0);
  uint32_t id = 0, length = 0;
  // The buffer and the reported length are checked apart: the record must hold exactly the four
  // bytes of the form's whole GID.
  ASSERT_NE(DB_GetSized(GID_LAST_FORM, &id, sizeof id, &length), nullptr);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(id, 0x00201001u);
}

TEST_F(Render, SpinStepsStayWithinTheRange) {
  FormObject* spin = OneControl(0x7400, FORM_TYPE_SPIN, FORM_SLOT_SPIN);
  FormObject* form = QelformGetTopLevel(spin);
  uint32_t* pair = QelformGetValuePair(spin);
  // The three words are the lowest value, the highest value and the step. With 0, 10 and 3, a step
  // down from 5 gives 2, and a step up from 9 would give 12 and stops at 10.
  pair[0] = 0;
  pair[1] = 10;
  pair[2] = 3;
  ASSERT_EQ(UpdateObject(form), 1u);
  ASSERT_NE(spin->hwnd, nullptr);
  RECT r{};
  GetWindowRect(spin->hwnd, &r);
  // The upper part of the field's right end steps up and the lower part steps down. The right and
  // bottom of a RECT lie outside the window, so the points are taken a little inside.
  const POINT up{r.right - 2, r.top + 1}, down{r.right - 2, r.bottom - 2};
  struct Case {
    const char* shown;
    POINT where;
    const char* after;
  };
  // A number outside the range goes to the nearer end instead of being stepped: 12 with a step
  // down shows 10, not 9. Text that is no number counts as 0, so "abc" with a step up shows 3.
  const Case cases[] = {{"9", up, "10"}, {"10", up, "10"}, {"12", up, "10"}, {"12", down, "10"},
                        {"-4", down, "0"}, {"0", down, "0"}, {"abc", up, "3"}, {"5", down, "2"}};
  for (const Case& c : cases) {
    SetWindowText(spin->hwnd, c.shown);
    // The step message carries no direction, both its parameters being 0. The control tells up
    // from down by where the cursor is, so the cursor has to be placed before the message is sent.
    SetCursorPos(c.where.x, c.where.y);
    SendMessage(spin->hwnd, kSpinStep, 0, 0);
    char text[16] = "";
    GetWindowText(spin->hwnd, text, sizeof text);
    EXPECT_STREQ(text, c.after) << c.shown;
  }
  // Typing a minus sign is dropped; digits go in.
  SetWindowText(spin->hwnd, "");
  SendMessage(spin->hwnd, WM_CHAR, '-', 0);
  SendMessage(spin->hwnd, WM_CHAR, '7', 0);
  char text[16] = "";
  GetWindowText(spin->hwnd, text, sizeof text);
  EXPECT_STREQ(text, "7");
}

// The share of blue pixels in the gauge's middle row.
double BlueShare(HWND gauge) {
  SnapshotImage image;
  // A failed snapshot gives -1, which lies outside the tolerance around every expected share and
  // so fails the caller's check instead of passing as an empty gauge.
  if (!SnapshotWindow(gauge, &image) || image.width <= 0) return -1;
  // Half the height and a quarter more: for a height of 8 this is row 4 + 2 = 6.
  const int y = image.height / 2 + image.height / 4;
  int blue = 0;
  for (int x = 0; x < image.width; ++x) {
    const uint32_t px = image.pixels[static_cast<size_t>(y) * image.width + x];
    // Pixels are RRGGBB with blue in the lowest byte. The limits accept shades near pure blue and
    // turn down white and grey, whose red and green are high as well.
    if ((px & 0xFF) > 0xC0 && ((px >> 8) & 0xFF) < 0x40 && ((px >> 16) & 0xFF) < 0x40) ++blue;
  }
  return static_cast<double>(blue) / image.width;
}

TEST_F(Render, GaugeFillsItsShareAndNeverDividesByAZeroRange) {
  FormObject* gauge = OneControl(0x7500, FORM_TYPE_GAUGE, FORM_SLOT_GAUGE);
  FormObject* form = QelformGetTopLevel(gauge);
  gauge->requestWidth = 200;
  gauge->requestHeight = 8;  // lower than the font: no text
  ASSERT_EQ(UpdateObject(form), 1u);
  ASSERT_NE(gauge->hwnd, nullptr);
  struct Case {
    uint32_t position, range;
    double share;
  };
  // The first row needs more than 16 bits for both numbers, so they have to be taken from the
  // whole lParam. A range of 0 must show an empty gauge, whatever the position.
  const Case cases[] = {{2000000, 4000000, 0.5}, {25, 100, 0.25}, {5, 0, 0.0}, {0, 100, 0.0}};
  for (const Case& c : cases) {
    SendMessage(gauge->hwnd, kGaugeSetRange, 0, c.range);
    SendMessage(gauge->hwnd, kGaugeSetPos, 0, c.position);
    // On a gauge about 200 pixels wide, 0.02 allows for some 4 pixels of frame and rounding.
    EXPECT_NEAR(BlueShare(gauge->hwnd), c.share, 0.02) << c.position << "/" << c.range;
  }
}

TEST_F(Render, RadioButtonIsCheckedOnlyWhenNoVisibleSiblingIsOn) {
  FormObject* form = Form(0x7600);
  QelformSetTitle(form, "Radio");
  FormObject* group = Child(form, FORM_KIND_GROUP);
  FormObject* on = Child(group, FORM_KIND_GROUP);
  FormObject* off = Child(group, FORM_KIND_GROUP);
  for (FormObject* o : {on, off}) {
    o->type = FORM_TYPE_RADIO;
    o->className = QelformGetClassName(FORM_SLOT_CHECKBOX);
    // Both buttons ask for a tab stop, so the one missing after the update was taken away by the
    // rendering. That leaves the Tab key one stop in the group, at the checked button.
    o->style |= WS_TABSTOP;
  }
  on->value = 1;
  ASSERT_EQ(UpdateObject(form), 1u);
  EXPECT_EQ(GetWindowLongPtr(off->hwnd, GWL_STYLE) & WS_TABSTOP, 0) << "a button behind the checked one";
  EXPECT_NE(GetWindowLongPtr(on->hwnd, GWL_STYLE) & WS_TABSTOP, 0);
  // The search answers with the checked object itself, starting from the group that holds both
  // buttons.
  EXPECT_EQ(FindCheckedChild(group), on);
}

TEST_F(Render, TabsAreAsWideAsTheirTitlesAndEveryTabControlShowsItsFirstPage) {
  FormObject* form = Form(0x7700);
  QelformSetTitle(form, "Tabs");
  form->stacking = 1;
  std::vector<FormObject*> tabs;
  const char* titles[] = {"One", "Second", "Third page"};
  // Several tab controls stand in one form because each has to select a first page of its own; a
  // selection kept once for the form would leave the later ones without a visible page.
  for (int t = 0; t < 7; ++t) {
    FormObject* tab = Child(form, FORM_KIND_TAB_CONTROL);
    tabs.push_back(tab);
    for (const char* title : titles) {
      FormObject* page = Child(tab, FORM_KIND_GROUP);
      QelformSetTitle(page, title);
      Child(page, FORM_KIND_EDIT);
    }
  }
  ASSERT_EQ(UpdateObject(form), 1u);
  for (size_t t = 0; t < tabs.size(); ++t) {
    ASSERT_NE(tabs[t]->hwnd, nullptr);
    EXPECT_EQ(SendMessage(tabs[t]->hwnd, kTabCount, 0, 0), 3) << t;
    FormObject* first = tabs[t]->firstChild;
    ASSERT_NE(first->hwnd, nullptr) << t;
    EXPECT_TRUE(IsWindowVisible(first->hwnd)) << "tab control " << t << " shows its first page";
    EXPECT_FALSE(IsWindowVisible(first->nextSibling->hwnd));
  }
  // Widths are title width + 18; each tab starts one pixel after the last.
  HWND h = tabs[0]->hwnd;
  HDC dc = GetDC(h);
  SelectObject(dc, QelviewutilGetDefaultFont());
  int32_t expectedLeft = 0;
  int index = 0;
  for (FormObject* page = tabs[0]->firstChild; page != nullptr; page = page->nextSibling, ++index) {
    // The tab's data is read as plain 32-bit words, so the indexes used below depend on the order
    // of its fields. Moving a field there means changing the numbers here.
    const auto* data = static_cast<const int32_t*>(QelformGetAttr(page, FORM_ATTR_TAB_DATA, nullptr));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[2], expectedLeft) << index;  // tabLeft
    // The part beyond the 18 pixels is the title, so this fails when a title was measured as
    // empty.
    EXPECT_GT(data[4] - data[2], 18) << index;  // tabRight - tabLeft
    // The right edge still belongs to the tab: one that runs from 0 to 50 puts the next at 51.
    expectedLeft = data[4] + 1;
  }
  ReleaseDC(h, dc);
  // Selecting by keys and the title copy.
  SendMessage(h, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(SendMessage(h, kTabGetPage, 0, 0), 1);
  // The control is on page 1 here. The first step left goes back to page 0 and the second goes
  // round to page 2, the last of the three.
  SendMessage(h, WM_KEYDOWN, VK_LEFT, 0);
  SendMessage(h, WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(SendMessage(h, kTabGetPage, 0, 0), 2) << "left from the first page wraps to the last";
  char small[5];
  std::memset(small, 'x', sizeof small);
  // The buffer has five bytes but the call is told four: three characters and the closing zero.
  // The fifth byte keeps its 'x' only if the copy respects that number.
  EXPECT_EQ(GetTabTitle(h, 2, small, 4), 1u);
  EXPECT_STREQ(small, "Thi");
  EXPECT_EQ(small[4], 'x') << "the copy stays inside its buffer";
  // The title was set as "Second" and is looked for in capitals, so the search must ignore case.
  // It answers with the index of the page.
  EXPECT_EQ(SendMessage(h, kTabFindTitle, 0, reinterpret_cast<LPARAM>("SECOND")), 1);
}

// A page added to a shown tab control becomes its current page, without
// the focus; a hidden one does not.
TEST_F(Render, APageAddedLaterBecomesCurrentUnlessHidden) {
  FormObject* form = Form(0x7701);
  QelformSetTitle(form, "Tabs");
  FormObject* tab = Child(form, FORM_KIND_TAB_CONTROL);
  for (const char* title : {"One", "Two"}) {
    FormObject* page = Child(tab, FORM_KIND_GROUP);
    QelformSetTitle(page, title);
    Child(page, FORM_KIND_EDIT);
  }
  ASSERT_EQ(UpdateObject(form), 1u);
  ASSERT_NE(tab->hwnd, nullptr);
  EXPECT_EQ(SendMessage(tab->hwnd, kTabGetPage, 0, 0), 0) << "the first showing selects the page of the value";
  // The focus is put on a field of the first page, which is hidden once the new page is shown.
  // That makes it the hardest case for the rule that the focus stays where it was.
  SetFocus(tab->firstChild->firstChild->hwnd);
  HWND focus = GetFocus();
  FormObject* hidden = Child(tab, FORM_KIND_GROUP);
  QelformSetTitle(hidden, "Hidden");
  // The hidden page is added in the same update as the third one and before it, so the control has
  // to pass over it when it chooses its new current page.
  QelformSetFlag(hidden, FORM_FLAG_HIDDEN);
  FormObject* third = Child(tab, FORM_KIND_GROUP);
  QelformSetTitle(third, "Three");
  Child(third, FORM_KIND_EDIT);
  ASSERT_EQ(UpdateObject(form), 1u);
  ASSERT_NE(third->hwnd, nullptr);
  const auto* data = static_cast<const uint32_t*>(QelformGetAttr(third, FORM_ATTR_TAB_DATA, nullptr));
  ASSERT_NE(data, nullptr);
  // The index is read from the page's own data and not written as a number, so the check holds
  // whether or not the hidden page in front is counted. The next check only asks that it comes
  // after the first two, at 0 and 1.
  EXPECT_EQ(SendMessage(tab->hwnd, kTabGetPage, 0, 0), LRESULT(data[13])) << "pageIndex of the third page";
  EXPECT_GE(data[13], 2u);
  EXPECT_TRUE(IsWindowVisible(third->hwnd));
  EXPECT_FALSE(IsWindowVisible(tab->firstChild->hwnd));
  EXPECT_EQ(GetFocus(), focus) << "the new page does not take the focus";
}

// Pictures in tabs: a tab is as wide as its title and picture with 22
// pixels more; the picture stands 6 pixels in from the tab's left edge with
// the title after it, or in the middle of a tab without a title; a page
// whose picture is its background (flag 47) has a plain tab. Read from our
// picture of the control by PIL.
TEST_F(Render, TabPicturesStandBesideTheirTitles) {
  const std::string bmp = env_.host() + "/tab_picture.bmp";
  peer::Run("convert -size 12x10 xc:'#FF0000' -type TrueColor BMP3:" + bmp);
  const std::vector<uint8_t> data = peer::ReadFile(bmp);
  ASSERT_FALSE(data.empty());
  // The record is a 40-byte header followed by the whole BMP file. The length of the file stands
  // at byte 22, which is not a multiple of four, so it is copied in as bytes.
  std::vector<uint8_t> record(40, 0);
  const uint32_t length = uint32_t(data.size());
  std::memcpy(&record[22], &length, 4);
  record.insert(record.end(), data.begin(), data.end());
  const uint32_t picture = 0x01000777;
  ASSERT_EQ(DB_PutArt(picture, record.data(), uint32_t(record.size())), 1u);

  FormObject* form = Form(0x7701);
  QelformSetTitle(form, "Tab pictures");
  form->stacking = 1;
  FormObject* tab = Child(form, FORM_KIND_TAB_CONTROL);
  struct Page {
    const char* title;
    bool background;
  };
  // One page for each rule: picture and title, picture alone, and a picture that serves as the
  // page's background. All three use the same picture, so their widths can be compared.
  const Page pages[] = {{"Pic", false}, {nullptr, false}, {"Back", true}};
  for (const Page& p : pages) {
    FormObject* page = Child(tab, FORM_KIND_GROUP);
    if (p.title != nullptr) QelformSetTitle(page, p.title);
    QelformSetAttrData(page, FORM_ATTR_PICTURE, &picture, 4);
    if (p.background) QelformSetFlag(page, FORM_FLAG_BACKGROUND_PICTURE47);
    Child(page, FORM_KIND_EDIT);
  }
  ASSERT_EQ(UpdateObject(form), 1u);
  ASSERT_NE(tab->hwnd, nullptr);
  // TabPageData as words: tab left 2, top 3, right 4, bottom 5; label
  // left 6, top 7, right 8, bottom 9; offset 10.
  std::vector<const int32_t*> tabs;
  for (FormObject* page = tab->firstChild; page != nullptr; page = page->nextSibling) {
    tabs.push_back(static_cast<const int32_t*>(QelformGetAttr(page, FORM_ATTR_TAB_DATA, nullptr)));
    ASSERT_NE(tabs.back(), nullptr);
  }
  auto width = [](const int32_t* d) { return d[4] - d[2]; };
  // The label's rectangle is 4 pixels wider than the text in it. Taking the text width from there
  // keeps the test free of a font measurement of its own.
  auto titleWidth = [](const int32_t* d) { return d[8] - d[6] - 4; };
  // 12 is the width of the picture, so a title 20 wide gives a tab of 20 + 12 + 22 = 54. The tab
  // without a title is 12 + 22 = 34, and the background page has only the 18 of a plain tab.
  EXPECT_EQ(width(tabs[0]), titleWidth(tabs[0]) + 12 + 22);
  EXPECT_EQ(tabs[0][6] - tabs[0][2], 12 + 7) << "the title starts after the picture";
  EXPECT_EQ(width(tabs[1]), 12 + 22);
  EXPECT_EQ(width(tabs[2]), titleWidth(tabs[2]) + 18);

  const std::string png = env_.host() + "/tab_pictures.png";
  // The control is painted in full first, so that the picture taken on the next line shows its
  // present state.
  RedrawWindow(tab->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  ASSERT_TRUE(plat::SnapshotWindowToPng(tab->hwnd, png));
  std::string probes;
  // The picture is 10 high and centred in the height of the label: a label 20 high puts its top 5
  // below the label's own.
  auto pictureTop = [](const int32_t* d) { return d[7] + (d[9] - d[7] - 10) / 2; };
  const int32_t* a = tabs[0];
  const int32_t* b = tabs[1];
  // The tab's place is kept without the control's offset, which has to be added to get the column
  // where it is drawn.
  const int aLeft = a[2] + a[10], bLeft = b[2] + b[10];
  // The first picture covers columns 6 to 6 + 12 - 1 = 17, so 4 and 19 must not be red. The tab
  // without a title is 34 wide and leaves (34 - 12) / 2 = 11 on each side: 11 to 22 are red, 10
  // and 23 are not.
  const POINT points[] = {
      {aLeft + 6, pictureTop(a)},       {aLeft + 17, pictureTop(a) + 9},   // the picture's corners
      {aLeft + 4, pictureTop(a) + 5},   {aLeft + 19, pictureTop(a) + 5},   // either side of it
      {bLeft + 11, pictureTop(b) + 5},  {bLeft + 22, pictureTop(b) + 5},   // centred: 11 in from each side
      {bLeft + 10, pictureTop(b) + 5},  {bLeft + 23, pictureTop(b) + 5},
  };
  for (const POINT& p : points) probes += " " + std::to_string(p.x) + "," + std::to_string(p.y);
  int status = 0;
  std::istringstream out(peer::Run("/usr/bin/python3 " + std::string(QEL_SOURCE_DIR) +
                                       "/tests/display/pixel_probe.py '" + png + "'" + probes + " '#FF0000'",
                                   &status));
  ASSERT_EQ(status, 0);
  // One answer for each point, in the order of the list above.
  const bool red[] = {true, true, false, false, true, true, false, false};
  for (size_t i = 0; i < std::size(points); ++i) {
    std::string hex;
    out >> hex;
    EXPECT_EQ(hex == "FF0000", red[i]) << i << ": " << points[i].x << "," << points[i].y << " " << hex;
  }
  std::string count;
  out >> count;
  // The count is hexadecimal: F0 is 240, which is 2 x 12 x 10. A picture drawn in the third tab as
  // well would raise it.
  EXPECT_EQ(count, "F0") << "two pictures of 12 x 10, none in the background page's tab";
}

// The tab control's edges, seen on its current tab: the highlight pen just
// inside the left edge, the shadow pen just inside the right one. At 16 colours both
// take the edge shadow colour (the highlight white when that is 0); on a
// real 16-colour screen they land on the screen's nearest colour.
TEST_F(Render, AtSixteenColoursTheTabEdgesTakeTheShadowColour) {
  struct Case {
    const char* what;
    plat::ScreenColors screen;
    // The number of bits given to the forms is set apart from what the screen can show. With 4
    // bits on a true-colour screen, the choice of colour can be seen before a real 16-colour
    // screen rounds it.
    uint32_t bits;
    COLORREF edgeShadow;
    uint32_t highlight, shadow;  // RRGGBB on the screen
  };
  // With 24 bits the yellow highlight and the blue shadow stay apart. With 4 bits the shadow
  // colour 0000C8 is used for both. A 16-colour screen turns it into 0000FF, since C8 is 55 away
  // from FF and 72 away from 80.
  const Case cases[] = {
      {"24 bits", plat::ScreenColors::TrueColor, 24, RGB(0, 0, 200), 0xFFFF00, 0x0000C8},
      {"4 bits", plat::ScreenColors::TrueColor, 4, RGB(0, 0, 200), 0x0000C8, 0x0000C8},
      {"a 16-colour screen", plat::ScreenColors::Colors16, 4, RGB(0, 0, 200), 0x0000FF, 0x0000FF},
      {"a 16-colour screen, no shadow colour", plat::ScreenColors::Colors16, 4, 0, 0xFFFFFF, 0x000000},
  };
  uint32_t gid = 0x7720;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set up before the form is made and kept until the round ends, so the form is built, painted
    // and read under the same screen.
    display_test::ScreenColours screen(c.screen, c.bits);
    FormObject* form = Form(gid++);
    QelformSetTitle(form, "Edges");
    FormObject* tab = Child(form, FORM_KIND_TAB_CONTROL);
    uint8_t* colors = QelformaidGetColors(tab);
    ASSERT_NE(colors, nullptr);
    // The highlight is yellow, a colour that none of the 4-bit rows expects; finding it there
    // would mean that the replacement did not happen.
    FormBlockSet32(colors, FORM_COLOR_42, RGB(255, 255, 0));
    FormBlockSet32(colors, FORM_COLOR_46, c.edgeShadow);
    for (const char* title : {"One", "Two"}) {
      FormObject* page = Child(tab, FORM_KIND_GROUP);
      QelformSetTitle(page, title);
      Child(page, FORM_KIND_EDIT);
    }
    ASSERT_EQ(UpdateObject(form), 1u);
    ASSERT_NE(tab->hwnd, nullptr);
    RedrawWindow(tab->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    SnapshotImage image;
    ASSERT_TRUE(SnapshotWindow(tab->hwnd, &image));
    // The current tab is drawn 2 pixels wider on each side than its place
    // (TabPageData words: tab left 2, top 3, right 4, bottom 5, offset 10).
    const auto* d = static_cast<const int32_t*>(QelformGetAttr(tab->firstChild, FORM_ATTR_TAB_DATA, nullptr));
    ASSERT_NE(d, nullptr);
    // The 2 pixels on each side are the extra width of the current tab, and the row halfway down
    // its height keeps clear of its corners.
    const int left = d[2] + d[10] - 2, right = d[4] + d[10] + 2, y = (d[3] + d[5]) / 2;
    // The pixel read at right - 1 has to lie inside the picture that was taken.
    ASSERT_LT(right, image.width);
    EXPECT_EQ(image.At(left + 1, y), c.highlight) << "inside the left edge";
    EXPECT_EQ(image.At(right - 1, y), c.shadow) << "inside the right edge";
  }
}

// A file service that records the close rule's calls.
std::vector<std::pair<uint32_t, std::vector<QelWord>>> g_fileCalls;
// What the file service answers to message 6. In the test below 0 lets the form close and 1 keeps
// it open.
QelWord g_saveAnswer = 0;
QelWord FileService(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  // The arguments are copied because the array belongs to the caller, while the test reads them
  // after the call has ended.
  g_fileCalls.push_back({msg, std::vector<QelWord>(args, args + nargs)});
  *result = 1;
  // A number the test can recognise: the calls that follow must hand back this 77.
  if (msg == MSG_FILE_NEW) return 77;
  if (msg == 6) return g_saveAnswer;
  return 0;
}

TEST_F(Render, CloseRuleAsksForEachChangedFieldAndSavesThroughTheFileService) {
  ASSERT_NE(ToolRegister(TOOL_CLASS_MSG, SVC_FILE, FileService, nullptr, 0), 0u);
  struct Case {
    int answer;
    QelWord saveAnswer;
    bool closes;
    std::vector<uint32_t> calls;
  };
  // Message 40 comes first whatever the answer. Cancel and No stop there, and only Yes goes on to
  // make, fill and save a file. When the save answers 1 the file is still freed, but the window
  // stays.
  const Case cases[] = {
      {IDCANCEL, 0, false, {40}},
      {IDNO, 0, true, {40}},
      {IDYES, 0, true, {40, MSG_FILE_NEW, 5, 6, MSG_FILE_FREE}},
      {IDYES, 1, false, {40, MSG_FILE_NEW, 5, 6, MSG_FILE_FREE}},
  };
  uint32_t gid = 0x7800;
  for (const Case& c : cases) {
    g_fileCalls.clear();
    g_saveAnswer = c.saveAnswer;
    FormObject* form = Form(++gid);
    QelformSetTitle(form, "Letter");
    QelformSetFlag(form, FORM_FLAG_ASK_SAVE_FIELDS);
    FormObject* field = Child(form, FORM_KIND_EDIT);
    QelformSetFlag(field, FORM_FLAG_ASK_SAVE);
    ASSERT_EQ(UpdateObject(form), 1u);
    // The window is kept in a local variable because closing it may release the form, and
    // form->hwnd must not be read after that.
    HWND window = form->hwnd;
    // Marks the field as changed without typing into it. Without this mark the close rule would
    // have nothing to ask about.
    SendMessage(field->hwnd, EM_SETMODIFY, 1, 0);
    QelOperatorLogClear();
    // The answer has to be waiting before WM_CLOSE is sent: the question is asked and answered
    // inside that SendMessage.
    QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, c.answer);
    SendMessage(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(!IsWindow(window), c.closes) << c.answer << "/" << c.saveAnswer;
    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "\"Letter\" has changed.  Do you want to save it?");
    std::vector<uint32_t> calls;
    for (const auto& call : g_fileCalls) calls.push_back(call.first);
    EXPECT_EQ(calls, c.calls) << c.answer;
    if (c.answer == IDYES) {
      // Entries 2 and 3 are messages 5 and 6 of the list above. Both must carry the 77 that the
      // service gave out for the new file.
      EXPECT_EQ(g_fileCalls[2].second, (std::vector<QelWord>{77, 4}));
      EXPECT_EQ(g_fileCalls[3].second, (std::vector<QelWord>{77}));
    }
    // A round in which the close was refused leaves its window open; it is removed here so that
    // the next round starts without it.
    if (IsWindow(window)) DestroyWindow(window);
  }
  ToolUnRegister(TOOL_CLASS_MSG, SVC_FILE, FileService);
}

// A palette as the host's forms make it. In the wait state it keeps back
// what every form window keeps back: closing it (which would close the
// client), commands of its controls and activation by the mouse; with the
// wait state off, closing it closes the client. Its end releases its form.
TEST_F(Render, APaletteInTheWaitStateNeitherClosesTheClientNorRunsCommands) {
  constexpr uint32_t kGid = 0x00207C00;
  FormObject* form = Form(kGid);
  QelformSetTitle(form, "Palette");
  QelformSetFlag(form, FORM_FLAG_PALETTE_WINDOW);
  form->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
  FormObject* button = Child(form, FORM_KIND_ITEM, 5);
  QelformSetTitle(button, "Go");
  ASSERT_EQ(UpdateObject(form), 1u);
  HWND palette = form->hwnd;
  ASSERT_NE(palette, nullptr);
  ASSERT_EQ(QelformGetClassSlot(palette), FORM_SLOT_PALETTE);
  ASSERT_NE(button->hwnd, nullptr);
  // The button's action file is empty: running its action says so in a box.
  std::ofstream(env_.host() + "/FORMS/00207C00.ACT").close();
  auto closePosted = [&] {
    bool posted = false;
    // Takes every waiting WM_SYSCOMMAND off the frame's queue, so a close found in one check
    // cannot be counted again by the next. The low four bits of wParam are used by the system and
    // are masked off before the comparison.
    for (MSG m; PeekMessage(&m, env_.frame(), WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE);)
      posted = posted || (m.wParam & 0xFFF0) == SC_CLOSE;
    return posted;
  };
  // Sends the palette what a click on its button would send and reports whether a message box
  // followed. The log is cleared first, so a box of an earlier call does not count.
  auto command = [&] {
    QelOperatorLogClear();
    SendMessage(palette, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button->hwnd), BN_CLICKED),
                reinterpret_cast<LPARAM>(button->hwnd));
    return !Boxes().empty();
  };
  // WM_MOUSEACTIVATE carries the hit test code in the low word of lParam and the mouse message in
  // the high word.
  const LPARAM click = MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN);

  Broadcast(NOTIFY_WAIT_ON);
  SendMessage(palette, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(closePosted()) << "in the wait state closing the palette does not close the client";
  EXPECT_FALSE(command()) << "in the wait state a command of the palette is not run";
  // The answers defined for WM_MOUSEACTIVATE start at 1, so 0 shows that the palette kept the
  // message back.
  EXPECT_EQ(SendMessage(palette, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(palette), click), 0);

  Broadcast(NOTIFY_WAIT_OFF);
  // The same command, click and close are tried again with the wait state off. Without these the
  // checks above would also pass for a palette that never reacts.
  EXPECT_TRUE(command());
  EXPECT_NE(SendMessage(palette, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(palette), click), 0);
  SendMessage(palette, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(closePosted()) << "closing a palette closes the client";

  DestroyWindow(palette);
  EXPECT_EQ(QelformFindByGid(kGid, nullptr), nullptr) << "the palette's end releases its form";
  std::remove((env_.host() + "/FORMS/00207C00.ACT").c_str());
}

// An owner tool of a form: it asks its own question (Yes) and answers the
// save as told.
QelWord g_ownerSaveAnswer = 0;
// Count the questions and the saves. They keep their values from one test to the next, so a test
// that reads them sets them to 0 first.
int g_ownerAsked = 0, g_ownerSaved = 0;
QelWord OwnerTool(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  if (msg == NOTIFY_QUERY_SAVE) {
    ++g_ownerAsked;
    *result = 1;
    // Answers the question in place of a message box: the return value is the button, and *result
    // tells the sender that someone answered.
    return IDYES;
  }
  if (msg == NOTIFY_SAVE) {
    ++g_ownerSaved;
    *result = 1;
    return g_ownerSaveAnswer;
  }
  return 0;
}

TEST_F(Render, CloseRuleKeepsTheWindowOfAnOwnerThatCouldNotSave) {
  ASSERT_NE(ToolRegister(TOOL_CLASS_MSG, SVC_FILE, FileService, nullptr, 0), 0u);
  ASSERT_NE(ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, OwnerTool, nullptr, 1), 0u);
  struct Case {
    // What OwnerTool gives back for the save. With 1 the window closes; with NOTIFY_SAVE_FAILED it
    // stays, so the text that could not be saved is not lost.
    QelWord saveAnswer;
    bool closes;
  } cases[] = {{1, true}, {NOTIFY_SAVE_FAILED, false}};
  uint32_t gid = 0x7880;
  for (const Case& c : cases) {
    g_fileCalls.clear();
    g_ownerSaveAnswer = c.saveAnswer;
    FormObject* form = Form(++gid);
    QelformSetTitle(form, "Mail");
    QelformSetFlag(form, FORM_FLAG_ASK_SAVE_FIELDS);
    // Gives the form an owner, so the question and the save go out as notifications that OwnerTool
    // answers. No answer to a message box is queued in this test.
    form->ownerTool = 256;
    FormObject* field = Child(form, FORM_KIND_EDIT);
    QelformSetFlag(field, FORM_FLAG_ASK_SAVE);
    ASSERT_EQ(UpdateObject(form), 1u);
    HWND window = form->hwnd;
    SendMessage(field->hwnd, EM_SETMODIFY, 1, 0);
    SendMessage(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(!IsWindow(window), c.closes) << c.saveAnswer;
    // The owner saved, or said why it could not: the file service is not asked.
    for (const auto& call : g_fileCalls) EXPECT_NE(call.first, uint32_t{MSG_FILE_NEW});
    if (IsWindow(window)) DestroyWindow(window);
  }
  ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, OwnerTool);
  ToolUnRegister(TOOL_CLASS_MSG, SVC_FILE, FileService);
}

TEST_F(Render, CloseRuleAsksTheOwnerOfAFormOnceHoweverManyFieldsChanged) {
  ASSERT_NE(ToolRegister(TOOL_CLASS_MSG, SVC_FILE, FileService, nullptr, 0), 0u);
  ASSERT_NE(ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, OwnerTool, nullptr, 1), 0u);
  g_ownerSaveAnswer = 1;
  // The test before this one has raised both counters.
  g_ownerAsked = g_ownerSaved = 0;
  FormObject* form = Form(0x7890);
  QelformSetTitle(form, "Compose Mail");
  QelformSetFlag(form, FORM_FLAG_ASK_SAVE_FIELDS);
  form->ownerTool = 256;
  FormObject* fields[3] = {};
  for (FormObject*& f : fields) {
    f = Child(form, FORM_KIND_EDIT);
    QelformSetFlag(f, FORM_FLAG_ASK_SAVE);
  }
  ASSERT_EQ(UpdateObject(form), 1u);
  HWND window = form->hwnd;
  // All three fields are marked as changed before the close, so a rule that asked for each field
  // would count 3 here instead of 1.
  for (FormObject* f : fields) SendMessage(f->hwnd, EM_SETMODIFY, 1, 0);
  SendMessage(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(g_ownerAsked, 1);
  EXPECT_EQ(g_ownerSaved, 1) << "the form's work is stored once";
  if (IsWindow(window)) DestroyWindow(window);
  ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, OwnerTool);
  ToolUnRegister(TOOL_CLASS_MSG, SVC_FILE, FileService);
}

TEST_F(Render, CloseMinimisesAFormFlagged29) {
  FormObject* form = Form(0x7900);
  QelformSetTitle(form, "Stays");
  QelformSetFlag(form, FORM_FLAG_CLOSE_MINIMISES);
  ASSERT_EQ(UpdateObject(form), 1u);
  // WM_CLOSE must leave both the window and its form in place and only make the window an icon.
  SendMessage(form->hwnd, WM_CLOSE, 0, 0);
  ASSERT_TRUE(IsWindow(form->hwnd));
  EXPECT_TRUE(IsIconic(form->hwnd));
}

}  // namespace
}  // namespace forms

namespace forms {
namespace {

// Adds a form with one edit field to the fixture. Each Field call renders a form of its own, and
// the tests destroy its window when they are done with it.
class Fields : public Render {
 protected:
  FormObject* Field(uint8_t script) {
    // The script is part of the GID, so fields of different scripts belong to different forms: 255
    // gives 0x7AFF and 1 gives 0x7A01.
    FormObject* form = Form(0x7A00 + script);
    QelformSetTitle(form, "Fields");
    FormObject* field = Child(form, FORM_KIND_EDIT);
    field->inputScript = script;
    // EXPECT and not ASSERT, because a fatal check returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(UpdateObject(form), 1u);
    return field;
  }
  std::string Text(HWND h) {
    char text[64] = "";
    GetWindowText(h, text, sizeof text);
    return text;
  }
};

// A form flagged 35 and 36 hands the first character typed into its
// button or field to the form below it, which comes to the top; the next
// character stays.
TEST_F(Fields, TypedKeysGoOnToTheNextFormOnceUnderFlags35And36) {
  for (uint8_t kind : {uint8_t{FORM_KIND_ITEM}, uint8_t{FORM_KIND_EDIT}}) {
    SCOPED_TRACE(int(kind));
    FormObject* below = Form(0x7B00 + kind);
    QelformSetTitle(below, "Below");
    FormObject* field = Child(below, FORM_KIND_EDIT);
    ASSERT_EQ(UpdateObject(below), 1u);
    // Names the control of the lower form that is to receive the character when it is handed down.
    below->focusChild = field;
    FormObject* top = Form(0x7B20 + kind);
    QelformSetTitle(top, "Top");
    FormObject* control = Child(top, kind);
    ASSERT_EQ(UpdateObject(top), 1u);
    ASSERT_NE(control->hwnd, nullptr);
    // The handing over follows the order of the windows, so the test first makes sure that the
    // form rendered last stands directly above the other.
    ASSERT_EQ(GetWindow(top->hwnd, GW_HWNDNEXT), below->hwnd);
    QelformSetFlag(top, FORM_FLAG_KEYS_TO_NEXT35);
    QelformSetFlag(top, FORM_FLAG_KEYS_TO_NEXT36);
    SendMessage(control->hwnd, WM_CHAR, 'k', 0);
    EXPECT_EQ(Text(field->hwnd), "k");
    EXPECT_EQ(GetWindow(env_.client(), GW_CHILD), below->hwnd) << "the form below comes to the top";
    // The first character uses up flag 36. With it gone the 'm' below is not handed on, and the
    // lower field still shows only "k".
    EXPECT_EQ(QelformTestFlag(top, FORM_FLAG_KEYS_TO_NEXT36), 0u);
    SendMessage(control->hwnd, WM_CHAR, 'm', 0);
    EXPECT_EQ(Text(field->hwnd), "k");
    DestroyWindow(top->hwnd);
    DestroyWindow(below->hwnd);
  }
}

// Type-ahead in a kind-4 list compares a double-byte character whole,
// whether it comes as its two bytes one after the other or at once.
TEST_F(Fields, ListTypeAheadComparesADoubleByteCharacterWhole) {
  // In code page 932 the byte 0x82 opens a two-byte character. The setting holds for more than
  // this test, so 1252 is put back at the end.
  ASSERT_TRUE(QelSetAnsiCodePage(932));
  FormObject* form = Form(0x7B40);
  QelformSetTitle(form, "List");
  FormObject* list = Child(form, FORM_KIND_TYPE_AHEAD_LIST);
  ASSERT_EQ(UpdateObject(form), 1u);
  ASSERT_NE(list->hwnd, nullptr);
  for (const char* entry : {"\x82\xA0 first", "\x82\xA2 second", "apple", "Banana"})
    SendMessage(list->hwnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  struct Case {
    std::vector<WPARAM> typed;
    LRESULT selected;
  };
  // Each row starts from the selection the row before it left. It goes from 0 to 1, round the end
  // of the list to 0, on to 3 for 'b' (case does not count), round again to 2 for 'A', and stays
  // at 2 when nothing matches.
  const Case cases[] = {
      {{0x82, 0xA2}, 1},  // the lead byte alone selects nothing; with its trail byte: "second"
      {{0x82A0}, 0},      // at once, wrapping
      {{'b'}, 3},
      {{'A'}, 2},
      {{0x82, 0xA4}, 2},  // no entry starts with it: the selection stays
  };
  SendMessage(list->hwnd, LB_SETCURSEL, 0, 0);
  for (const Case& c : cases) {
    const LRESULT before = SendMessage(list->hwnd, LB_GETCURSEL, 0, 0);
    for (size_t i = 0; i < c.typed.size(); ++i) {
      SendMessage(list->hwnd, WM_CHAR, c.typed[i], 0);
      if (i + 1 < c.typed.size()) {
        // After the lead byte alone the selection must not have moved. A comparison by single
        // bytes would already have matched an entry that begins with 0x82.
        EXPECT_EQ(SendMessage(list->hwnd, LB_GETCURSEL, 0, 0), before);
      }
    }
    EXPECT_EQ(SendMessage(list->hwnd, LB_GETCURSEL, 0, 0), c.selected) << c.typed[0];
  }
  QelSetAnsiCodePage(1252);
  DestroyWindow(form->hwnd);
}

TEST_F(Fields, TypedPastedAndImeTextIsRefusedWhenTheInputScriptDoesNotAllowIt) {
  enum How { kTyped, kPasted, kReport };
  struct Case {
    How how;
    uint8_t script;
    bool accepted;
  };
  // Script 1 (two-byte text) cannot be typed on this single-byte machine.
  const Case cases[] = {{kTyped, 255, true}, {kTyped, 1, false},  {kPasted, 255, true},
                        {kPasted, 1, false}, {kReport, 255, true}, {kReport, 1, false}};
  for (const Case& c : cases) {
    FormObject* field = Field(c.script);
    ASSERT_NE(field->hwnd, nullptr);
    QelOperatorLogClear();
    if (c.how == kTyped) {
      SendMessage(field->hwnd, WM_CHAR, 'a', 0);
    } else {
      // Two bytes hold the letter and its closing zero, which both the clipboard's text format and
      // the text report need.
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 2);
      std::memcpy(GlobalLock(block), "a", 2);
      GlobalUnlock(block);
      if (c.how == kPasted) {
        ASSERT_TRUE(OpenClipboard(field->hwnd));
        EmptyClipboard();
        // From here the clipboard owns the block, so this branch does not free it. The input
        // method's report leaves the block with the sender, which frees it after the call.
        SetClipboardData(CF_TEXT, block);
        CloseClipboard();
        SendMessage(field->hwnd, WM_PASTE, 0, 0);
      } else {
        EXPECT_EQ(SendMessage(field->hwnd, WM_IME_REPORT, IR_STRING, reinterpret_cast<LPARAM>(block)), 1);
        GlobalFree(block);
      }
    }
    EXPECT_EQ(Text(field->hwnd), c.accepted ? "a" : "") << c.how << "/" << int(c.script);
    const std::vector<std::string> boxes = Boxes();
    // A refusal shows exactly one box, and accepted text shows none.
    EXPECT_EQ(boxes, c.accepted ? std::vector<std::string>{} : std::vector<std::string>{"This character is not allowed."});
    DestroyWindow(QelformGetTopLevel(field)->hwnd);
  }
}

TEST_F(Fields, DroppedTextIsInsertedFromItsTextFlavourOnly) {
  struct Case {
    std::vector<std::pair<uint32_t, std::string>> flavors;
    const char* inserted;
  };
  const uint32_t kText = 0x54455854, kHtml = 0x48544D4C;
  // Only the text flavour is inserted, and its tags are taken out: "<b>plain</b>" arrives as
  // "plain". With both flavours on one item the "x" of the other is not used. The other flavour
  // alone inserts nothing.
  const Case cases[] = {
      {{{kText, "dropped text"}}, "dropped text"},
      {{{kHtml, "<b>bold</b>"}}, ""},
      {{{kHtml, "<b>x</b>"}, {kText, "<b>plain</b>"}}, "plain"},
  };
  for (const Case& c : cases) {
    FormObject* field = Field(255);
    QelDrag* drag = nullptr;
    ASSERT_EQ(NewDrag(&drag), 0);
    for (const auto& [flavor, data] : c.flavors)
      AddDragItemFlavor(drag, 1, flavor, data.data(), static_cast<int32_t>(data.size()), 0);
    bool accepted = TextDragTracker(0, field->hwnd, nullptr, drag) == 0;
    EXPECT_TRUE(accepted);
    // The receiver answers 0 even when it finds no text to insert, so the field's contents are
    // what tells the rows apart.
    EXPECT_EQ(TextDropReceiver(field->hwnd, nullptr, drag), 0);
    char text[64] = "";
    GetWindowText(field->hwnd, text, sizeof text);
    EXPECT_STREQ(text, c.inserted);
    DisposeDrag(drag);
    DestroyWindow(QelformGetTopLevel(field)->hwnd);
  }
}

TEST_F(Fields, AWindowIconDropHandsTheTitleAndUrlWithinTheirFields) {
  // The target's window records what it is sent, and the drop record is read back from that list.
  HWND target = BindWindow(Child(Form(0x7B01), FORM_KIND_ITEM));
  FormObject* form = Form(0x7B00);
  // 200 characters are more than the record's title field holds. The title must then be left out
  // whole and not cut short.
  QelformSetTitle(form, std::string(200, 'T').c_str());
  QelformSetFlag(form, FORM_FLAG_ICON_DRAG54);
  QelformSetAttrData(form, FORM_ATTR_URL, "http://qel.example/x", 21);
  SendWindowDrop(target, form);
  ASSERT_FALSE(WindowMessages().empty());
  const auto& drop = WindowMessages().back().drop;
  ASSERT_FALSE(drop.empty());
  const auto* record = reinterpret_cast<const WindowDropRecord*>(drop.data());
  // A title too long for its field is not sent; the value of a URL form is 0.
  EXPECT_EQ(record->value, 0u);
  EXPECT_STREQ(record->title, "");
  EXPECT_EQ(record->form, form);
  QelformSetTitle(form, "Short");
  QelformSetAttrLong(form, FORM_ATTR_DROP_VALUE, 9);
  // Without this flag the form is dropped as a plain one: the value set above and the short title
  // are both sent, although the address is still attached.
  QelformClearFlag(form, FORM_FLAG_ICON_DRAG54);
  SendWindowDrop(target, form);
  // The record is fetched anew because the second drop adds to the list, and references taken from
  // it before may no longer be valid.
  const auto* plain = reinterpret_cast<const WindowDropRecord*>(WindowMessages().back().drop.data());
  EXPECT_EQ(plain->value, 9u);
  EXPECT_STREQ(plain->title, "Short");
}

}  // namespace
}  // namespace forms

namespace forms {
namespace {

std::string Lnkinfo(const std::string& path) {
  // The error output is joined to the normal one, so a file that lnkinfo cannot read shows its
  // reason in the message of the failed check. When the command cannot be started the result is
  // empty.
  FILE* pipe = popen(("lnkinfo '" + path + "' 2>&1").c_str(), "r");
  std::string out;
  char buf[512];
  while (pipe != nullptr && fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  if (pipe != nullptr) pclose(pipe);
  return out;
}

TEST_F(Render, DesktopShortcutsStayInTheDesktopFolderAndKeepTheirUrlOneArgument) {
  const std::string desktop = env_.host() + "/Desktop";
  std::filesystem::create_directories(desktop);
  std::string winDesktop = "C:" + desktop;
  // The setting holds a Windows path, so the host's separators are turned round after the drive
  // has been put in front.
  for (char& ch : winDesktop)
    if (ch == '/') ch = '\\';
  HKEY key;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                         &key),
            ERROR_SUCCESS);
  // The size of a REG_SZ value includes its closing zero, hence the 1 added to the length.
  RegSetValueEx(key, "Desktop", 0, REG_SZ, reinterpret_cast<const BYTE*>(winDesktop.c_str()),
                static_cast<DWORD>(winDesktop.size() + 1));
  RegCloseKey(key);
  // Hostile titles: separators, a scheme in capitals, dots only, a way up.
  const char* titles[] = {"http://a/b:c", "HTTP://Weather", "..", "..\\..\\up"};
  uint32_t gid = 0x7C00;
  for (const char* title : titles) {
    FormObject* form = Form(++gid);
    QelformSetTitle(form, title);
    // 16 characters and the closing zero make 17. The quotation mark in the middle would end the
    // quoted argument early if it were written to the shortcut as it is.
    QelformSetAttrData(form, FORM_ATTR_URL, "qel://x\" -n evil", 17);
    MakeDesktopShortcut(form);
  }
  std::vector<std::string> made;
  for (const auto& entry : std::filesystem::directory_iterator(desktop)) made.push_back(entry.path().filename());
  // A directory is listed in no fixed order; sorting keeps the reports of a failed run alike.
  std::sort(made.begin(), made.end());
  for (const auto& entry : std::filesystem::directory_iterator(env_.host()))
    EXPECT_NE(entry.path().extension(), ".lnk") << "nothing outside the Desktop folder";
  // With no shortcut at all the loop below would check nothing and pass.
  EXPECT_FALSE(made.empty());
  for (const std::string& name : made) {
    EXPECT_EQ(name.find('/'), std::string::npos);
    const std::string info = Lnkinfo(desktop + "/" + name);
    // The quotation mark has become %22, so the blanks and what follows them stay inside the one
    // quoted argument.
    EXPECT_NE(info.find("-u\"qel://x%22 -n evil\""), std::string::npos) << name << "\n" << info;
  }
  // The scheme in front is dropped and the slash and the colon become blanks, which turns the
  // first title into "a b c". The second loses its scheme although that is written in capitals.
  EXPECT_NE(std::find(made.begin(), made.end(), "a b c.lnk"), made.end());
  EXPECT_NE(std::find(made.begin(), made.end(), "Weather.lnk"), made.end());
}

}  // namespace
}  // namespace forms

namespace forms {
namespace {

// Organizer items dropped on fields: a place (kind 2) is taken only by a
// field that accepts drops (flag 57) and, when dropped, its data up to its
// first zero becomes variable 311 and the drop event fires; address-book
// items (kinds 17, 18) go to the address book with the drop flag; other
// kinds and no item are refused.
TEST_F(Render, OrganizerItemsDroppedOnFieldsAreTakenByTheirKind) {
  FormObject* form = Form(0x7E00);
  QelformSetTitle(form, "Drops");
  FormObject* open = Child(form, FORM_KIND_EDIT);
  FormObject* closed = Child(form, FORM_KIND_EDIT);
  QelformSetFlag(open, FORM_FLAG_ACCEPTS_DROPS);
  ASSERT_EQ(UpdateObject(form), 1u);
  ASSERT_TRUE(open->hwnd && closed->hwnd);
  const UINT drop = RegisterWindowMessage(DISPLAY_MSG_ORGANIZER_DROP);
  F().organizerKinds = {{0x11, 2}, {0x12, 17}, {0x13, 18}, {0x14, 5}};
  // The length is given because the text has a zero inside: 11 characters, the zero and 4 more
  // make 16. Without it the string would end at the zero, and nothing would show that the rest is
  // cut off.
  F().organizerData = {{0x11, std::string("qel://place\0tail", 16)}};
  struct Case {
    FormObject* target;
    QelWord item;
    WPARAM dropped;
    LRESULT answer;
    const char* stored;  // variable 311, when set
    bool addressBook;
  };
  // Over the open field item 0x11 is answered with 1 in both states, but stored only when dropped.
  // Items 0x12 and 0x13 answer 0 and still reach the address book, even from the field that takes
  // no drops. Kind 5 and item 0 do nothing.
  const Case cases[] = {
      {open, 0x11, 0, 1, nullptr, false},        {open, 0x11, 1, 1, "qel://place", false},
      {closed, 0x11, 1, 0, nullptr, false},      {open, 0x12, 1, 0, nullptr, true},
      {closed, 0x13, 0, 0, nullptr, true},       {open, 0x14, 1, 0, nullptr, false},
      {open, 0, 1, 0, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.target == open ? "open " : "closed ") << c.item << " " << c.dropped);
    // Calls recorded for the row before would otherwise be counted again.
    F().calls.clear();
    EXPECT_EQ(SendMessage(c.target->hwnd, drop, c.dropped, static_cast<LPARAM>(c.item)), c.answer);
    std::vector<std::string> stored;
    for (const Call& call : CallsOf(TOOL_CLASS_MSG, SVC_FORMS))
      if (call.msg == MSG_FORMS_SET_VAR && call.args.size() >= 3 && call.args[0] == 311 &&
          call.args[2] == QelWordOf(c.target) && !call.texts.empty())
        stored.push_back(call.texts[0]);
    EXPECT_EQ(stored, c.stored != nullptr ? std::vector<std::string>{c.stored} : std::vector<std::string>{});
    bool event = false;
    for (const Call& call : CallsOf(TOOL_CLASS_EVENT, TOOL_BROADCAST))
      event = event || (call.msg == EVENT_DROP && call.args.size() >= 3 && call.args[2] == QelWordOf(c.target));
    // The drop event goes with the storing of the variable: both happen or neither does.
    EXPECT_EQ(event, c.stored != nullptr);
    const std::vector<Call> mip = CallsOf(TOOL_CLASS_MSG, SVC_MIP);
    ASSERT_EQ(mip.size(), c.addressBook ? 1u : 0u);
    if (c.addressBook) {
      // The address book is told the field, the item and whether it was dropped or only held over
      // the field.
      EXPECT_EQ(mip[0].args, (std::vector<QelWord>{QelWordOf(c.target), c.item, c.dropped}));
    }
  }
}

TEST_F(Render, CaptionButtonsAreHitByTheExactColoursOfTheirStrip) {
  // The strip as a picture record: 40-byte header, data length at byte 22.
  const std::string bmp = "/tmp/qel_caption_strip_" + std::to_string(getpid()) + ".bmp";
  ASSERT_EQ(std::system(("python3 " + std::string(QEL_SOURCE_DIR) + "/tests/display/caption_strip.py " + bmp).c_str()), 0);
  std::ifstream in(bmp, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(bmp.c_str());
  std::string record(40, '\0');
  const uint32_t n = static_cast<uint32_t>(data.size());
  std::memcpy(record.data() + 22, &n, 4);
  record += data;
  // The strip has to be in the database before the form is painted, since the buttons' picture is
  // expected to be there after the first painting.
  ASSERT_EQ(DB_Put(0x0101306C, record.data(), static_cast<uint32_t>(record.size())), 1u);

  FormObject* form = Form(0x7D00);
  QelformSetTitle(form, "Buttons");
  QelformSetFlag(form, FORM_FLAG_CAPTION_BUTTONS);
  auto* buttons = static_cast<CaptionButtons*>(QelformCreateAttr(form, FORM_ATTR_CAPTION_BUTTONS, sizeof(CaptionButtons)));
  // Each text gets memory of its own from the library's allocator, because the window's end frees
  // the three texts one by one. String constants could not be used here.
  auto text = [](const char* s) {
    char* t = static_cast<char*>(Mem_StdAlloc2(static_cast<uint32_t>(std::strlen(s) + 1), MEM_REQUIRED));
    std::strcpy(t, s);
    return t;
  };
  buttons->text1 = text("qel://one");
  buttons->text2 = text("qel://two");
  buttons->text3 = text("qel://three");
  ASSERT_EQ(UpdateObject(form), 1u);
  InvalidateRect(form->hwnd, nullptr, TRUE);
  // UpdateWindow has the paint message handled before it returns, so the picture can be checked on
  // the next lines.
  UpdateWindow(form->hwnd);
  ASSERT_NE(buttons->picture, nullptr);
  RECT client{};
  GetClientRect(form->hwnd, &client);
  struct Case {
    int x;
    const char* opened;
  };
  // Columns 1, 3 and 5 of the strip each belong to one button; 6 and 7 belong to none, and a click
  // there must open nothing.
  const Case cases[] = {{1, "qel://one"}, {3, "qel://two"}, {5, "qel://three"}, {6, nullptr}, {7, nullptr}};
  for (const Case& c : cases) {
    F().calls.clear();
    // The strip takes up the last 8 pixels of the client's width: in a client 200 wide, column 3
    // is at 200 - 8 + 3 = 195.
    const LPARAM at = MAKELPARAM(client.right - 8 + c.x, 2);
    SendMessage(form->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessage(form->hwnd, WM_LBUTTONUP, 0, at);
    std::vector<std::string> opened;
    for (const Call& call : CallsOf(TOOL_CLASS_MSG, SVC_ORGANIZER))
      if (call.msg == 37 && !call.args.empty()) opened.emplace_back(reinterpret_cast<const char*>(call.args[0]));
    EXPECT_EQ(opened, c.opened != nullptr ? std::vector<std::string>{c.opened} : std::vector<std::string>{}) << c.x;
  }
  // The window's end frees the texts and the picture, and finds its form
  // whole: the session here is offline, which once made the end empty the
  // form as if it were an address list before the buttons were freed.
  F().calls.clear();
  DestroyWindow(form->hwnd);
  bool destroyedEvent = false;
  // After the window's end the form is only compared as a number and not read, since it may be
  // gone by then.
  for (const Call& call : CallsOf(TOOL_CLASS_EVENT, TOOL_BROADCAST))
    destroyedEvent = destroyedEvent || (call.msg == 27 && call.args.size() >= 3 && call.args[2] == QelWordOf(form));
  EXPECT_TRUE(destroyedEvent);
}

}  // namespace
}  // namespace forms
