// The AUTO decision tree: a first stage on size, transparency and colour
// count (with two GRAPHIC8 test encodings of a sample of the image to judge
// how well it compresses), a second stage that keeps each coder within the
// sizes it handles, and the 25 tables that give the coder and the new
// quality for each case.
#include "auto_decide.h"

#include <cstdio>
#include <cstring>

namespace ziq {

namespace {

// A decision table: per AutoTable column and quality index, the decision
// code and the new quality (1 to 11).
struct AutoTable {
  const char* name;
  struct {
    uint8_t code[10];
    uint8_t quality[10];
  } column[4];
};

const AutoTable kTables[] = {
    {"A",
     {{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}},
    {"B",
     {{{0, 0, 0, 0, 0, 0, 3, 3, 3, 3}, {1, 2, 3, 4, 5, 6, 9, 9, 10, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {4, 5, 6, 6, 7, 7, 8, 8, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {4, 5, 6, 6, 7, 7, 8, 8, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 3, 3, 3, 3}, {4, 5, 6, 6, 7, 7, 9, 9, 10, 10}}}},
    {"C",
     {{{3, 3, 3, 3, 3, 3, 3, 1, 1, 1}, {1, 2, 2, 3, 5, 7, 8, 8, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {4, 5, 6, 7, 8, 8, 9, 9, 10, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {4, 5, 6, 7, 8, 8, 9, 9, 10, 10}},
      {{0, 0, 3, 3, 3, 3, 3, 3, 3, 1}, {7, 8, 1, 2, 3, 4, 5, 6, 7, 10}}}},
    {"D",
     {{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}},
    {"E",
     {{{3, 3, 3, 3, 3, 3, 3, 1, 1, 1}, {1, 2, 2, 3, 5, 7, 8, 8, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {4, 5, 6, 7, 8, 8, 9, 9, 10, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {4, 5, 6, 7, 8, 8, 9, 9, 10, 10}},
      {{0, 0, 3, 3, 3, 3, 3, 3, 3, 1}, {7, 8, 1, 2, 3, 4, 5, 6, 7, 10}}}},
    {"F",
     {{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}},
    {"G",
     {{{3, 3, 3, 3, 3, 3, 3, 1, 1, 1}, {1, 2, 2, 3, 5, 7, 8, 8, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {4, 5, 6, 7, 8, 8, 9, 9, 10, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {4, 5, 6, 7, 8, 8, 9, 9, 10, 10}},
      {{0, 0, 3, 3, 3, 3, 3, 3, 3, 1}, {7, 8, 1, 2, 3, 4, 5, 6, 7, 10}}}},
    {"H",
     {{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}},
    {"I",
     {{{3, 3, 3, 3, 3, 3, 3, 1, 1, 1}, {1, 2, 3, 5, 7, 8, 9, 8, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, {5, 6, 7, 8, 8, 9, 9, 10, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, {5, 6, 7, 8, 8, 9, 9, 10, 9, 10}},
      {{3, 3, 3, 3, 3, 3, 3, 3, 1, 1}, {4, 5, 5, 6, 6, 7, 7, 8, 9, 10}}}},
    {"J",
     {{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}},
    {"K",
     {{{3, 3, 3, 3, 3, 3, 1, 1, 1, 1}, {4, 5, 6, 7, 8, 9, 7, 8, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, {5, 6, 7, 8, 8, 9, 9, 10, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, {5, 6, 7, 8, 8, 9, 9, 10, 9, 10}},
      {{3, 3, 3, 3, 3, 3, 3, 3, 1, 1}, {4, 5, 5, 6, 6, 7, 7, 8, 9, 10}}}},
    {"L",
     {{{3, 3, 3, 3, 3, 1, 1, 1, 1, 1}, {5, 6, 7, 8, 9, 6, 7, 8, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 1, 1, 1}, {7, 8, 9, 10, 10, 10, 10, 8, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 1, 1, 1}, {7, 8, 9, 10, 10, 10, 10, 8, 9, 10}},
      {{3, 3, 3, 3, 3, 3, 3, 3, 1, 1}, {6, 6, 7, 7, 8, 8, 9, 9, 9, 10}}}},
    {"M",
     {{{0, 0, 0, 0, 0, 0, 1, 1, 1, 1}, {5, 6, 7, 8, 9, 10, 7, 8, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, {3, 4, 5, 6, 7, 8, 9, 10, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, {3, 4, 5, 6, 7, 8, 9, 10, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}},
    {"N",
     {{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, {3, 4, 5, 6, 7, 8, 9, 10, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 2, 2, 2}, {4, 5, 6, 7, 8, 9, 10, 4, 5, 6}},
      {{3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {3, 4, 4, 5, 5, 6, 6, 7, 8, 9}}}},
    {"O",
     {{{3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {11, 11, 11, 11, 1, 2, 3, 5, 6, 7}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, {3, 4, 5, 6, 7, 8, 9, 10, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 2, 2}, {3, 4, 5, 6, 7, 8, 9, 10, 5, 6}},
      {{3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {1, 2, 2, 3, 3, 4, 5, 6, 7, 8}}}},
    {"P",
     {{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 1, 1, 1, 1}, {5, 6, 7, 8, 9, 10, 8, 8, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 1, 1, 1, 1}, {5, 6, 7, 8, 9, 10, 8, 8, 9, 10}},
      {{3, 3, 3, 3, 3, 3, 3, 3, 3, 1}, {2, 2, 3, 3, 4, 5, 6, 7, 8, 10}}}},
    {"Q",
     {{{3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {11, 11, 11, 11, 1, 2, 3, 5, 6, 7}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, {3, 4, 5, 6, 7, 8, 9, 10, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 2, 2}, {3, 4, 5, 6, 7, 8, 9, 10, 5, 6}},
      {{3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {1, 2, 2, 3, 3, 4, 5, 6, 7, 8}}}},
    {"R",
     {{{3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {11, 11, 1, 1, 2, 3, 5, 6, 7, 8}},
      {{0, 0, 0, 0, 0, 0, 1, 1, 1, 1}, {5, 6, 7, 8, 9, 10, 8, 8, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 1, 1, 1, 1}, {5, 6, 7, 8, 9, 10, 8, 8, 9, 10}},
      {{3, 3, 3, 3, 3, 3, 3, 3, 3, 1}, {2, 2, 3, 3, 4, 5, 6, 7, 8, 10}}}},
    {"S",
     {{{3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {1, 1, 2, 2, 3, 3, 5, 7, 8, 9}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, {3, 4, 5, 6, 7, 8, 9, 10, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 2, 2, 2}, {4, 5, 6, 7, 8, 9, 10, 4, 5, 6}},
      {{3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {3, 4, 4, 5, 5, 6, 6, 7, 8, 9}}}},
    {"T",
     {{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, {3, 4, 5, 6, 7, 8, 9, 10, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 0, 2, 2, 2}, {4, 5, 6, 7, 8, 9, 10, 4, 5, 6}},
      {{3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {3, 4, 4, 5, 5, 6, 6, 7, 8, 9}}}},
    {"U",
     {{{3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {3, 4, 5, 6, 6, 7, 7, 8, 8, 9}},
      {{0, 0, 0, 0, 0, 0, 1, 1, 1, 1}, {5, 6, 7, 8, 9, 10, 7, 8, 9, 10}},
      {{0, 0, 0, 0, 0, 0, 1, 1, 1, 1}, {5, 6, 7, 8, 9, 10, 7, 8, 9, 10}},
      {{3, 3, 3, 3, 3, 3, 3, 1, 1, 1}, {5, 6, 6, 7, 7, 8, 9, 8, 9, 10}}}},
    {"Max1",
     {{{3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {1, 2, 2, 3, 3, 4, 4, 5, 6, 7}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {5, 5, 6, 6, 7, 7, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 2, 2, 2}, {5, 5, 6, 6, 7, 7, 7, 4, 5, 6}},
      {{3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {1, 2, 2, 3, 3, 4, 4, 5, 6, 7}}}},
    {"Max2",
     {{{1, 1, 1, 1, 1, 1, 1, 2, 2, 2}, {3, 3, 3, 4, 4, 5, 5, 2, 3, 4}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {5, 5, 6, 6, 7, 7, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 2, 2, 2}, {5, 5, 6, 6, 7, 7, 7, 4, 5, 6}},
      {{1, 1, 1, 1, 1, 1, 1, 2, 2, 2}, {3, 3, 3, 4, 4, 5, 5, 2, 3, 4}}}},
    {"Min1",
     {{{3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {7, 7, 8, 8, 8, 8, 9, 9, 9, 9}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {7, 7, 8, 8, 8, 8, 9, 9, 9, 9}}}},
    {"Min2",
     {{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}},
};

const AutoTable& TableNamed(const char* name) {
  for (const AutoTable& t : kTables)
    if (std::strcmp(t.name, name) == 0) return t;
  return kTables[0];
}

constexpr uint32_t kCountWorkBytes = 32768;
constexpr uint32_t kCountLimit = 261;

// The outcome of a stage: the decision code and the new quality index.
struct Decision {
  uint32_t code;
  int32_t quality;
};

void Take(Decision* d, const AutoTable& t, uint32_t column, int32_t q) {
  d->code = t.column[column].code[q];
  d->quality = t.column[column].quality[q] - 1;
}

// The sample of the test encoding: the 16 x 16 blocks whose block row and
// block column are multiples of 4.
uint8_t* MakeSample(VyEHandleRecord* h, uint32_t* sampleRows, uint32_t* sampleCols) {
  const uint32_t rows = h->rows, cols = h->cols;
  const uint32_t br = rows >> 4 ? rows >> 4 : 1, bc = cols >> 4 ? cols >> 4 : 1;
  const uint32_t sbr = (br + 3) / 4, sbc = (bc + 3) / 4;
  const uint32_t sr = 16 * sbr, sc = 16 * sbc;
  const uint32_t bpp = h->bits <= 8 ? 1 : 3;
  auto* sample = static_cast<uint8_t*>(VyeAlloc(h, static_cast<uint64_t>(sr) * sc * bpp));
  if (!sample) return nullptr;
  for (uint32_t y = 0; y < sr; ++y) {
    // Source rows of a block beyond a very small image repeat its last row.
    uint32_t sy = 64 * (y / 16) + y % 16;
    if (sy >= rows) sy = rows - 1;
    for (uint32_t x = 0; x < sc; ++x) {
      uint32_t sx = 64 * (x / 16) + x % 16;
      if (sx >= cols) sx = cols - 1;
      std::memcpy(sample + (static_cast<size_t>(y) * sc + x) * bpp,
                  h->image + (static_cast<size_t>(sy) * cols + sx) * bpp, bpp);
    }
  }
  *sampleRows = sr;
  *sampleCols = sc;
  return sample;
}

// "<text><gap>(Colors=%d, 10*T01=%d, 10*T02=%d)"; the gap is two spaces
// but for cases C to G, which have one.
void FormatReason(VyEHandleRecord* h, const char* text, const char* gap, uint32_t colours, uint32_t t01,
                  uint32_t t02) {
  std::snprintf(h->autoRec.reason, sizeof(h->autoRec.reason), "%s%s(Colors=%d, 10*T01=%d, 10*T02=%d)", text, gap,
                static_cast<int>(colours), static_cast<int>(t01), static_cast<int>(t02));
}

// The case for a count within AutoParamC2 and for one above it.
char CaseFewColours(const AutoRecord& a, uint32_t t01, uint32_t t02) {
  const uint32_t tr1 = static_cast<uint32_t>(a.tr[0]), tr2 = static_cast<uint32_t>(a.tr[1]);
  const uint32_t tr3 = static_cast<uint32_t>(a.tr[2]), tr4 = static_cast<uint32_t>(a.tr[3]);
  const uint32_t tr5 = static_cast<uint32_t>(a.tr[4]);
  if (t01 > tr1) return t02 > tr4 ? 'C' : 'D';
  if (t01 > tr2) return t02 > tr5 ? 'E' : 'F';
  if (t01 > tr3) return t02 > 20 ? 'G' : 'H';
  if (t01 > 30) return t02 > 21 ? 'I' : 'J';
  if (t01 > 19) return 'K';
  return t02 > 14 ? 'L' : 'M';
}

char CaseManyColours(const AutoRecord& a, uint32_t t01, uint32_t t02) {
  const uint32_t tr2 = static_cast<uint32_t>(a.tr[1]);
  if (t01 > 100 && t02 > 26) return 'N';
  if (t01 > tr2) return t02 > 26 ? 'O' : 'P';
  if (t01 > 54) return t02 > 26 ? 'Q' : 'R';
  if (t01 > 35) return 'S';
  return t01 > 18 ? 'T' : 'U';
}

}  // namespace

uint32_t VyeCountTrueColors(const uint8_t* image, uint32_t rows, uint32_t cols, uint32_t rowBytes, void* work) {
  auto* head = static_cast<int16_t*>(work);          // 4096 chains
  auto* next = head + 4096;                          // kCountLimit links
  auto* colour = reinterpret_cast<uint32_t*>(next + 2 * ((kCountLimit + 1) / 2));
  std::memset(head, -1, 4096 * sizeof(int16_t));
  uint32_t n = 0;
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* row = image + static_cast<size_t>(y) * rowBytes;
    for (uint32_t x = 0; x < cols; ++x) {
      const uint8_t* p = row + 3 * x;
      const uint32_t c = p[0] | p[1] << 8 | p[2] << 16;
      const uint32_t slot = (p[0] + 16u * p[2] + 4u * p[1]) & 0xFFF;
      int32_t k = head[slot];
      while (k >= 0 && colour[k] != c) k = next[k];
      if (k >= 0) continue;
      if (n + 1 == kCountLimit) return kCountLimit - 1;
      colour[n] = c;
      next[n] = head[slot];
      head[slot] = static_cast<int16_t>(n);
      ++n;
    }
  }
  return n;
}

VY_STATUS VyeCountColors(VyEHandleRecord* h) {
  AutoRecord& a = h->autoRec;
  if (!h->image) {
    a.colorCount = 0;
    return 0;
  }
  const uint64_t pixels = static_cast<uint64_t>(h->rows) * h->cols;
  if (h->bits <= 8) {
    bool marked[256] = {};
    for (uint64_t i = 0; i < pixels; ++i) marked[h->image[i]] = true;
    // Entries that differ only in their lowest bits count once.
    const uint8_t* pal = h->coderPalette;
    for (uint32_t i = 0; i < 256; ++i)
      for (uint32_t j = i + 1; j < 256; ++j) {
        if (!marked[j]) continue;
        if ((pal[3 * i] >> 1) == (pal[3 * j] >> 1) && (pal[3 * i + 1] >> 1) == (pal[3 * j + 1] >> 1) &&
            (pal[3 * i + 2] >> 1) == (pal[3 * j + 2] >> 1)) {
          marked[j] = false;
          marked[i] = true;
        }
      }
    uint32_t n = 0;
    for (bool m : marked) n += m ? 1 : 0;
    a.colorCount = n;
    return 0;
  }
  void* work = VyeAlloc(h, kCountWorkBytes);
  if (!work) return VYE_NO_MEMORY;
  a.colorCount = VyeCountTrueColors(h->image, h->rows, h->cols, 3u * h->cols, work);
  VyeFree(h, work);
  return 0;
}

uint32_t VyeIsGreyPalette(const VyEHandleRecord* h) {
  if (h->bits > 8) return 0;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t* e = h->coderPalette + 3 * i;
    if ((e[0] >> 1) != (e[1] >> 1) || (e[1] >> 1) != (e[2] >> 1)) return 0;
  }
  return 1;
}

VY_STATUS VyeAutoTestEncode(VyEHandleRecord* h, int32_t tolerance) {
  uint32_t sr = 0, sc = 0;
  uint8_t* sample = MakeSample(h, &sr, &sc);
  if (!sample) return VYE_NO_MEMORY;
  GraphicBlock saved = h->gph;
  const uint16_t savedRows = h->rows, savedCols = h->cols;
  uint8_t* savedImage = h->image;
  GraphicBlock& g = h->gph;
  g.rows = sr;
  g.cols = sc;
  // The GRAPHIC8 coder reads the image and its size from the handle as
  // well: both show the sample while the test runs.
  h->rows = static_cast<uint16_t>(sr);
  h->cols = static_cast<uint16_t>(sc);
  h->image = sample;
  if (h->bits <= 8) {
    g.index = sample;
    g.image24 = nullptr;
  } else {
    g.image24 = sample;
    g.index = nullptr;
  }
  g.indexMade = false;
  g.params.tolerance0 = static_cast<uint32_t>(tolerance);
  g.params.flags = 0;
  g.dither = 0;
  g.splashCols = g.splashRows = 0;
  g.colors = 254;
  const VY_STATUS st = VyeGraphic8Compress(h);
  if (g.indexMade) VyeFree(h, g.index);
  h->gph = saved;
  h->rows = savedRows;
  h->cols = savedCols;
  h->image = savedImage;
  VyeFree(h, sample);
  if (st != 0) return st;
  AutoRecord& a = h->autoRec;
  VyeFree(h, a.testStream);
  a.testStream = h->stream;
  a.testSize = h->streamSize;
  h->stream = nullptr;
  h->streamSize = 0;
  h->streamReady = false;
  a.smallRawSize = sr * sc;
  return 0;
}

VY_STATUS VyeAutoDecide(VyEHandleRecord* h, uint32_t* coder) {
  if (!h->inputReceived) return VYE_NOT_READY;
  AutoRecord& a = h->autoRec;
  if (h->encodeType == VYE_TYPE_AUTO) a.table = 0;
  const uint32_t column = a.table < 0 ? 0 : a.table > 3 ? 3 : static_cast<uint32_t>(a.table);
  const int32_t q = h->quality < 0 ? 0 : h->quality > 9 ? 9 : h->quality;
  const uint32_t rows = h->rows, cols = h->cols;
  uint32_t t01 = 0, t02 = 0;
  a.colorCount = 0;
  a.smallRawSize = a.smallEncSize = a.caseEEncSize = 0;
  Decision d{kAutoCoderGraphic8, q};

  // First stage.
  if (rows < 64 || cols < 64) {
    std::snprintf(a.reason, sizeof(a.reason), "Min2 Test");
    Take(&d, TableNamed("Min2"), column, q);
    h->quality = d.quality;
    VyeApplyQuality(h);
  } else if (h->transparency) {
    std::snprintf(a.reason, sizeof(a.reason), "Tranparent Color.");
    d.code = kAutoCoderGraphic8;
  } else if (cols > 1560 || (rows > 1560 && cols > 640)) {
    std::snprintf(a.reason, sizeof(a.reason), "Max2 Col Test");
    Take(&d, TableNamed("Max2"), column, q);
    h->quality = d.quality;
    VyeApplyQuality(h);
  } else {
    VY_STATUS st = VyeCountColors(h);
    if (st != 0) return st;
    const uint32_t n = a.colorCount;
    if (n <= static_cast<uint32_t>(a.c1)) {
      std::snprintf(a.reason, sizeof(a.reason), "Case A. (Colors=%d)", static_cast<int>(n));
      Take(&d, TableNamed("A"), column, q);
    } else if (VyeIsGreyPalette(h)) {
      std::snprintf(a.reason, sizeof(a.reason), "Case B, Grayscale.  (Colors=%d)", static_cast<int>(n));
      Take(&d, TableNamed("B"), column, q);
    } else {
      st = VyeAutoTestEncode(h, a.testTolerance);
      if (st != 0) return st;
      const uint32_t e1 = a.testSize;
      a.smallEncSize = e1;
      t01 = 10 * a.smallRawSize / (e1 + 1);
      st = VyeAutoTestEncode(h, 1);
      if (st != 0) return st;
      const uint32_t e2 = a.testSize;
      a.caseEEncSize = e2;
      t02 = 10 * e2 / (e1 + 1);
      const char c = n <= static_cast<uint32_t>(a.c2) ? CaseFewColours(a, t01, t02) : CaseManyColours(a, t01, t02);
      const char name[2] = {c, 0};
      char text[16];
      std::snprintf(text, sizeof(text), "Case %c.", c);
      FormatReason(h, text, c <= 'G' ? " " : "  ", n, t01, t02);
      Take(&d, TableNamed(name), column, q);
    }
  }

  // Second stage: keep the chosen coder within the sizes it handles.
  const uint32_t n = a.colorCount;
  if (d.code == kAutoCoderCT && cols > 640) {
    FormatReason(h, "Max1 Test.", "  ", n, t01, t02);
    Take(&d, TableNamed("Max1"), column, q);
  } else if (d.code == kAutoCoderWavelet && (cols > 1560 || rows > 1560)) {
    FormatReason(h, "Max2 Test.", "  ", n, t01, t02);
    Take(&d, TableNamed("Max2"), column, q);
  } else if (d.code == kAutoCoderWavelet && ((cols < 137 && rows < 301) || (rows < 137 && cols < 301))) {
    FormatReason(h, "Min1 Test.", "  ", n, t01, t02);
    Take(&d, TableNamed("Min1"), column, q);
  } else if ((d.code == kAutoCoderCT || d.code == kAutoCoderWavelet) && (cols < 112 || rows < 112)) {
    if (n <= 256 && t01 != 0 && t02 != 0 && t01 < 30 && t02 < 20) {
      FormatReason(h, "Min2 Test.", "  ", n, t01, t02);
      Take(&d, TableNamed("Min2"), column, q);
    } else {
      FormatReason(h, "Min1 Test.", "  ", n, t01, t02);
      Take(&d, TableNamed("Min1"), column, q);
    }
  }
  a.decision = d.code;
  h->quality = d.quality;
  VyeApplyQuality(h);
  *coder = d.code;
  return 0;
}

}  // namespace ziq
