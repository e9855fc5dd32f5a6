// The encoder's "Key=Value" settings, the quality presets, and the value
// queries.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "ct_encoder_state.h"
#include "encoder_handle.h"

namespace ziq {

namespace {

struct SetKey {
  const char* name;
  uint32_t id;
};

const SetKey kSetKeys[] = {
    {"FinalQuality", 1}, {"Quality", 1}, {"Preview", 2}, {"EdgeSetting", 3}, {"QualitySetting", 4},
    {"Thumbnail", 5}, {"EnhancementAtEnd", 6}, {"ColorsInPalette", 7}, {"VQ1_CBSerial", 8}, {"VQ2_CBSerial", 9},
    {"VQ3_CBSerial", 10}, {"VQ4_CBSerial", 11}, {"VQ1_TransmitCB", 12}, {"VQ2_TransmitCB", 13},
    {"VQ3_TransmitCB", 14}, {"VQ4_TransmitCB", 15}, {"VQ1_SaveSource", 16}, {"VQ2_SaveSource", 17},
    {"VQ3_SaveSource", 18}, {"VQ4_SaveSource", 19}, {"VQ1_SaveExceptions", 20}, {"VQ2_SaveExceptions", 21},
    {"VQ3_SaveExceptions", 22}, {"VQ4_SaveExceptions", 23}, {"VQ1_ExceptionThreshold", 24},
    {"VQ2_ExceptionThreshold", 25}, {"VQ3_ExceptionThreshold", 26}, {"VQ4_ExceptionThreshold", 27},
    {"EncodeType", 28}, {"GphColorWeight_Green", 29}, {"GphColorWeight_Blue", 30}, {"GphColorWeight_Red", 31},
    {"GphMinStrLen", 32}, {"GphMaxStrLen", 33}, {"GphLen2SearchSize", 34}, {"GphSearchSize", 35},
    {"GphColorTolerance", 36}, {"GphQuantize_Green", 37}, {"GphQuantize_Blue", 38}, {"GphQuantize_Red", 39},
    {"GphColors", 40}, {"GphDither", 41}, {"MultiplePass", 42}, {"TrainLuminance", 43}, {"TrainColor", 44},
    {"TrainInitDivide", 45}, {"TrainMaxLumPatterns", 46}, {"TrainMaxColorPatterns", 47}, {"AutoParamTR1", 50},
    {"AutoParamTR2", 51}, {"AutoParamTR3", 52}, {"AutoParamTR4", 53}, {"AutoParamTR5", 54},
    {"AutoParamC1", 55}, {"AutoParamC2", 56}, {"AutoGTTestTolerance", 57}, {"AutoTable", 58},
    {"TransparentColorIndex", 60}, {"TransparentColor", 61}, {"SaveMemory", 62}, {"DisableGTSplash", 63},
    {"InputGamma", 64},
};

struct ValueWord {
  const char* word;
  int32_t value;
};

const ValueWord kWords[] = {
    {"PHOTO", 0},  {"GRAPHIC", 1}, {"AUTO", 2},  {"AUTO_RETAIL", 3}, {"GRAPHIC24", 4}, {"WAVELET", 5},
    {"LOSSLESS", 6}, {"GRAPHIC8", 7}, {"CT", 8},  {"SPLASH", 1},      {"FINE", 2},      {"FAST", 3},
    {"PC", 250},   {"MAC", 180},   {"NONE", 250}, {"TRUE", 1},       {"YES", 1},       {"FALSE", 0},
    {"NO", 0},
};

// Quality presets by quality index q.
const int32_t kGphColors[10] = {30, 40, 50, 100, 125, 150, 200, 175, 200, 255};
const int32_t kGphDither[10] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1};
const int32_t kGphTolerance[10] = {10000, 5000, 4000, 3000, 2500, 2000, 1600, 1000, 600, 1};
const int32_t kSplash[3][10] = {{10, 10, 10, 10, 10, 8, 8, 6, 4, 4},
                                {6, 6, 6, 4, 4, 4, 4, 4, 4, 4},
                                {8, 8, 8, 6, 6, 6, 4, 4, 4, 4}};
const int32_t kQualitySetting[3][10] = {{30, 50, 55, 60, 70, 75, 70, 80, 90, 95},
                                        {35, 55, 60, 65, 75, 80, 75, 85, 95, 95},
                                        {25, 45, 50, 55, 65, 70, 65, 75, 85, 90}};
const int32_t kEdgeSetting[3][10] = {{0, 50, 80, 100, 100, 130, 130, 130, 150, 180},
                                     {0, 50, 80, 100, 100, 130, 130, 130, 150, 180},
                                     {0, 30, 60, 80, 80, 110, 110, 110, 130, 160}};
const int32_t kTrainLum[10] = {0, 0, 0, 0, 0, 0, 8000, 6000, 4000, 2500};
const int32_t kTrainColor[10] = {0, 0, 0, 0, 0, 8000, 5000, 3500, 2000, 1500};

bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

void ApplyEdgeSetting(VyEHandleRecord* h, int32_t v) {
  if (v == 0) {
    h->ct.channelFlags &= ~8u;
  } else {
    h->ct.channelFlags |= 8u;
    h->ct.edgeThreshold = 200 - v;
  }
}

void ApplyQualitySetting(VyEHandleRecord* h, int32_t v) {
  if (v < 5) v = 5;
  if (v > 95) v = 95;
  h->ct.qualitySetting = v;
  if (v > 30) h->ct.centroidTables = 0;
  if (v > 40) h->ct.channelFlags &= ~4u;
}

void ResetCtParams(VyEHandleRecord* h) {
  CtSettings& c = h->ct;
  c.colorsInPalette = 0;
  c.channelFlags = 0xFFFF;
  c.edgeThreshold = 50;
  c.enhancementAtEnd = 1;
  c.centroidTables = 1;
  c.thumbnail = 2;
  c.qualitySetting = 30;
  for (int i = 0; i < 3; ++i) {
    c.vqSerial[i] = i + 1;
    c.vqTransmit[i] = 0;
  }
}

void ResetTraining(VyEHandleRecord* h) { h->train = TrainSettings{0, 0, 100, 240, 240}; }

// The index of the last coder palette entry of colour 0xBBGGRR.
bool FindPaletteColour(const VyEHandleRecord* h, int32_t value, uint32_t* index) {
  bool found = false;
  const uint32_t r = value & 0xFF, g = (value >> 8) & 0xFF, b = (value >> 16) & 0xFF;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t* e = h->coderPalette + 3 * i;
    if (e[0] == g && e[1] == b && e[2] == r) {
      *index = i;
      found = true;
    }
  }
  return found;
}

