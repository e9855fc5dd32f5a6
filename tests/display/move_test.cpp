// Qelmove: a drag between two windows by injected mouse input (enter,
// within, leave, drop, Esc), and flavour data given or sent on demand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/input.h"
#include "qelmove.h"

namespace {

const QelFlavor kText = QELMOVE_FLAVOR('T', 'E', 'X', 'T');
const QelFlavor kHtml = QELMOVE_FLAVOR('H', 'T', 'M', 'L');

// Shared by the free handler functions and the tests, since the handlers are plain callbacks with
// no access to the fixture. SetUp resets all three, so results don't carry over from one test to
// the next.
std::vector<std::string> g_log;
int32_t g_trackAnswer = QELMOVE_OK;
std::string g_received;

// Declared early because the handlers below need it, while its body needs Move::g_windows.
const char* NameOf(HWND w);

int32_t Tracker(uint32_t message, HWND window, void* reference, QelDragRef drag) {
  uint32_t attributes = 0;
  GetDragAttributes(drag, &attributes);
  // Anything other than enter or within is logged as "leave".
  const char* what = message == QELMOVE_TRACK_ENTER ? "enter" : message == QELMOVE_TRACK_WITHIN ? "within" : "leave";
  // SetUp installs each handler with its own window as the reference. A mismatch adds " ref?" to
  // the entry, which then fails the comparison with the expected log.
  g_log.push_back(std::string(what) + " " + NameOf(window) + " " + std::to_string(attributes) +
                  (reference == window ? "" : " ref?"));
  return g_trackAnswer;
}

// Logs first, so even a drop whose data can't be read leaves a trace. It then finds the first item
// by index, asks for the size, and reads exactly that many bytes into g_received.
int32_t Receiver(HWND window, void*, QelDragRef drag) {
  g_log.push_back(std::string("drop ") + NameOf(window));
  uint16_t items = 0;
  QelDragItem item = 0;
  int32_t size = 0;
  if (CountDragItems(drag, &items) != 0 || GetDragItemReferenceNumber(drag, 1, &item) != 0) return -1;
  // For a flavour added without data, this is the first request for it during a drop.
  const int32_t rc = GetFlavorDataSize(drag, item, kText, &size);
  if (rc != QELMOVE_OK) return rc;
  std::string data(size_t(size), '\0');
  if (GetFlavorData(drag, item, kText, data.data(), &size, 0) != 0) return -1;
  g_received = data;
  return QELMOVE_OK;
}

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

class Move : public ::testing::Test {
 protected:
  void SetUp() override {
    QelInputReset();
    WNDCLASS wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "MoveTestWindow";
    RegisterClass(&wc);
    // A spans x 0 to 99 and B spans 200 to 299, so (60, 60) falls in A and (250, 50) in B, with a
    // gap between them.
    a_ = CreateWindowEx(0, "MoveTestWindow", "A", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    b_ = CreateWindowEx(0, "MoveTestWindow", "B", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    g_windows[0] = a_;
    g_windows[1] = b_;
    SetActiveWindow(a_);
    SetFocus(a_);
    for (HWND w : {a_, b_}) {
      ASSERT_EQ(InstallTrackingHandler(Tracker, w, w), QELMOVE_OK);
      ASSERT_EQ(InstallReceiveHandler(Receiver, w, w), QELMOVE_OK);
    }
    g_log.clear();
    g_received.clear();
    g_trackAnswer = QELMOVE_OK;
    ASSERT_EQ(NewDrag(&drag_), QELMOVE_OK);
  }
  void TearDown() override {
    DisposeDrag(drag_);
    for (HWND w : {a_, b_}) {
      RemoveTrackingHandler(Tracker, w);
      RemoveReceiveHandler(Receiver, w);
      DestroyWindow(w);
    }
    QelInputReset();
  }
  // Presses the button in A, then queues the moves and what ends the drag.
  int32_t Drag(const std::vector<POINT>& moves, bool escape) {
    QelInputMouseMove(50, 50);
    QelInputMouseButton(VK_LBUTTON, TRUE);
    // Takes the press out of the queue first, so that TrackDrag starts with the button already
    // down and finds only the moves and the ending.
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    for (POINT p : moves) QelInputMouseMove(p.x, p.y);
    // Esc is queued ahead of the release, so the cancel is met first. The release is injected
    // either way, which leaves the button up for a second Drag in the same test.
    if (escape) {
      QelInputKeyPress(VK_ESCAPE);
    }
    QelInputMouseButton(VK_LBUTTON, FALSE);
    // All the input is already queued, so the tracking loop can run to its end on this one thread.
    return TrackDrag(drag_, nullptr, nullptr);
  }
  HWND a_ = nullptr, b_ = nullptr;
  QelDragRef drag_ = nullptr;
  static HWND g_windows[2];
  // g_windows is protected, and NameOf is a free function.
  friend const char* NameOf(HWND);
};
HWND Move::g_windows[2];

const char* NameOf(HWND w) { return w == Move::g_windows[0] ? "A" : w == Move::g_windows[1] ? "B" : "?"; }

TEST_F(Move, DragFromOneWindowToAnotherTracksAndDrops) {
  ASSERT_EQ(AddDragItemFlavor(drag_, 1, kText, "hello", 5, 0), QELMOVE_OK);
  EXPECT_EQ(Drag({{60, 60}, {250, 50}, {260, 60}}, false), QELMOVE_OK);
  // In A the drag is over its sender's window (4); once in B it has left
  // the sender (1).
  const std::vector<std::string> expected = {"enter A 4",  "within A 4", "within A 4", "leave A 4", "enter B 1",
                                             "within B 1", "within B 1", "within B 1", "leave B 1", "drop B"};
  EXPECT_EQ(g_log, expected);
  EXPECT_EQ(g_received, "hello");
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Move, EscapeOrARefusingWindowEndsWithoutADrop) {
  ASSERT_EQ(AddDragItemFlavor(drag_, 1, kText, "hello", 5, 0), QELMOVE_OK);
  EXPECT_EQ(Drag({{250, 50}}, true), QELMOVE_REFUSED);
  // Receiver logs on entry, so a last entry of "leave" shows that no drop followed.
  EXPECT_EQ(g_log.back(), "leave B 1");
  g_log.clear();
  g_trackAnswer = QELMOVE_REFUSED;
  // The same drag is tracked a second time, now ended by the button, so the refusal can only come
  // from the handlers' answer.
  EXPECT_EQ(Drag({{250, 50}}, false), QELMOVE_REFUSED);
  EXPECT_EQ(g_log.back(), "leave B 1");
  EXPECT_TRUE(g_received.empty());
}

int32_t g_sendCalls = 0;
// Stores the text in the drag itself, without its terminating null, so later reads find it there.
// A null reference means there is nothing to supply.
int32_t SendText(QelFlavor flavor, void* reference, QelDragItem item, QelDragRef drag) {
  ++g_sendCalls;
  if (reference == nullptr) return QELMOVE_NO_DATA;
  const char* text = static_cast<const char*>(reference);
  return SetDragItemFlavorData(drag, item, flavor, text, int32_t(std::strlen(text)), 0);
}

TEST_F(Move, DataNotGivenIsAskedOfTheSendProcedureOnce) {
  // Null data with size 0 announces the flavour without supplying its contents.
  ASSERT_EQ(AddDragItemFlavor(drag_, 1, kText, nullptr, 0, 0), QELMOVE_OK);
  ASSERT_EQ(AddDragItemFlavor(drag_, 1, kHtml, "<b>", 3, 0), QELMOVE_OK);
  EXPECT_EQ(AddDragItemFlavor(drag_, 1, kHtml, "x", 1, 0), QELMOVE_NO_OBJECT);  // already there
  int32_t size = 0;
  EXPECT_EQ(GetFlavorDataSize(drag_, 1, kText, &size), QELMOVE_NO_DATA);  // nobody supplies it
  char reference[] = "sent on demand";
  g_sendCalls = 0;
  // The drag is handed a pointer to this local array, which must outlive the tracking below.
  SetDragSendProc(drag_, SendText, reference);
  EXPECT_EQ(Drag({{250, 50}}, false), QELMOVE_OK);
  EXPECT_EQ(g_received, "sent on demand");
  EXPECT_EQ(GetFlavorDataSize(drag_, 1, kText, &size), QELMOVE_OK);
  // Receiver asked for the size and then the data, and the line above asked for the size again,
  // yet the procedure ran once.
  EXPECT_EQ(g_sendCalls, 1);
  // Reads stay inside the data: an offset near its end copies what is left.
  char buffer[32] = {};
  size = sizeof buffer;
  // The text has 14 bytes, so offset 10 leaves 4, and size comes back as 4 rather than 32.
  EXPECT_EQ(GetFlavorData(drag_, 1, kText, buffer, &size, 10), QELMOVE_OK);
  EXPECT_EQ(std::string(buffer, size_t(size)), "mand");
  size = sizeof buffer;
  // An offset past the end succeeds with zero bytes.
  EXPECT_EQ(GetFlavorData(drag_, 1, kText, buffer, &size, 1000), QELMOVE_OK);
  EXPECT_EQ(size, 0);
  // Items and flavours are counted and named from 1.
  uint16_t count = 0;
  QelFlavor flavor = 0;
  EXPECT_EQ(CountDragItemFlavors(drag_, 1, &count), QELMOVE_OK);
  // The rejected second kHtml added nothing.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(GetFlavorType(drag_, 1, 2, &flavor), QELMOVE_OK);
  EXPECT_EQ(flavor, kHtml);
  EXPECT_EQ(GetFlavorType(drag_, 1, 3, &flavor), QELMOVE_NO_OBJECT);
  EXPECT_EQ(GetDragItemReferenceNumber(drag_, 0, nullptr), QELMOVE_NO_OBJECT);
  const RECT bounds = {1, 2, 30, 40};
  RECT back{};
  EXPECT_EQ(SetDragItemBounds(drag_, 1, &bounds), QELMOVE_OK);
  EXPECT_EQ(GetDragItemBounds(drag_, 1, &back), QELMOVE_OK);
  EXPECT_EQ(back.right, 30);
  EXPECT_EQ(GetDragItemBounds(drag_, 9, &back), QELMOVE_NO_OBJECT);
}

TEST_F(Move, AForgottenDragIsNoDrag) {
  QelDragRef gone = nullptr;
  ASSERT_EQ(NewDrag(&gone), QELMOVE_OK);
  ASSERT_EQ(DisposeDrag(gone), QELMOVE_OK);
  // A disposed reference is reported as an error by each call here, including a second dispose.
  EXPECT_EQ(DisposeDrag(gone), QELMOVE_NO_OBJECT);
  EXPECT_EQ(TrackDrag(gone, nullptr, nullptr), QELMOVE_NO_OBJECT);
  EXPECT_EQ(TrackDrag(drag_, nullptr, nullptr), QELMOVE_NO_OBJECT);  // no items
  EXPECT_EQ(AddDragItemFlavor(gone, 1, kText, "x", 1, 0), QELMOVE_NO_OBJECT);
  // This drag is live, so it is the negative size that is refused.
  EXPECT_EQ(AddDragItemFlavor(drag_, 1, kText, "x", -1, 0), QELMOVE_NO_OBJECT);
}

}  // namespace
