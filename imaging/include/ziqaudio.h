// The speech-quality audio encoder of the encoder library: mono PCM at
// 8000, 11025 or 22050 samples per second becomes a CELP bit stream at 8000
// samples per second, one block of 240 ms (8 frames of 30 ms) per call.
//
// The stream is the 19-byte header written by VyaEncodeCreate, the blocks
// in order, and the one-byte end block 0xF9. All encoder state lives in a
// work area that the caller allocates (VyaEncodeWorkSpaceNeeded bytes) and
// keeps alive and unmoved until VyaEncodeDestroy (aligned to 8 bytes, as
// malloc gives); the handle points into it.
//
// Calls return 0 or a VYA_* status. Calling order: VyaEncodeHook,
// VyaEncodeWorkSpaceNeeded, VyaEncodeCreate, VyaEncodeBlock per block
// (every block but the last full), VyaEncodeBlockDone, VyaEncodeDestroy,
// VyaEncodeUnhook.
#pragma once

#include <cstdint>

#include "ziq_types.h"

enum {
  VYA_NOT_HOOKED = 33941,       // the use count is 0
  VYA_BAD_INPUT_MODE = 17562,   // input mode other than 0, 1 or 2
  VYA_BAD_CODER_MODE = 17564,   // mode-2 level above 9, or a coder mode other than 0, 1 or 2
  VYA_BLOCK_TOO_LONG = 17563,   // more input bytes than one block holds
  VYA_BAD_STATE = 17559,        // the work area's state word is not 0
  VYA_AREA_TOO_LARGE = 9366,    // the work area would exceed 65520 bytes
  VYA_BAD_IMPULSE = 17787,      // internal check: weighted impulse response does not start with 1
  VYA_BAD_SUBFRAME = 17793,     // internal check of the subframe analysis
  VYA_BAD_ARGUMENT = 17565,     // a null pointer
};

// Input modes.
enum { VYA_INPUT_8000 = 0, VYA_INPUT_22050 = 1, VYA_INPUT_11025 = 2 };

// Coder flags: the low byte is the coder mode (0: stochastic stages 1 and
// 2; 1: stage 2 only; 2: both stages where they help, by the mode-2 level).
enum { VYA_FLAG_SEARCH = 0x100, VYA_FLAG_8BIT = 0x2000 };

struct VyaEncodeParams {
  uint32_t inputMode;
  uint32_t coderFlags;
  uint32_t mode2Level;    // 0..9 (coder mode 2)
  uint32_t searchOption;  // 0..10, used with VYA_FLAG_SEARCH
};

typedef void* VyaHandle;

enum {
  VYA_HEADER_BYTES = 19,
  VYA_MAX_BLOCK_BYTES = 252,
  VYA_FRAME_SAMPLES = 240,
  VYA_BLOCK_SAMPLES = 1920,
  VYA_CODER_DELAY = 120,  // samples at 8000 per second not coded at the end of the input
};

// Leading-code values reported by VyaEBlockQuery.
enum {
  VYA_CODE_BLOCK = 1,
  VYA_CODE_SHORT_BLOCK = 3,
  VYA_CODE_QUIET_BLOCK = 8,
  VYA_CODE_HEADER = 256,
  VYA_CODE_END = 32768,
  VYA_CODE_UNKNOWN = 65535,
};

ZIQ_API int32_t VyaEncodeHook(void);
ZIQ_API int32_t VyaEncodeUnhook(void);
ZIQ_API int32_t VyaEncodeWorkSpaceNeeded(uint32_t* size, const VyaEncodeParams* params);
// header receives the 19 header bytes; *blockBytes the input bytes per block.
ZIQ_API int32_t VyaEncodeCreate(VyaHandle* out, uint8_t* header, int32_t* headerLength, const VyaEncodeParams* params,
                                void* workArea, int32_t* blockBytes);
// block must hold VYA_MAX_BLOCK_BYTES.
ZIQ_API int32_t VyaEncodeBlock(VyaHandle h, const uint8_t* input, uint32_t length, uint8_t* block,
                               int32_t* blockLength);
ZIQ_API int32_t VyaEncodeBlockDone(VyaHandle h, uint8_t* block, int32_t* blockLength);
ZIQ_API int32_t VyaEncodeDestroy(VyaHandle h);
// Reads a block's leading code (at most its first 2 bytes); returns 6 x the
// frames it announces.
ZIQ_API int32_t VyaEBlockQuery(const uint8_t* block, int32_t* code, int32_t* milliseconds);