VY_STATUS ApplySetting(VyEHandleRecord* h, uint32_t id, int32_t v) {
  auto inRange = [](int32_t x, int32_t lo, int32_t hi) { return x >= lo && x <= hi; };
  GraphicParams& gp = h->gph.params;
  switch (id) {
    case 1:
      if (!inRange(v, 1, 10)) return VYE_BAD_VALUE;
      h->quality = v - 1;
      return VyeApplyQuality(h);
    case 2:
      if (!inRange(v, 1, 3)) return VYE_BAD_VALUE;
      h->preview = v - 1;
      return VyeApplyQuality(h);
    case 3:
      if (!inRange(v, 0, 200)) return VYE_BAD_VALUE;
      ApplyEdgeSetting(h, v);
      return 0;
    case 4:
      if (!inRange(v, 5, 95)) return VYE_BAD_VALUE;
      ApplyQualitySetting(h, v);
      return 0;
    case 5:
      if (!inRange(v, 0, 6)) return VYE_BAD_VALUE;
      h->ct.thumbnail = v;
      return 0;
    case 6:
      if (!inRange(v, 0, 1)) return VYE_BAD_VALUE;
      h->ct.enhancementAtEnd = v ? 1 : 0;
      return 0;
    case 7:
      if (!inRange(v, 0, 256)) return VYE_BAD_VALUE;
      h->ct.colorsInPalette = v == 256 ? 255 : v;
      return 0;
    case 8: case 9: case 10: case 11: h->ct.vqSerial[id - 8] = v; return 0;
    case 12: case 13: case 14: case 15: h->ct.vqTransmit[id - 12] = v; return 0;
    case 16: case 17: case 18: case 19: h->ct.vqSaveSource[id - 16] = v; return 0;
    case 20: case 21: case 22: case 23: h->ct.vqSaveExceptions[id - 20] = v; return 0;
    case 24: case 25: case 26: case 27: h->ct.vqExceptionThreshold[id - 24] = v; return 0;
    case 28:
      if (h->inputReceived) return VYE_NOT_READY;
      // A type outside 0 to 8 names no coder; refusing it here keeps a
      // later compression from reporting a stream that does not exist.
      if (!inRange(v, 0, 8)) return VYE_BAD_VALUE;
      h->encodeType = v;
      return 0;
    case 29: gp.weightG = static_cast<uint32_t>(v); return 0;
    case 30: gp.weightB = static_cast<uint32_t>(v); return 0;
    case 31: gp.weightR = static_cast<uint32_t>(v); return 0;
    case 32: gp.minLength = static_cast<uint32_t>(v); return 0;
    case 33: gp.maxLength = static_cast<uint32_t>(v); return 0;
    case 34: gp.shortSearch = static_cast<uint32_t>(v); return 0;
    case 35: gp.search = static_cast<uint32_t>(v); return 0;
    case 36: gp.tolerance0 = static_cast<uint32_t>(v); return 0;
    case 37: case 38: case 39: h->gph.quantize[id - 37] = v; return 0;
    case 40: h->gph.colors = v > 255 ? 255 : v < 0 ? 2 : v; return 0;
    case 41: h->gph.dither = v; return 0;
    case 42:
      if (v) {
        h->multiplePass = 1;
        h->saveMemory = 0;
      } else {
        h->multiplePass = 0;
      }
      return 0;
    case 43: h->train.luminance = v ? 1 : 0; return 0;
    case 44: h->train.color = v ? 1 : 0; return 0;
    case 45: h->train.initDivide = v; return 0;
    case 46: h->train.maxLumPatterns = v; return 0;
    case 47: h->train.maxColorPatterns = v; return 0;
    case 50: case 51: case 52: case 53: case 54: h->autoRec.tr[id - 50] = v; return 0;
    case 55: h->autoRec.c1 = v; return 0;
    case 56: h->autoRec.c2 = v; return 0;
    case 57: h->autoRec.testTolerance = v; return 0;
    case 58:
      if (!inRange(v, 0, 3)) return VYE_BAD_VALUE;
      h->autoRec.table = v;
      return 0;
    case 60:
      h->transparentIndex = static_cast<uint32_t>(v);
      h->transparency = true;
      return 0;
    case 61: {
      if (h->coderPaletteCount == 0) return VYE_BAD_VALUE;
      uint32_t index = 0;
      if (!FindPaletteColour(h, v, &index)) return VYE_BAD_VALUE;
      h->transparentIndex = index;
      h->transparency = true;
      return 0;
    }
    case 62: h->saveMemory = v ? 1 : 0; return 0;
    case 63:
      if (v) h->gph.splashCols = h->gph.splashRows = 0;
      return 0;
    case 64:
      if (h->inputReceived) return VYE_NOT_READY;
      h->inputGamma = v;
      return 0;
    default:
      return VYE_BAD_KEY;
  }
}

