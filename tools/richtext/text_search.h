// Searches in markup that the tool's readers and writers share.
#pragma once

#include <cstdint>

// The first place within limit bytes where pattern stands, its first byte
// compared exactly and the rest without regard to letter case; 0 when none
// (also for a limit below 1). Patterns are shorter than 256 bytes.
const char* RichFindText(const char* text, const char* pattern, int32_t limit);
// RichFindText with the limit 1,200,000 when limit is -1.
const char* RichFindTextAll(const char* text, int32_t limit, const char* pattern);
// The first '>' within limit bytes and, in *length, the bytes from text's
// start through it; 0 and length 0 when there is none.
const char* RichFindTagEnd(const char* text, int32_t limit, int32_t* length);
