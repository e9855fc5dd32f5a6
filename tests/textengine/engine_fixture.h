// A "paige" window for each test, and small helpers over its messages.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "plat/input.h"
#include "textengine.h"
#include "windows.h"

// Gives each test a fresh engine window; some helpers send messages to hwnd_, others call the
// engine with ref_, the reference that window answers, so both act on one document.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelInputReset();
    InitPaigeLibs(nullptr, "Arial", nullptr);
    hwnd_ = MakeWindow(ES_MULTILINE | WS_VSCROLL, 400, 300);
    ASSERT_NE(hwnd_, nullptr);
    ref_ = static_cast<PgRef>(SendMessage(hwnd_, PGM_GET_REF, 0, 0));
    ASSERT_NE(ref_, 0u);
  }
  void TearDown() override {
    // A test that destroys the window itself sets hwnd_ to null, which keeps it from being
    // destroyed twice here.
    if (hwnd_) DestroyWindow(hwnd_);
    QelInputReset();
  }
  static HWND MakeWindow(DWORD style, int w, int h) {
    HWND hwnd = CreateWindow("paige", "", WS_POPUP | WS_VISIBLE | style, 0, 0, w, h, nullptr,
                             nullptr, nullptr, nullptr);
    return hwnd;
  }
  // Dispatches queued input until none is left; tests call it after QelInput calls, before
  // checking results.
  static void Pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  // A pos of -1 inserts at the selection, in the insertion style.
  void Insert(const std::string& s, int32_t pos = -1) {
    pgInsert(ref_, s.data(), static_cast<int32_t>(s.size()), pos, PG_DATA_TEXT, PG_DRAW_NONE);
  }
  std::string Text() const {
    const int32_t n = static_cast<int32_t>(SendMessage(hwnd_, PGM_GET_TEXT_LENGTH, 0, 0));
    // The extra byte leaves room for a terminator; the resize below drops it.
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    PgTextRequest r{0, n, buf.data()};
    SendMessage(hwnd_, PGM_COPY_TEXT, 0, reinterpret_cast<LPARAM>(&r));
    buf.resize(static_cast<size_t>(n));
    return buf;
  }
  PgSelect Selection() const {
    int32_t a = -1, b = -1;
    SendMessage(hwnd_, PGM_GET_SELECTION, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return PgSelect{a, b};
  }
  void Select(int32_t a, int32_t b) {
    PgSelect s{a, b};
    SendMessage(hwnd_, PGM_SET_SELECTION, 0, reinterpret_cast<LPARAM>(&s));
  }
  void SetBold(int32_t a, int32_t b, bool on) {
    // The mask picks what changes: -1 selects bold, and its zeros leave the other style fields
    // alone.
    PgStyle s{}, m{};
    s.styles[PG_STYLE_BOLD] = on ? 1 : 0;
    m.styles[PG_STYLE_BOLD] = -1;
    PgSelect r{a, b};
    pgSetStyleInfo(ref_, &r, &s, &m, PG_DRAW_NONE);
  }
  HWND hwnd_ = nullptr;
  PgRef ref_ = 0;
};