void Trim(char* s) {
  size_t n = std::strlen(s);
  while (n > 0 && s[n - 1] == ' ') s[--n] = 0;
  size_t i = 0;
  while (s[i] == ' ') ++i;
  if (i) std::memmove(s, s + i, n - i + 1);
}

// Value keys.
struct ValueKey {
  const char* name;
  uint32_t elementBytes;
  uint32_t id;
};

enum : uint32_t {
  kVkRows = 1, kVkCols, kVkActualRows, kVkActualCols, kVkY2, kVkU4, kVkV4, kVkU16, kVkV16,
  kVkVq1Source, kVkVq2Source, kVkVq3Source, kVkVq4Source, kVkVq1Exc, kVkVq2Exc, kVkVq3Exc, kVkVq4Exc,
  kVkVq1List, kVkVq2List, kVkVq3List, kVkVq4List, kVkCurrentMemory, kVkMaxMemory, kVkAutoTestStream,
  kVkAutoSmallRaw, kVkAutoSmallEnc, kVkAutoCaseE, kVkAutoDecision, kVkAutoColorCount, kVkAutoReason,
  kVkAutoExtension, kVkPhotoLimits, kVkCtLimits, kVkGraphicLimits, kVkAutoLimits, kVkLosslessLimits,
  kVkWaveletLimits,
};

