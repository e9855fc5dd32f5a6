// Qelviewutil: display utilities. The program reads the three most recent
// forms from it for the crash report; the display tool notes each form it
// opens, starts and stops the library with itself, hands it its shared
// record, and loads pictures through it.
//
// Pictures ("art") are records of the database (the main store, then the
// extra picture list when it is open) kept as the host stored them: a
// 40-byte header whose u32 at byte 22 (machine order) is the length of the
// picture data that follows it at byte 40, in any format the image decoder
// reads (ZIQ, BMP, GIF, JPEG). A record shorter than its header says, a
// picture of more than 4096 x 4096 pixels, or one that does not decode
// whole gives no picture.
//
// Ownership: QelviewutilLoadArt answers a QelArt record the library owns;
// the caller hands it back with QelviewutilFreeArt once, and never frees
// it or its bitmaps itself. Loading the same picture again gives the same
// record with one more use.
#pragma once

#include <cstdint>

#include "qel/core_types.h"
#include "qel/packed_dib.h"

struct GlobalEnv;

#define QELVIEWUTIL_API extern "C" __attribute__((visibility("default")))

// Notes a form as the most recent one (title cut to 79 characters).
QELVIEWUTIL_API void QelviewutilNoteRecentForm(uint32_t formId, const char* title);
// With the debug detail on, the display tool hands over the address of a
// visit that marks the history lists: the library writes it to the trace
// ("List prepared: <address>"). A null address is ignored.
QELVIEWUTIL_API void QelviewutilListPrepare(const char* address);
// Form index 0 (most recent) to 2: its id, and its title into title (at
// least 80 bytes; may be null). 0 and an empty title when there is none.
// Reads only memory of the library, so it may be called from a fault handler.
QELVIEWUTIL_API uint32_t QelviewutilGetRecentForm(uint32_t index, char* title);

// ---- Lifecycle ----------------------------------------------------------------

QELVIEWUTIL_API void QelviewutilInit(GlobalEnv* env, QelWord reserved, uint32_t extraListId);
// Frees every picture still held.
QELVIEWUTIL_API void QelviewutilTerm(void);
QELVIEWUTIL_API void QelviewutilStart(void);
QELVIEWUTIL_API void QelviewutilStop(void);
// The default pictures: loading starts a fresh picture cache; freeing
// forgets every cached picture, so the next load reads its record again
// (pictures still held stay valid until freed).
QELVIEWUTIL_API void QelviewutilLoadDefaults(void);
QELVIEWUTIL_API void QelviewutilFreeDefaults(void);
// The display tool's 62-byte shared record, read in place.
QELVIEWUTIL_API void QelviewutilSetSharedRecord(uint8_t* record);
// The number of colours of the screen: 2 to the bits per pixel (at most
// 2^24); 256 means pictures are drawn through the shared palette.
QELVIEWUTIL_API uint32_t QelviewutilGetColorCount(void);

// ---- Pictures -------------------------------------------------------------------

struct QelArt {
  uint32_t gid;
  int32_t width;
  int32_t height;
  PackedDib* image;  // 24 bits per pixel
  PackedDib* mask;   // 1 bit per pixel, white = shown; 0 when the picture has none
  uint32_t uses;
};

// The picture of record gid, or 0 when it is missing or damaged.
QELVIEWUTIL_API QelArt* QelviewutilLoadArt(uint32_t gid);
// Gives a picture back; the last use frees it. 1, or 0 for a record that
// is not a held picture.
QELVIEWUTIL_API uint32_t QelviewutilFreeArt(QelArt* art);
// Nonzero when record gid holds a whole picture record (its data is not
// decoded).
QELVIEWUTIL_API uint32_t QelviewutilCheckArt(uint32_t gid);
// The picture id named by number: number itself when such a picture record
// exists, else the picture 1-0-number (type 1) when it exists; 0 when none.
QELVIEWUTIL_API uint32_t QelviewutilFindArt(uint32_t number);
// Told that record gid was deleted: a cached picture of it is forgotten.
QELVIEWUTIL_API void QelviewutilNotify39(uint32_t gid);

// ---- Texts ------------------------------------------------------------------------
//
// Host texts mark an indent with the character 127; shown in a field it
// becomes QELVIEWUTIL_INDENT_WIDTH blanks, so a text of n bytes with k such
// marks needs n + 4k bytes (and its zero).
enum : uint32_t { QELVIEWUTIL_INDENT_MARK = 127, QELVIEWUTIL_INDENT_WIDTH = 5 };

// Makes the first length bytes of text fit a control that shows them as
// they are: each indent mark and each control character other than tab, CR
// and LF becomes a blank (in place). Answers length.
QELVIEWUTIL_API uint32_t QelviewutilFixText(char* text, uint32_t length);
// Writes text (zero-terminated) into block with each indent mark widened to
// blanks, and a zero; block holds the room described above. mode is not
// used. Answers the length written.
QELVIEWUTIL_API uint32_t QelviewutilAppendText(char* block, const char* text, uint32_t mode);
// A new text made from length bytes of dropped text for insertion into a
// field: every line end (LF, CR or CR LF) becomes CR LF and the text ends at
// a zero byte. The caller frees it with Mem_Free2; 0 when memory is short.
QELVIEWUTIL_API char* QelviewutilDropText(const char* text, uint32_t length);
// A text copied from a two-byte field: a last byte that starts a two-byte
// character without its second byte is cut (in place). Answers the length.
QELVIEWUTIL_API uint32_t QelviewutilAdjustCopiedText(char* text, uint32_t length);

// ---- Image states and colours -----------------------------------------------------

// A new image state (DisplayImageState, zero-filled by the caller): no
// picture (handle -1) and zoom 1.0. 1, or 0 for a null state.
QELVIEWUTIL_API uint32_t QelviewutilInitImage(uint8_t* state);
// The header of a packed DIB handed by another tool, for IMG_create_handle:
// source itself when its header is one the bitmap library can read (size
// 40 to 124, sides of 1 to 16384, 1 to 32 bits), else 0.
QELVIEWUTIL_API const BITMAPINFOHEADER* QelviewutilGetImageInfo(const void* source);
// The shared palette pictures are drawn through on a 256-colour screen
// (GlobalEnv.hPalette), 0 when there is none.
QELVIEWUTIL_API HPALETTE QelviewutilGetPalette(void);
// The colour to draw a form colour with: colours from atoms carry the
// palette-relative mark (0x02 in the high byte); on a 256-colour screen the
// mark stays, else it is dropped. 0 stays 0 (the system colour).
QELVIEWUTIL_API COLORREF QelviewutilPaletteColor(uint32_t color);
// The picture operation of display message 290: nothing is done here; 0.
QELVIEWUTIL_API QelWord QelviewutilDmOp290(QelWord a, uint16_t b, uint16_t c, QelWord d, QelWord e);

// The save dialog of part `part` of `parts` of a form being saved, titled
// "Save <title>" (with "(part of parts)" when there are several), through
// the file service's dialog on handle (SVC_FILE 18 and 21): CHOSEN when the
// member chose a file (its path is the handle's field 44), SKIPPED when
// the member cancelled this part, STOP when no dialog could run.
enum : uint32_t { QELVIEWUTIL_SAVE_CHOSEN = 0, QELVIEWUTIL_SAVE_SKIPPED = 14, QELVIEWUTIL_SAVE_STOP = 1 };
QELVIEWUTIL_API uint32_t QelviewutilSaveImageAs(QelWord handle, const char* title, uint32_t parts, uint32_t part);
