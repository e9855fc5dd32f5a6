// Pictures of rich text: the image player that decodes them, conversion to
// ZIQ through the image maker, loading from files and database records,
// saving, the picture viewer form, drawing into the text, and stopping
// loads.
#pragma once

#include <cstdint>

#include "embed_entries.h"

// The picture viewer form.
enum : uint32_t { GID_PICTURE_VIEWER_FORM = 0x00200000 | 1960 };  // 32-1960

// Output bits the player decodes to on this screen: 4, 8 or 24; 0 for a
// depth it has no output for.
uint32_t RichScreenBits();

// The player's information on data; 0 when it knows the format.
uint32_t RichPictureInfo(const uint8_t* data, uint32_t length, ZiqshowInfo* info);
int ImageKeepsOwnFormat(const uint8_t* data, uint32_t length);
// Makes *player for data at width x height; 1 when the output depth is known.
int RichCreatePlayer(RichPlayerSettings* settings, ZiqshowPlayer** player, const uint8_t* data, uint32_t length,
                     int32_t width, int32_t height);
// Gives bytes to the player; nonzero when a decoded picture is ready.
int RichFeedPlayer(ZiqshowPlayer* player, const uint8_t* data, uint32_t length);
// The decoded picture of a player (a new packed DIB), 0 when none.
PackedDib* RichPlayerImage(ZiqshowPlayer* player);
PackedDib* RichDecodeZiq(const uint8_t* data, uint32_t length, int32_t width, int32_t height);
int RichIsAnimated(const uint8_t* data, uint32_t length);
// Converts a picture to ZIQ (ZIQ and JPEG are copied unchanged): *ziq a new
// block (Mem_Free2) with *ziqLength bytes; *player the player made for a
// kept picture (0 for a converted one). Answers the displayable picture, 0
// when none could be decoded or the conversion failed.
PackedDib* ConvertImageToZiq(const uint8_t* data, uint32_t length, uint8_t** ziq, uint32_t* ziqLength,
                             ZiqshowPlayer** player, uint32_t ignored, int32_t width, int32_t height);

int RichPictureFileSize(const char* path, int32_t* width, int32_t* height);
PackedDib* RichLoadPictureFile(const char* path, int32_t* width, int32_t* height, uint8_t** data, uint32_t* length,
                               ZiqshowPlayer** player, int fit);
PackedDib* RichLoadDatabasePicture(const char* gidText, int32_t* width, int32_t* height, uint8_t** data,
                                   uint32_t* length, ZiqshowPlayer** player);
// The picture bytes of a "DB:" record's block, bounded by the block; false
// when the block is too short or its length field points past it.
bool RichDatabasePictureBytes(const uint8_t* block, uint32_t blockLength, const uint8_t** data, uint32_t* length);

int RichChoosePictureFile(HINSTANCE instance, HWND owner, char* path, size_t size);
int RichChooseTextFile(HINSTANCE instance, HWND owner, char* path, size_t size);
// The name proposed for saving (extension ".jpg" for JPEG, ".bmp" else).
void RichSaveName(const char* fileName, uint32_t format, char* out, size_t size);
int RichSavePicture(HINSTANCE instance, HWND owner, const char* fileName, uint32_t entryId, const uint8_t* data,
                    uint32_t length, const PackedDib* picture);
int RichWriteBmpFile(const PackedDib* dib, const char* path);
void RichShowPictureForm(RichView* view, uint32_t entryId);
void RichDrawPicture(RichView* view, RichEntry* entry, RichEntry* source, HDC dc, int32_t x, int32_t y, int32_t width,
                     int32_t height);
int32_t RichPictureAtPoint(HWND window, RichView* view, int32_t x, int32_t y);
// Redraws the view's pictures after bytes arrived for entry.
void RichRefreshPictures(RichView* view, RichEntry* entry, int first);
// "Insert a Picture...": the file the member picked goes in at once or
// after the large-picture form.
void RichInsertPictureCommand(RichView* view, HWND window);
// Inserts at the caret a picture whose bytes are all at hand (a file, the
// clipboard): the view is made current for the insertion and its new entry
// holds the bytes whole. 1 when the entry was made; on 0 the caller still
// owns picture, data and player.
int RichInsertWholePicture(RichView* view, HWND window, const char* name, int32_t width, int32_t height,
                           PackedDib* picture, uint8_t* data, uint32_t length, const char* source,
                           ZiqshowPlayer* player, int fit);
void RichInsertChosenPicture(int fit);
void RichBackgroundPictureCommand(RichView* view, HWND window);