const ValueKey kValueKeys[] = {
    {"Rows", 4, kVkRows}, {"Cols", 4, kVkCols}, {"ActualRows", 4, kVkActualRows},
    {"ActualCols", 4, kVkActualCols}, {"Y2", 4, kVkY2}, {"U4", 4, kVkU4}, {"V4", 4, kVkV4},
    {"U16", 4, kVkU16}, {"V16", 4, kVkV16}, {"VQ1PatternSource", 16, kVkVq1Source},
    {"VQ2PatternSource", 16, kVkVq2Source}, {"VQ3PatternSource", 16, kVkVq3Source},
    {"VQ4PatternSource", 16, kVkVq4Source}, {"VQ1PatternExceptions", 16, kVkVq1Exc},
    {"VQ2PatternExceptions", 16, kVkVq2Exc}, {"VQ3PatternExceptions", 16, kVkVq3Exc},
    {"VQ4PatternExceptions", 16, kVkVq4Exc}, {"VQ1ExceptionList", 4, kVkVq1List},
    {"VQ2ExceptionList", 4, kVkVq2List}, {"VQ3ExceptionList", 4, kVkVq3List},
    {"VQ4ExceptionList", 4, kVkVq4List}, {"CurrentMemoryUsed", 4, kVkCurrentMemory},
    {"MaxMemoryUsed", 4, kVkMaxMemory}, {"AutoTestStream", 1, kVkAutoTestStream},
    {"AutoSmallRawSize", 4, kVkAutoSmallRaw}, {"AutoSmallEncSize", 4, kVkAutoSmallEnc},
    {"AutoCaseEEncSize", 4, kVkAutoCaseE}, {"AutoDecision", 4, kVkAutoDecision},
    {"AutoColorCount", 4, kVkAutoColorCount}, {"AutoReason", 1, kVkAutoReason},
    {"AutoExtension", 1, kVkAutoExtension}, {"PhotoLimits", 2, kVkPhotoLimits},
    {"CTLimits", 2, kVkCtLimits}, {"GraphicLimits", 2, kVkGraphicLimits}, {"AutoLimits", 2, kVkAutoLimits},
    {"LosslessLimits", 2, kVkLosslessLimits}, {"WaveletLimits", 2, kVkWaveletLimits},
};

// What a value key gives: its data (null when absent), extents and, for
// the pattern source lists, the list's own count.
struct ValueView {
  uint32_t elementBytes;
  const void* data;
  uint32_t x, y;
  bool hasExpected;
  uint32_t expected;
  uint8_t scratch[16];
};

const ValueKey* FindValueKey(const char* key) {
  if (!key) return nullptr;
  for (const ValueKey& k : kValueKeys)
    if (EqualNoCase(k.name, key)) return &k;
  return nullptr;
}

void PutWord(ValueView* v, uint32_t value) {
  std::memcpy(v->scratch, &value, 4);
  v->data = v->scratch;
  v->x = v->y = 1;
}

