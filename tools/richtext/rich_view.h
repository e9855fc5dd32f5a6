// The record of one rich-text view (the pair of a form object owned by the
// rich-text tool and its window), the tool-wide state the views share, and
// the table that finds a window's view.
//
// Fields that hold pointers or handles have native width; a view is found
// from its window through the view table, never through a window slot or a
// form variable holding its address.
#pragma once

#include <cstdint>

#include "qel/core_types.h"
#include "textengine.h"
#include "windows.h"

struct RichEntry;  // link, picture and quote-band entries (kept with the links)

struct RichView {
  uint32_t pendingLength;    // bytes of markup received for the view so far
  char* pendingText;         // text or markup read from a file, until shown
  QelWord object;            // the form object
  uint32_t fileGid;
  HWND window;
  HINSTANCE instance;
  RichEntry* embeds;
  uint32_t nextEmbedId;      // [1]
  uint32_t readOnly;
  char* pendingMarkup;       // markup received but not yet parsed (zero-terminated)
  uint32_t pendingMarkupLength;
  uint32_t modified;
  int32_t baseSize;
  int32_t sizeShift, prevSizeShift;
  uint32_t fontGiven;
  int32_t findStart, findEnd;  // [-1, -1]
  COLORREF pageColor;          // [CLR_NONE]
  uint32_t pageColorSet;
  COLORREF linkColor;          // [0xFF0000]
  COLORREF hoverColor;         // [0xFF00FF]
  uint32_t sizeIndex;          // [3]
  uint32_t insertingMarkup;    // markup mode: between <HTML> and </HTML>
  LOGFONT logFont;
  uint32_t drawMode;           // [1]; 0 while data streams in; 3 in a static view
  uint32_t savedDrawMode;      // [1]
  uint32_t insertDepth;
  uint32_t loadingFile;
  uint32_t streamHold;
  int32_t insertCount, firstInsertPos;
  uint32_t autoScroll;
  uint32_t scrollToEnd;
  uint16_t markupCharCap;
  uint32_t staticView;
  uint32_t insertBufferLength;
  char* insertBuffer;          // markup that came before the window
  uint32_t insertBufferCapacity;
  uint32_t cancelled;
  uint16_t textLimit;
  COLORREF textColor, textBackColor;
  uint32_t textBackColorSet, textColorSet;
  uint32_t readerWord;
  uint32_t binaryOpen;
  char partName[12];
  uint32_t partOpen, partDone;
  uint32_t hasBackground;
  uint32_t breakTagsSeen;
  uint32_t picturesAllowed;    // [1]
  uint32_t prefsApplied;
  uint32_t fontApplied;
  uint8_t inputScript;
  int32_t lastInsertEnd;
  HBITMAP background, tiledBackground;
  int32_t tiledWidth, tiledHeight;
  uint32_t allowAlignment, allowFont, allowBackColor, allowFontDialog, allowPictures,
      allowTextFile, allowBreaks, allowLinks, allowTextBackColor, allowTextColor,
      allowStyles, writeBreakTags;  // each [1]
  uint32_t tabMovesFocus;
  uint32_t multiLine;          // [1]
  uint32_t quoteBands;
  int32_t headerStart, headerEnd;  // [-1, -1]
  uint32_t whiteQuotes;
  int32_t h7Start, h7End;
  uint32_t headerDefers;
  uint32_t partBytesReceived;
  uint32_t deferInsert;
  int32_t batchDepth;
  char fileName[260];
  int32_t logPixelsY;
  uint32_t markupLength;
  uint32_t noCancel;
  uint32_t quoteIndent;
  uint32_t promoSeen;
  uint32_t boldOn, italicOn, underlineOn;
  uint32_t shownBold, shownItalic, shownUnderline;
  int32_t fontDepth;
  int32_t lastColor, lastBack, lastSize, lastPtSize;  // [-1]
  uint32_t headingCount;
  uint32_t insertBatchSize;
  uint32_t linkStylePending, truncationWarned, inLink;
  uint8_t pendingStyleDepth;
  // Kept by the markup reader: between <XMP> and </XMP>.
  uint32_t insideXmp;
  // Kept by the markup reader: room of pendingMarkup, and how far the
  // pending text has been scanned for tags (so a piece scans only its own
  // bytes).
  uint32_t pendingMarkupCapacity;
  struct MarkupScan {
    uint32_t scanned;       // bytes of pendingMarkup looked at
    int32_t openAt;         // offset of the '<' still open, -1 none
    uint32_t openHasName;   // (tag counting) the open candidate has a name
    uint32_t counted;       // candidates that still count as tags
    uint32_t anyBracket;    // (bracket counting) a '<' was seen
  } scan;
};

// Tool-wide state of the rich-text tool that the views share.
struct RichToolState {
  RichView* currentView;       // CurrentRichView
  RichView* lastCreatedView;   // LastCreatedRichView
  HINSTANCE module;            // the tool's own module (string table, dialogs)
  uint32_t sizeIndex;          // the size class shown by the size menu [3]
  uint32_t linkStyleFlag;      // a link code was written into a style
};
RichToolState& RichTool();

// A new view record for object with the defaults of its fields; the caller
// frees it with RichFreeView. 0 when memory is short.
RichView* RichNewView(QelWord object);
void RichFreeView(RichView* view);
// Frees the table from windows to views (the tool ends).
void RichFreeViewTable();
// The view table: a window's view (0 when it has none).
void RichAttachView(HWND window, RichView* view);
void RichDetachView(HWND window);
RichView* RichViewOfWindow(HWND window);
// The engine reference of a view's window (control message 5129), 0 without.
PgRef RichEngineOf(HWND window);
