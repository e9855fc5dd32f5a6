// The entries a view keeps beside its text: links, embedded pictures, the
// background picture and the quote bands of mail headers. The text only
// carries numbers in its style words 28 to 31 that tie runs of characters
// to their entries.
#pragma once

#include <cstdint>

#include "qel/packed_dib.h"
#include "rich_view.h"
#include "ziqshow.h"

// Style words the tool keeps in the engine's character style.
enum : int {
  RICH_WORD_EMBED = 28,   // id of the picture entry at that character
  RICH_WORD_FAMILY = 29,  // font family class 1..5; 10/11 at an XMP block's start/end
  RICH_WORD_LINK = 30,    // link code, 0 no link
  RICH_WORD_SIZE = 31,    // markup size 1..7 (8 BIG, 9 SMALL); 10, 11, 13 at embeds
};

// Entry kinds.
enum : int32_t {
  RICH_KIND_LINK = -1,
  RICH_KIND_BAR = 1,
  RICH_KIND_PICTURE = 2,
  RICH_KIND_BACKGROUND = 3,
  RICH_KIND_BAND = 4,
  RICH_KIND_PICTURE5 = 5,
  RICH_KIND_REMOVED_BACKGROUND = 6,
};

// How the player decodes one picture (the record is our own player's; the
// output depth follows the screen).
struct RichPlayerSettings {
  uint32_t outputBits;  // 4, 8 or 24
  int32_t width, height;
};

struct RichPicture {
  int32_t outerWidth, outerHeight;
  int32_t width, height;
  int32_t sourceWidth, sourceHeight;
  int32_t border;
  int32_t alignment;         // -1 none, 0 left, 1 centre, 2 right
  PackedDib* picture;        // decoded picture for display, or 0
  uint8_t* data;             // the bytes as the view holds them
  uint32_t dataLength;       // expected length
  uint32_t receivedLength;
  uint32_t dataCapacity;     // room of data
  char fileName[256];
  RichPlayerSettings playerSettings;
  ZiqshowPlayer* player;
  uint32_t playerOpen;
  int32_t drawnRect[4];      // left, top, right, bottom; left -1 until drawn
  int32_t engineEmbed;
  int32_t insertPos;
  uint32_t loaded;
  char partId[12];
  char writtenName[12];
  uint32_t dataArrived;
  uint32_t awaitingData;
  uint32_t ownsPicture;
  uint32_t animated;
};

struct HeaderBandRecord {
  int32_t headerStart, headerEnd;
  int32_t h7Start, h7End;
  PgRect rect;               // as last measured (page coordinates)
  uint32_t measured;
};

struct RichEntry {
  char* text;                // link address (own copy), 0 for other kinds
  uint32_t inUse;
  uint32_t current;
  uint32_t unassigned;
  int32_t code;
  uint32_t family;           // 1 link, 2 other
  int32_t kind;
  uint32_t id;
  void* data;                // RichPicture* or HeaderBandRecord*
  uint32_t stale;
  uint32_t addressSet;
  RichEntry* next;
};

inline RichPicture* PictureOf(const RichEntry* e) { return e ? static_cast<RichPicture*>(e->data) : nullptr; }
inline HeaderBandRecord* BandOf(const RichEntry* e) {
  return e && e->kind == RICH_KIND_BAND ? static_cast<HeaderBandRecord*>(e->data) : nullptr;
}

// ---- Entry list -------------------------------------------------------------
int RichIsPictureKind(int32_t kind);
RichEntry* RichNewLinkRecord(RichView* view);
RichEntry* RichNewEntryRecord(RichView* view);
void RichAppendEntry(RichView* view, RichEntry* entry);
void RichClearCurrent(RichView* view);
int RichNewLinkEntry(RichView* view);
// An entry of kind with data (owned by the entry from then on); for kinds
// 1, 2 and 5 style words 28 and 31 are set at the selection. 1 when made.
int RichAddEntry(RichView* view, int32_t kind, void* data);
void RichAssignLinkCode(RichView* view, int32_t code);
RichEntry* RichFindEntryById(RichView* view, uint32_t id);
RichEntry* RichNextEntryOfKind(RichView* view, int32_t kind, uint32_t* id);
const char* RichCurrentLinkUrl(RichView* view);
int32_t RichCurrentLinkCode(RichView* view);
int RichSetCurrentLinkUrl(RichView* view, const char* address, uint32_t flag);
int RichSetLinkUrl(RichView* view, const char* address, int32_t code, uint32_t flag);
const char* RichLinkUrl(RichView* view, int32_t code);
void RichMarkCurrentLink(RichView* view, int32_t code);
// Frees every entry with its picture or band record and link address.
void RichFreeEntries(RichView* view);

// ---- Picture lookups and upkeep ----------------------------------------------
RichEntry* RichFindPictureByName(RichView* view, const char* fileName);
RichEntry* RichFindWaitingPicture(RichView* view, const char* partName);
void RichMarkArrived(RichView* view, const char* partName);
void RichResetAwaiting(RichView* view);
void RichClearWrittenNames(RichView* view);
void RichMarkPicturesLoaded(RichView* view);
void RichRemoveBackground(RichView* view);
void RichStopPictureLoads(RichView* view);
// The record that holds the picture an entry shows: its own, or that of
// the first entry with the same file name that owns one.
RichPicture* RichSourcePicture(RichView* view, RichEntry* entry);
// Frees what a picture record holds (data, decoded picture, player).
void RichFreePictureContents(RichPicture* p);