void PutLimits(ValueView* v, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  const uint16_t l[4] = {a, b, c, d};
  std::memcpy(v->scratch, l, 8);
  v->data = v->scratch;
  v->x = 4;
  v->y = 1;
}

void ReadValueKey(VyEHandleRecord* h, const ValueKey& k, ValueView* v) {
  *v = ValueView{};
  v->elementBytes = k.elementBytes;
  const uint32_t pr = h->paddedRows, pc = h->paddedCols;
  const CtEncoderState* ct = h->ctState;
  switch (k.id) {
    case kVkRows: PutWord(v, pr); break;
    case kVkCols: PutWord(v, pc); break;
    case kVkActualRows: PutWord(v, h->actualRows); break;
    case kVkActualCols: PutWord(v, h->actualCols); break;
    // The continuous-tone coder's kept plane copies (only while SaveMemory
    // is off) and its pattern lists; absent before its first compression.
    case kVkY2: v->data = ct ? ct->keptY2 : nullptr; v->x = pc / 2; v->y = pr / 2; break;
    case kVkU4: v->data = ct ? ct->keptU4 : nullptr; v->x = pc / 4; v->y = pr / 4; break;
    case kVkV4: v->data = ct ? ct->keptV4 : nullptr; v->x = pc / 4; v->y = pr / 4; break;
    case kVkU16: v->data = ct ? ct->keptU16 : nullptr; v->x = pc / 16; v->y = pr / 16; break;
    case kVkV16: v->data = ct ? ct->keptV16 : nullptr; v->x = pc / 16; v->y = pr / 16; break;
    case kVkVq1Source: v->x = pc / 8; v->y = pr / 8; v->hasExpected = true; break;
    case kVkVq2Source:
      v->data = ct ? ct->lists[kVq2].source : nullptr;
      v->x = ct ? ct->lists[kVq2].sourceCount : 0;
      v->y = 1;
      break;
    case kVkVq3Source: case kVkVq4Source: {
      const VqLists* l = ct ? &ct->lists[k.id == kVkVq3Source ? kVq3 : kVq4] : nullptr;
      v->data = l ? l->source : nullptr;
      v->x = pc / 16;
      v->y = pr / 16;
      v->hasExpected = true;
      v->expected = l ? l->sourceCount : 0;
      break;
    }
    case kVkVq1Exc: case kVkVq2Exc: case kVkVq3Exc: case kVkVq4Exc: {
      const VqLists* l = ct ? &ct->lists[k.id - kVkVq1Exc] : nullptr;
      v->data = l ? l->exceptions : nullptr;
      v->x = 1;
      v->y = l ? l->exceptionCount : 0;
      break;
    }
    case kVkVq1List: case kVkVq2List: case kVkVq3List: case kVkVq4List: {
      const VqLists* l = ct ? &ct->lists[k.id - kVkVq1List] : nullptr;
      v->data = l ? l->index : nullptr;
      v->x = l ? l->indexCount : 0;
      v->y = 1;
      break;
    }
    case kVkCurrentMemory: PutWord(v, static_cast<uint32_t>(h->inUse)); break;
    case kVkMaxMemory: PutWord(v, static_cast<uint32_t>(h->maxUse)); break;
    case kVkAutoTestStream: v->data = h->autoRec.testStream; v->x = h->autoRec.testSize; v->y = 1; break;
    case kVkAutoSmallRaw: PutWord(v, h->autoRec.smallRawSize); break;
    case kVkAutoSmallEnc: PutWord(v, h->autoRec.smallEncSize); break;
    case kVkAutoCaseE: PutWord(v, h->autoRec.caseEEncSize); break;
    case kVkAutoDecision: PutWord(v, h->autoRec.decision); break;
    case kVkAutoColorCount: PutWord(v, h->autoRec.colorCount); break;
    case kVkAutoReason:
      v->data = h->autoRec.reason;
      v->x = static_cast<uint32_t>(std::strlen(h->autoRec.reason)) + 1;
      v->y = 1;
      break;
    case kVkAutoExtension:
      std::memcpy(v->scratch, h->autoRec.decision == 0 ? "ZIQ" : "ZIX", 4);
      v->data = v->scratch;
      v->x = 4;
      v->y = 1;
      break;
    case kVkPhotoLimits: PutLimits(v, 64, 1560, 64, 4096); break;
    case kVkCtLimits: PutLimits(v, 112, 640, 112, 4096); break;
    case kVkGraphicLimits: case kVkAutoLimits: case kVkLosslessLimits: PutLimits(v, 8, 4096, 1, 4096); break;
    case kVkWaveletLimits: PutLimits(v, 64, 1560, 64, 1560); break;
    default: break;
  }
  if (v->hasExpected && v->expected == v->x * v->y) v->hasExpected = false;
}

