// The markup tags that carry attributes (FONT, BODY, P, A, H, IMG, EMBED):
// reading attributes and values, the effect of each tag, and the picture
// entries that IMG, EMBED and BODY BACKGROUND make (also made directly by
// the picture commands, paste and drop).
#pragma once

#include <cstdint>

#include "markup_tag_call.h"
#include "qel/packed_dib.h"
#include "rich_view.h"
#include "ziqshow.h"

// Attribute lists: at most 16 {name, value} pairs of the tag, kept until
// FreeAttributes. FindAttribute answers the value, the name itself for an
// item without value, or 0.
enum : int { kMaxAttributes = 16 };
int SplitAttributes(const char* tag);
const char* FindAttribute(const char* name, int count);
void FreeAttributes(int count);

// Keyword search: the place just after keyword (with its '='), searched as
// given, then in lower case; ">" finds the place after the first '>'.
const char* FindAttrValue(const char* tag, const char* keyword);
// A new copy (Mem_Free2) of the value after keyword; 0 when absent.
char* CopyAttrValue(const char* tag, const char* keyword);
// A new copy of a double-quoted value of the tag at text's start; 0 when
// the keyword is absent or its value is not quoted.
char* CopyQuotedAttrValue(const char* text, const char* keyword, int unused);

enum : uint32_t { ATTR_TAG_FONT = 1002, ATTR_TAG_BODY = 1008, ATTR_TAG_IMG = 1013, ATTR_TAG_EMBED = 1016 };
// FONT and BODY: a COLORREF, -1 for no colour; IMG and EMBED: a decimal
// number; other tags 0.
int32_t ParseColorOrNumber(const char* value, uint32_t tagId);
int32_t ParseSizeValue(RichView* view, const char* value);
int32_t ParseShortNumber(RichView* view, const char* value);

int ReadFontTag(TagCall& c);
int EndFontTag(TagCall& c);
int ReadBodyTag(TagCall& c);
int ReadParagraphTag(TagCall& c);
int ReadLinkTag(TagCall& c);
int ReadMailtoTag(TagCall& c);
int ReadImageTag(TagCall& c);
int ReadEmbedTag(TagCall& c);

// The picture insertion. Data and the displayable picture (both may be 0)
// become the entry's; 1 when an entry was made.
int AddPicture(HWND window, const char* name, int32_t border, int32_t alignment, int32_t width, int32_t height,
               PackedDib* picture, uint8_t* data, uint32_t length, const char* source, ZiqshowPlayer* player, int fit);
int AddBackgroundPicture(HWND window, const char* name, int32_t width, int32_t height, PackedDib* picture,
                         uint8_t* data, uint32_t length, const char* source, ZiqshowPlayer* player);
void AddHeaderBand(HWND window, int32_t headerStart, int32_t headerEnd, int32_t h7Start, int32_t h7End);
// The 320-pixel rule; 1 when the size changed.
int ClampPictureSize(RichView* view, int32_t* width, int32_t* height);
