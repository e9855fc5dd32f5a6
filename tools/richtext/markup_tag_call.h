// One tag being handled by the markup reader: what the tag handlers of the
// reader and of the attribute tags share.
#pragma once

#include <cstdint>

#include "qel/file_util.h"
#include "rich_view.h"

// The text of one parse waiting to go into the engine.
struct TextRun {
  char* data;
  uint32_t length;
};

struct TagCall {
  HWND window;
  RichView* view;
  PgRef engine;
  const HtmlTagRow* row;
  int kind;
  TextRun* run;
  int insertFlag;
  const char* tag;  // zero-terminated copy
  uint32_t tagLength;
};

// Inserts text (the pending style applied first); keep: a read-only form
// keeps it too.
void TagInsertNow(TagCall& c, const char* text, bool keep);
// A read-only form keeps what a read-only view shows.
void TagKeepForForm(RichView* view, const char* text, uint32_t length);
