// Pictures kept in records as the host stores them: loaded and decoded by
// the display utilities, shared while held, refused when damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display_env.h"
#include "peer_util.h"
#include "qelviewutil.h"
#include "ziqmake.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A picture record: a 40-byte header whose u32 at 22 is the data length
// (machine order), then the data. `claimed` replaces that length.
Bytes Record(const Bytes& data, int64_t claimed = -1) {
  Bytes r(40, 0xAB);
  const uint32_t n = claimed < 0 ? uint32_t(data.size()) : uint32_t(claimed);
  std::memcpy(&r[22], &n, 4);
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

// A ZIQ stream of the picture of a BMP file, made by the maker.
Bytes Ziq(const Bytes& bmp) {
  VymContext* c = nullptr;
  if (bmp.size() <= 14 || VymOpenImage(&c, bmp.data() + 14, uint32_t(bmp.size() - 14), VYM_KIND_DIB, nullptr) != 0)
    return {};
  uint32_t size = 0;
  Bytes out;
  if (VymCompress(c, &size) == 0) {
    out.resize(size);
    uint32_t copied = 0;
    VymGetZIQ(c, out.data(), size, &copied);
    out.resize(copied);
  }
  VymClose(c);
  return out;
}

class Art : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = env_.host() + "/pic.bmp";
    peer::Run("convert -size 24x16 gradient:white-black -type TrueColor BMP3:" + path);
    bmp_ = peer::ReadFile(path);
    ASSERT_FALSE(bmp_.empty());
  }
  void TearDown() override { QelviewutilTerm(); }
  void Put(uint32_t gid, const Bytes& record) { ASSERT_EQ(DB_PutArt(gid, record.data(), uint32_t(record.size())), 1u); }
  DisplayEnv env_;
  Bytes bmp_;
};

TEST_F(Art, PicturesInRecordsDecodeInAnyFormatTheDecoderReads) {
  Put(0x01000010, Record(bmp_));
  Put(0x01000011, Record(Ziq(bmp_)));
  for (uint32_t gid : {0x01000010u, 0x01000011u}) {
    SCOPED_TRACE(gid);
    QelArt* art = QelviewutilLoadArt(gid);
    ASSERT_NE(art, nullptr);
    EXPECT_EQ(art->width, 24);
    EXPECT_EQ(art->height, 16);
    ASSERT_NE(art->image, nullptr);
    EXPECT_EQ(art->image->biBitCount, 24);
    // Held pictures are shared: a second load is the same record, and only
    // the last give-back frees it.
    EXPECT_EQ(QelviewutilLoadArt(gid), art);
    EXPECT_EQ(art->uses, 2u);
    EXPECT_EQ(QelviewutilFreeArt(art), 1u);
    EXPECT_EQ(QelviewutilFreeArt(art), 1u);
    EXPECT_EQ(QelviewutilFreeArt(art), 0u);
  }
  EXPECT_EQ(QelviewutilFindArt(0x01000010), 0x01000010u);
  EXPECT_EQ(QelviewutilFindArt(0x10), 0x01000010u);  // the number of a type-1 picture
  EXPECT_EQ(QelviewutilFindArt(0x99), 0u);
}

TEST_F(Art, DamagedRecordsGiveNoPicture) {
  const Bytes ziq = Ziq(bmp_);
  const Bytes whole = Record(ziq);
  struct Case {
    const char* what;
    Bytes record;
    uint32_t whole;  // CheckArt's answer: the record is whole (its data is not decoded)
  };
  const Case cases[] = {
      {"length past the record", Record(ziq, int64_t(ziq.size()) + 1), 0},
      {"length zero", Record(ziq, 0), 0},
      {"length far past", Record(ziq, 0xFFFFFFF0), 0},
      {"header cut", Bytes(whole.begin(), whole.begin() + 30), 0},
      {"stream cut", Record(Bytes(ziq.begin(), ziq.end() - 20)), 1},
      {"not a picture", Record(Bytes(100, 'x')), 1},
  };
  uint32_t gid = 0x01000100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(++gid, c.record);
    EXPECT_EQ(QelviewutilCheckArt(gid), c.whole);
    EXPECT_EQ(QelviewutilLoadArt(gid), nullptr);
  }
  EXPECT_EQ(QelviewutilLoadArt(0x01000999), nullptr);  // no record at all
}

TEST_F(Art, ADeletedRecordIsReadAgain) {
  Put(0x01000020, Record(bmp_));
  QelArt* first = QelviewutilLoadArt(0x01000020);
  ASSERT_NE(first, nullptr);
  QelviewutilNotify39(0x01000020);
  QelArt* second = QelviewutilLoadArt(0x01000020);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);  // the holder of the first keeps it until it gives it back
  EXPECT_EQ(QelviewutilFreeArt(first), 1u);
  EXPECT_EQ(QelviewutilFreeArt(second), 1u);
}

}  // namespace
