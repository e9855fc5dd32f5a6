// A view window as the tool makes it ("RICHCNTL" with the tool's window
// procedure in front of the engine), with recording stand-ins of the bus
// services the procedure talks to, and helpers that give it the member's
// keys and mouse.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "embed_entries.h"
#include "markup_reader.h"
#include "plat/input.h"
#include "plat/operator.h"
#include "qel/bus.h"
#include "rich_tool.h"
#include "textengine.h"
#include "window_proc.h"
#include "windows.h"

namespace edittest {

struct BusCall {
  uint16_t cls;
  int16_t service;
  uint32_t msg;
  std::vector<QelWord> args;
  std::string text;  // the first text argument the stand-in knows to be one
};

std::vector<BusCall>& Calls();
// What the organizer stand-in answers about any item.
struct OrgItem {
  QelWord kind = 0;
  std::string data, name;
};
OrgItem& TheOrgItem();
// Calls of one service (and message, unless -1).
std::vector<BusCall> CallsOf(int16_t service, int64_t msg = -1);

class EditTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // A view window of the given style; readOnly makes it display-only.
  RichView* MakeView(DWORD style = ES_MULTILINE | WS_VSCROLL, bool readOnly = false, uint16_t limit = 0);
  void Read(RichView* v, const std::string& markup);
  static PgRef Ref(const RichView* v) { return static_cast<PgRef>(SendMessage(v->window, PGM_GET_REF, 0, 0)); }
  static std::string TextOf(const RichView* v);
  static PgStyle StyleAt(const RichView* v, int32_t position);
  // The client point over the middle of the character at position.
  static POINT PointOf(const RichView* v, int32_t position);
  static void Pump();
  // Keys as the member presses them, Ctrl held around combo.
  void CtrlKey(UINT vk);
  void Key(UINT vk);
  void Type(const char* text);
  void MoveMouseTo(const RichView* v, POINT client);

  std::vector<HWND> windows_;
  QelWord nextObject_ = 0x5000;
};

}  // namespace edittest
