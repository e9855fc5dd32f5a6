// Each input is a list of operations on one document in a "paige" window:
// inserts, deletes, styles, paragraph formats, embedded items, selections,
// typed keys, undo, walks and hit tests. Afterwards the document is drawn,
// paginated and checked against the text length it reports.
#include <cstdint>
#include <cstring>
#include <string>

#include "textengine.h"
#include "windows.h"

namespace {

// Hands the input out a byte at a time. Once it is used up, Byte gives zeros, so an operation that
// begins near the end still gets all its arguments without reading past the buffer.
struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (!n) return 0;
    n--;
    return *p++;
  }
  // Maps two bytes to a position from 0 to len, both included: with len 10, two bytes of 1 make
  // 257, and 257 % 11 is 4. An empty document gives 0 and uses up no input.
  int32_t Pos(int32_t len) { return len <= 0 ? 0 : static_cast<int32_t>((Byte() << 8 | Byte()) % (len + 1)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    InitPaigeLibs(nullptr, "Arial", nullptr);
    return true;
  }();
  (void)init;
  HWND hwnd = CreateWindow("paige", "", WS_POPUP | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, 0, 0,
                           300, 200, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return 0;
  // The direct pg calls and the window messages below work on this one document, so each sees the
  // other's edits.
  const PgRef ref = static_cast<PgRef>(SendMessage(hwnd, PGM_GET_REF, 0, 0));
  Reader r{data, size};
  for (int step = 0; r.n > 0 && step < 200; step++) {
    // Read anew at each step, because the step before may have changed the length and positions
    // must stay within it.
    const int32_t len = pgTextSize(ref);
    switch (r.Byte() % 12) {
      case 0: {
        std::string s;
        for (int k = r.Byte() % 24; k > 0 && r.n; k--) s += static_cast<char>(r.Byte());
        const int32_t at = (r.Byte() & 1) ? -1 : r.Pos(len);
        pgInsert(ref, s.data(), static_cast<int32_t>(s.size()), at, PG_DATA_TEXT, r.Byte() % 4);
        break;
      }
      case 1: {
        // The two ends are drawn independently, so the second may come before the first.
        PgSelect s{r.Pos(len), r.Pos(len)};
        pgDelete(ref, &s, PG_DRAW_NONE);
        break;
      }
      case 2: {
        // st carries the values; m is nonzero only in the fields this step picks and zero in the
        // rest.
        PgStyle st{}, m{};
        const int w = r.Byte() % PG_STYLE_WORDS;
        st.styles[w] = static_cast<int16_t>(r.Byte());
        m.styles[w] = -1;
        // The whole number goes in the upper 16 bits: 12 becomes 786432. Zero also occurs.
        st.point = (r.Byte() % 80) << 16;
        m.point = r.Byte() & 1 ? -1 : 0;
        if (r.Byte() & 1) {
          std::strcpy(st.face, (r.Byte() & 1) ? "Times New Roman" : "Courier New");
          m.face[0] = 1;
        }
        PgSelect s{r.Pos(len), r.Pos(len)};
        pgSetStyleInfo(ref, (r.Byte() & 1) ? &s : nullptr, &st, &m, PG_DRAW_NONE);
        break;
      }
      case 3: {
        PgPar p{}, m{};
        p.justification = static_cast<int16_t>(r.Byte() % 4);
        p.indentLeft = r.Byte();
        p.indentFirst = -static_cast<int32_t>(r.Byte());
        m.justification = m.indentLeft = m.indentFirst = -1;
        PgSelect s{r.Pos(len), r.Pos(len)};
        pgSetParInfo(ref, &s, &p, &m, PG_DRAW_NONE);
        break;
      }
      case 4: {
        PgEmbedDesc e{9, r.Byte(), r.Byte(), r.Byte(), 0x50, -1};
        SendMessage(hwnd, PGM_INSERT_EMBED, 0, reinterpret_cast<LPARAM>(&e));
        break;
      }
      case 5: {
        PgSelect s{r.Pos(len), r.Pos(len)};
        SendMessage(hwnd, PGM_SET_SELECTION, 0, reinterpret_cast<LPARAM>(&s));
        break;
      }
      case 6:
        SendMessage(hwnd, WM_CHAR, r.Byte(), 0);
        break;
      case 7: {
        static const WPARAM keys[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_HOME, VK_END, VK_DELETE, VK_NEXT};
        SendMessage(hwnd, WM_KEYDOWN, keys[r.Byte() % 8], 0);
        break;
      }
      case 8:
        SendMessage(hwnd, WM_UNDO, 0, 0);
        break;
      case 9: {
        PgWalk w;
        pgPrepareStyleWalk(ref, 0, &w, 1);
        for (int32_t p = 1; p < len && p < 400; p++) pgSetWalkStyle(&w, p);
        PgStyle st{}, m{};
        PgSelect s{r.Pos(len), r.Pos(len)};
        pgGetStyleInfo(ref, &s, &st, &m);
        break;
      }
      case 10: {
        // Runs from -20 to 235 across and -20 to 490 down, so points above, left of and below the
        // window are tried too.
        PgPoint pt{static_cast<int32_t>(r.Byte()) - 20, static_cast<int32_t>(r.Byte()) + r.Byte() - 20};
        const int32_t c = pgPtToChar(ref, &pt);
        if (c < -1 || c > len) __builtin_trap();
        pgPtInEmbed(ref, &pt, nullptr);
        // The mask turns a negative coordinate into a large one: -20 arrives as 32748.
        SendMessage(hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(pt.h & 0x7FFF, pt.v & 0x7FFF));
        SendMessage(hwnd, WM_LBUTTONUP, 0, 0);
        break;
      }
      default: {
        MoveWindow(hwnd, 0, 0, 50 + r.Byte() * 2, 30 + r.Byte(), TRUE);
        SendMessage(hwnd, PGM_SET_UNDO_RECORDING, r.Byte() & 1, 0);
        break;
      }
    }
    // After every operation the engine and the window must report the same length.
    if (pgTextSize(ref) != SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)) __builtin_trap();
  }
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  PgRect page{0, 0, 400, 300};
  // The work is in the condition: it stops once a page's result reaches the text size, or after 49
  // pages.
  for (int32_t p = 1; p < 50 && pgFindPage(ref, p, &page) < pgTextSize(ref); p++) {
  }
  DestroyWindow(hwnd);
  return 0;
}