VY_STATUS GetArray(VyEHandleRecord* h, const ValueKey& k, uint32_t first, uint32_t bufferBytes, void* buffer,
                   uint32_t* copied) {
  if (copied) *copied = 0;
  ValueView v;
  ReadValueKey(h, k, &v);
  if (v.hasExpected) return VYE_LIST_MISMATCH;
  const uint64_t total = static_cast<uint64_t>(v.x) * v.y;
  if (!v.data || total == 0 || first >= total) return 0;
  uint64_t n = total - first;
  const uint64_t fit = bufferBytes / v.elementBytes;
  if (fit < n) n = fit;
  if (!buffer) n = 0;
  if (n) std::memcpy(buffer, static_cast<const uint8_t*>(v.data) + static_cast<uint64_t>(first) * v.elementBytes,
                     n * v.elementBytes);
  if (copied) *copied = static_cast<uint32_t>(n);
  return 0;
}

}  // namespace

void VyeResetGraphicBlock(VyEHandleRecord* h) {
  GraphicBlock& g = h->gph;
  g.rows = h->rows;
  g.cols = h->cols;
  g.colourForm = 0;
  g.params = GraphicParams{};
  g.quantize[0] = g.quantize[1] = g.quantize[2] = 8;
}

void VyeSetDefaults(VyEHandleRecord* h) {
  ResetCtParams(h);
  for (int i = 0; i < 4; ++i) h->ct.vqExceptionThreshold[i] = 1000;
  // The starting values of slot VQ4 follow the other slots.
  h->ct.vqSerial[3] = 4;
  h->ct.vqTransmit[3] = 0;
  h->quality = 7;
  h->preview = 2;
  ResetTraining(h);
  AutoRecord& a = h->autoRec;
  a.tr[0] = 98;
  a.tr[1] = 79;
  a.tr[2] = 56;
  a.tr[3] = 50;
  a.tr[4] = 25;
  a.c1 = 50;
  a.c2 = 256;
  a.testTolerance = 3000;
  a.table = 3;
  VyeResetGraphicBlock(h);
}

VY_STATUS VyeApplyQuality(VyEHandleRecord* h) {
  const int32_t q = h->quality > 9 ? 9 : h->quality;
  const int32_t p = h->preview;
  GraphicBlock& g = h->gph;
  g.colors = kGphColors[q];
  g.dither = kGphDither[q];
  g.params.tolerance0 = static_cast<uint32_t>(kGphTolerance[q]);
  g.splashCols = g.splashRows = kSplash[p][q];
  g.params.weightG = 5;
  g.params.weightB = 2;
  g.params.weightR = 3;
  g.params.minLength = 2;
  g.params.maxLength = 37462;
  g.params.shortSearch = 60;
  g.params.search = 65;
  g.quantize[0] = g.quantize[1] = g.quantize[2] = 8;
  g.params.predictor = 0;
  ResetCtParams(h);
  ResetTraining(h);
  ApplyEdgeSetting(h, kEdgeSetting[p][q]);
  ApplyQualitySetting(h, kQualitySetting[p][q]);
  if (kTrainLum[q]) {
    h->train.luminance = 1;
    h->ct.vqExceptionThreshold[1] = kTrainLum[q];
  }
  if (kTrainColor[q]) {
    h->train.color = 1;
    h->ct.vqExceptionThreshold[2] = h->ct.vqExceptionThreshold[3] = kTrainColor[q];
  }
  return 0;
}

}  // namespace ziq

