// Recognising tags of the rich-text markup: the syntax of one tag, whether a
// text holds markup, and finding an attribute's value in a tag.
#pragma once

#include <cstdint>

#include "qel/file_util.h"

struct RichView;

enum : int { TAG_START = 1, TAG_END = 2 };

// The tag at text[0] ('<'), within remaining bytes: 1 with its row of the
// tag table, its kind (TAG_START / TAG_END) and its length through '>';
// 0 when the text is no tag. With copy, *copyOut receives a zero-terminated
// copy of the tag (DEL bytes become CR) that the caller frees with
// Mem_Free2; no copy is made when memory is short (the answer is then 0).
int ParseTag(const char* text, uint32_t remaining, const HtmlTagRow** row, int* kind, bool copy,
             char** copyOut, uint32_t* length);

// Whether the pending markup of view holds markup, looking only at the
// bytes added since the last call (view->scan keeps the state). *open is
// set when the text ends inside a tag that may still be completed. A '<'
// left open for more than kMaxTagLength bytes is text.
enum : uint32_t { kMaxTagLength = 2048 };
int HasMarkup(RichView* view, const char* text, uint32_t length, int* open);
// Forgets what HasMarkup has scanned (the pending text was replaced).
void ResetMarkupScan(RichView* view);

// 1 when text, from its '<' through the first '>' within 2048 bytes, begins
// with tag (letter case free).
int StartsWithTag(const char* text, const char* tag);

// In the tag (through its first '>'), the place just after keyword (which
// ends with '='), searched first as given (upper case), then in lower case;
// 0 when absent.
const char* FindAttrValueInTag(const char* tag, const char* keyword);