using namespace ziq;

ZIQ_API VY_STATUS VyESet(VyEHandle h, const char* text) {
  if (!h) return VYE_NOT_READY;
  if (h->status) return h->status;
  h->streamReady = false;
  if (!text) return VYE_BAD_VALUE;
  char buf[100];
  std::strncpy(buf, text, 99);
  buf[99] = 0;
  char* eq = std::strchr(buf, '=');
  if (!eq) return VYE_BAD_VALUE;
  *eq = 0;
  char key[100], value[100];
  std::strcpy(key, buf);
  std::strcpy(value, eq + 1);
  Trim(key);
  Trim(value);
  key[38] = 0;
  value[98] = 0;
  int32_t number = 0;
  bool isWord = false;
  for (const ValueWord& w : kWords)
    if (EqualNoCase(w.word, value)) {
      number = w.value;
      isWord = true;
      break;
    }
  if (!isWord) number = static_cast<int32_t>(std::strtol(value, nullptr, 10));
  for (const SetKey& k : kSetKeys)
    if (EqualNoCase(k.name, key)) return ApplySetting(h, k.id, number);
  return VYE_BAD_KEY;
}

ZIQ_API VY_STATUS VyEGetValue(VyEHandle h, const char* key, int32_t* value) {
  if (!h) return VYE_NOT_READY;
  if (h->status) return h->status;
  if (value) *value = 0;
  const ValueKey* k = FindValueKey(key);
  if (!k || k->elementBytes > 4) return VYE_KEY_UNKNOWN;
  uint8_t buf[4] = {};
  uint32_t copied = 0;
  VY_STATUS st = GetArray(h, *k, 0, k->elementBytes, buf, &copied);
  if (st != 0) return st;
  if (copied != 1) return VYE_KEY_UNKNOWN;
  uint32_t v = 0;
  std::memcpy(&v, buf, k->elementBytes);
  if (value) *value = static_cast<int32_t>(v);
  return 0;
}

ZIQ_API VY_STATUS VyEGetArray(VyEHandle h, const char* key, uint32_t first, uint32_t bufferBytes, void* buffer,
                              uint32_t* copied) {
  if (!h) return VYE_NOT_READY;
  if (h->status) return h->status;
  const ValueKey* k = FindValueKey(key);
  if (!k) {
    if (copied) *copied = 0;
    return VYE_KEY_UNKNOWN;
  }
  return GetArray(h, *k, first, bufferBytes, buffer, copied);
}

ZIQ_API VY_STATUS VyEGetArraySize(VyEHandle h, const char* key, uint32_t* count) {
  if (!h) return VYE_NOT_READY;
  if (h->status) return h->status;
  const ValueKey* k = FindValueKey(key);
  if (!k) return VYE_KEY_UNKNOWN;
  ValueView v;
  ReadValueKey(h, *k, &v);
  if (count) *count = v.x * v.y;
  return 0;
}

ZIQ_API VY_STATUS VyEGetArrayXYSize(VyEHandle h, const char* key, uint32_t* x, uint32_t* y) {
  if (!h) return VYE_NOT_READY;
  if (h->status) return h->status;
  const ValueKey* k = FindValueKey(key);
  if (!k) return VYE_KEY_UNKNOWN;
  ValueView v;
  ReadValueKey(h, *k, &v);
  if (x) *x = v.x;
  if (y) *y = v.y;
  return 0;
}

ZIQ_API VY_STATUS VyEGetArrayElementSize(VyEHandle h, const char* key, uint32_t* bytes) {
  if (!h) return VYE_NOT_READY;
  if (h->status) return h->status;
  const ValueKey* k = FindValueKey(key);
  if (!k) return VYE_KEY_UNKNOWN;
  if (bytes) *bytes = k->elementBytes;
  return 0;
}
