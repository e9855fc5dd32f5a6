// The element codec: headers and sizes, element listings checked against
// openssl asn1parse (offsets, depths, header lengths, lengths, tags) for a
// certificate, a PKCS #8 key, streamed PKCS #7 signed data with indefinite
// lengths and a file with high tag numbers; content gathering, copying and
// the streaming stages fed in pieces of every size.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "asn.h"
#include "asn_stream.h"
#include "openssl_fixtures.h"

namespace {

SecByteBuffer Buf(const Bytes& b) { return SecByteBuffer(b.data(), b.size()); }
Bytes Out(const SecByteBuffer& b) { return Bytes(b.data(), b.data() + b.length()); }

struct Line {
  uint32_t offset, depth, hl;
  std::string length;
  bool constructed;
  std::string name;
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Line& l) {
  return os << l.offset << ":d=" << l.depth << " hl=" << l.hl << " l=" << l.length
            << (l.constructed ? " cons " : " prim ") << l.name;
}

// Lines of the form "  off:d=N  hl=N l=  N cons: NAME  :value".
std::vector<Line> ParseListing(const std::string& text) {
  std::vector<Line> out;
  std::istringstream in(text);
  std::string s;
  while (std::getline(in, s)) {
    unsigned offset = 0, depth = 0, hl = 0;
    char length[16] = {}, kind[8] = {};
    int used = 0;
    if (std::sscanf(s.c_str(), " %u:d=%u hl=%u l= %15s %7[a-z]:%n", &offset, &depth, &hl, length, kind, &used) != 5)
      continue;
    std::string name = s.substr(size_t(used));
    size_t colon = name.find(':');
    if (colon != std::string::npos) name.resize(colon);
    name.erase(0, name.find_first_not_of(' '));
    size_t gap = name.find("  ");  // a value such as [HEX DUMP] follows the name
    if (gap != std::string::npos) name.resize(gap);
    name.erase(name.find_last_not_of(' ') + 1);
    out.push_back({offset, depth, hl, length, std::string(kind) == "cons", name});
  }
  return out;
}

std::string Name(const SecAsnHeader& h) {
  static const char* const universal[] = {"EOC", "BOOLEAN", "INTEGER", "BIT STRING", "OCTET STRING", "NULL",
                                          "OBJECT", "", "", "", "", "", "UTF8STRING", "", "", "", "SEQUENCE",
                                          "SET", "", "PRINTABLESTRING", "", "", "IA5STRING", "UTCTIME",
                                          "GENERALIZEDTIME"};
  static const char* const classes[] = {"", "appl", "cont", "priv"};
  if (h.tagClass == SEC_ASN_UNIVERSAL) return h.tag < 25 ? universal[h.tag] : "?";
  return std::string(classes[h.tagClass]) + " [ " + std::to_string(h.tag) + " ]";
}

// Lists one element and everything inside it; every header written anew
// must equal the octets read (the inputs are DER apart from the streamed
// indefinite lengths, which are written back as 0x80).
void List(SecByteBuffer& b, size_t total, uint32_t depth, std::vector<Line>& out, bool* end) {
  size_t offset = total - b.length();
  const unsigned char* start = b.data();
  SecAsnHeader h;
  ASSERT_EQ(SecAsnReadHeader(b, nullptr, &h), 0) << "at " << offset;
  out.push_back({uint32_t(offset), depth, h.headerOctets, h.definite() ? std::to_string(h.length) : "inf",
                 h.constructed(), Name(h)});
  SecByteBuffer again;
  ASSERT_EQ(SecAsnWriteHeader(h, again), 0);
  EXPECT_EQ(Out(again), Bytes(start, start + h.headerOctets)) << "header at " << offset;
  EXPECT_EQ(SecAsnHeaderSize(h), h.headerOctets);
  *end = h.IsEnd();
  if (!h.constructed()) {
    ASSERT_TRUE(b.Skip(h.length));
    return;
  }
  bool innerEnd = false;
  if (h.definite()) {
    size_t stop = offset + h.headerOctets + h.length;
    while (total - b.length() < stop) {
      List(b, total, depth + 1, out, &innerEnd);
      if (::testing::Test::HasFatalFailure()) return;
    }
  } else {
    do {
      List(b, total, depth + 1, out, &innerEnd);
      if (::testing::Test::HasFatalFailure()) return;
    } while (!innerEnd);
  }
}

TEST(AsnCodec, ListingsMatchAsn1parse) {
  const OpensslFixtures& f = Fixtures();
  for (const char* name : {"cert", "key", "cms", "high"}) {
    SCOPED_TRACE(name);
    Bytes der = f.Read(std::string(name) + ".der");
    Bytes listing = f.Read(std::string(name) + ".parse");
    std::vector<Line> expected = ParseListing(std::string(listing.begin(), listing.end()));
    ASSERT_GT(expected.size(), 3u);
    SecByteBuffer b = Buf(der);
    std::vector<Line> ours;
    bool end = false;
    List(b, der.size(), 0, ours, &end);
    EXPECT_TRUE(b.empty());
    ASSERT_EQ(ours.size(), expected.size());
    for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], expected[i]);
  }
}

TEST(AsnCodec, HeaderForms) {
  struct Case {
    const char* hex;
    uint32_t tag, tagClass, length;
    bool constructed, definite;
  } cases[] = {
      {"3080", 16, 0, 0, true, false},
      {"0000", 0, 0, 0, false, true},
      {"048180", 4, 0, 128, false, true},
      {"0484deadbeef", 4, 0, 0xDEADBEEF, false, true},
      {"9f1f00", 31, 2, 0, false, true},
      {"bf814800", 200, 2, 0, true, true},
      {"df8fffffff7f00", 0xFFFFFFFF, 3, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    Bytes in = FromHex(c.hex);
    SecByteBuffer b = Buf(in);
    SecAsnHeader h;
    uint32_t counter = 7;
    ASSERT_EQ(SecAsnReadHeader(b, &counter, &h), 0);
    EXPECT_EQ(h.tag, c.tag);
    EXPECT_EQ(h.tagClass, c.tagClass);
    EXPECT_EQ(h.length, c.length);
    EXPECT_EQ(h.constructed(), c.constructed);
    EXPECT_EQ(h.definite(), c.definite);
    EXPECT_EQ(counter, 7 + in.size());
    EXPECT_EQ(h.IsEnd(), std::string(c.hex) == "0000");
    SecByteBuffer w;
    ASSERT_EQ(SecAsnWriteHeader(h, w), 0);
    EXPECT_EQ(ToHex(Out(w)), c.hex);
  }
  // Every cut of a header runs out of input; bad forms are refused.
  Bytes whole = FromHex("df8fffffff7f8204d2");
  for (size_t n = 0; n < whole.size(); ++n) {
    SecByteBuffer b(whole.data(), n);
    SecAsnHeader h;
    EXPECT_EQ(SecAsnReadHeader(b, nullptr, &h), SEC_E_ASN_SHORT) << n;
    EXPECT_EQ(b.length(), n);  // nothing taken
  }
  struct Size {
    uint32_t content, size;
  } sizes[] = {{127, 129}, {128, 131}, {255, 258}, {256, 260}, {65535, 65539}, {65536, 65541},
               {0xFFFFFF, 0xFFFFFF + 5}, {0x1000000, 0x1000000 + 6}};
  for (const Size& s : sizes) EXPECT_EQ(SecAsnElementSize(s.content), s.size) << s.content;
  EXPECT_EQ(SecAsnElementSizeForTag(30, 5), 7u);
  EXPECT_EQ(SecAsnElementSizeForTag(31, 5), 8u);
  EXPECT_EQ(SecAsnElementSizeForTag(200, 5), 9u);
  SecByteBuffer end;
  EXPECT_EQ(SecAsnWriteEnd(SecAsnMakeHeader(16, 0, true, 0, false), end), 0);
  EXPECT_EQ(SecAsnWriteEnd(SecAsnMakeHeader(16, 0, true), end), 0);
  EXPECT_EQ(ToHex(Out(end)), "0000");
}

// The three header readers (the codec's, its streaming stage fed octet by
// octet, and the library's template decoder) take and refuse the same
// headers.
TEST(AsnCodec, HeaderReadersRefuseWhatBerForbids) {
  struct Row {
    const char* hex;
    bool taken;
    const char* why;
  } rows[] = {
      {"04ff" "00", false, "reserved length octet"},
      {"04850000000001" "00", false, "five length octets"},
      {"0480", false, "indefinite primitive"},
      {"1f80814800", false, "tag number with a leading zero group"},
      {"1f1e00", false, "long form for tag 30"},
      {"3f0100", false, "long form for tag 1"},
      {"1f9080808000", false, "tag number beyond 32 bits"},
      {"1fffffffffffffffffff7f00", false, "tag field without end within 32 bits"},
      {"1f1f00", true, "tag 31"},
      {"9f814800", true, "tag 200"},
      {"df8fffffff7f00", true, "the largest tag number"},
      {"0403616263", true, "short form"},
      {"04820003616263", true, "two length octets"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.hex) + ": " + row.why);
    Bytes in = FromHex(row.hex);
    SecByteBuffer b = Buf(in);
    SecAsnHeader h;
    EXPECT_EQ(SecAsnReadHeader(b, nullptr, &h), row.taken ? 0 : SEC_E_ASN_FORMAT);
    SecAsnHeaderStage stage;
    int rc = SEC_STAGE_MORE;
    for (size_t i = 0; i < in.size() && rc == SEC_STAGE_MORE; ++i) {
      SecByteBuffer octet(in.data() + i, 1);
      rc = stage.Feed(octet);
    }
    EXPECT_EQ(rc, row.taken ? int(SEC_STAGE_DONE) : int(SEC_E_ASN_FORMAT));
    if (row.taken) {
      EXPECT_EQ(stage.header().tag, h.tag);
    }
    unsigned char id;
    unsigned int hl = 0, cl = 0, total = 0;
    EXPECT_EQ(CkAsnDecodeHeader(in.data(), unsigned(in.size()), &id, &hl, &cl, &total), row.taken ? 0 : CK_E_DATA);
  }
}

TEST(AsnCodec, ContentCopySkipAndWalk) {
  // An indefinite OCTET STRING of two pieces, then a trailing byte.
  Bytes in = FromHex("2480040361626304026465000099");
  SecByteBuffer b = Buf(in);
  SecAsnHeader h;
  ASSERT_EQ(SecAsnReadHeader(b, nullptr, &h), 0);
  SecByteBuffer content;
  ASSERT_EQ(SecAsnReadContent(b, &h, content), 0);
  EXPECT_EQ(ToHex(Out(content)), "6162636465");
  EXPECT_EQ(h.consumed, in.size() - 1);
  EXPECT_EQ(b.length(), 1);

  b = Buf(in);
  ASSERT_EQ(SecAsnReadHeader(b, nullptr, &h), 0);
  SecByteBuffer copy;
  ASSERT_EQ(SecAsnCopyElement(copy, b, &h), 0);
  EXPECT_EQ(Out(copy), Bytes(in.begin(), in.end() - 1));

  // A long-form length is written back in its shortest form.
  Bytes longForm = FromHex("04820002aabb");
  b = Buf(longForm);
  ASSERT_EQ(SecAsnReadHeader(b, nullptr, &h), 0);
  copy.Reset();
  ASSERT_EQ(SecAsnCopyElement(copy, b, &h), 0);
  EXPECT_EQ(ToHex(Out(copy)), "0402aabb");

  // Definite SEQUENCE whose inner elements run past its length; content
  // shorter than declared; an indefinite element without its end mark.
  // (Skipping or copying a definite element does not look inside it.)
  struct Bad {
    const char* hex;
    int ops;  // 1: content only; 3: content, skip and copy
  } bads[] = {{"300304020102", 1}, {"0405aabb", 3}, {"30800201010201", 3}};
  for (const Bad& bad : bads) {
    SCOPED_TRACE(bad.hex);
    Bytes x = FromHex(bad.hex);
    for (int op = 0; op < bad.ops; ++op) {
      SecByteBuffer v = Buf(x);
      ASSERT_EQ(SecAsnReadHeader(v, nullptr, &h), 0);
      SecByteBuffer o;
      int rc = op == 0 ? SecAsnReadContent(v, &h, o) : op == 1 ? SecAsnSkipElement(v, &h) : SecAsnCopyElement(o, v, &h);
      EXPECT_NE(rc, 0);
    }
  }
  // Nesting beyond the limit is refused rather than followed.
  Bytes deep;
  for (int i = 0; i < 200; ++i) deep.insert(deep.end(), {0x24, 0x80});
  b = Buf(deep);
  ASSERT_EQ(SecAsnReadHeader(b, nullptr, &h), 0);
  EXPECT_EQ(SecAsnSkipElement(b, &h), SEC_E_ASN_FORMAT);
}

// A reader that takes two INTEGERs, the second required.
class TwoIntegers : public SecAsnReader {
 public:
  Bytes got;
  int OnElement(SecByteBuffer& b, SecAsnHeader* h) override {
    if (!h->Is(SEC_TAG_INTEGER) || taken_ >= 2) return SEC_E_ASN_FORMAT;
    SecByteBuffer c;
    int rc = SecAsnReadContent(b, h, c);
    got.insert(got.end(), c.data(), c.data() + c.length());
    if (++taken_ == 2) complete_ = true;
    return rc;
  }
};

TEST(AsnCodec, DecodeSequenceWalksAndChecks) {
  struct Case {
    const char* hex;
    int rc;
  } cases[] = {
      {"3006020101020102", 0},
      {"30800201010201020000", 0},
      {"3003020101", SEC_E_ASN_FORMAT},        // second field missing
      {"3106020101020102", SEC_E_ASN_FORMAT},  // a SET
      {"30050201010201", SEC_E_ASN_FORMAT},    // inner element past the length
      {"3007020101020102", SEC_E_ASN_FORMAT},  // content shorter than declared
      {"3009020101020102020103", SEC_E_ASN_FORMAT},  // a third element
      {"30", SEC_E_ASN_SHORT},
  };
  for (const Case& c : cases) {
    Bytes in = FromHex(c.hex);
    SecByteBuffer b = Buf(in);
    TwoIntegers r;
    EXPECT_EQ(SecAsnDecodeSequence(b, r), c.rc) << c.hex;
    if (c.rc == 0) {
      EXPECT_EQ(ToHex(r.got), "0102");
    }
  }
}

// ---- Streaming stages ----------------------------------------------------------------------------
class Collect : public SecAsnSink {
 public:
  Bytes bytes;
  int calls = 0;
  int OnContent(const SecByteBuffer& b) override {
    bytes.insert(bytes.end(), b.data(), b.data() + b.length());
    ++calls;
    return 0;
  }
};

// Feeds the input in pieces of `size` to the stage (after the header stage)
// and answers what the stage gave back after it finished.
int FeedInPieces(const Bytes& in, size_t size, SecAsnContentStage::Mode mode, Collect* sink, Bytes* rest) {
  SecAsnHeaderStage header;
  std::unique_ptr<SecAsnStage> stage;
  bool done = false;
  for (size_t at = 0; at < in.size(); at += size) {
    SecByteBuffer piece(in.data() + at, std::min(size, in.size() - at));
    if (done) {
      rest->insert(rest->end(), piece.data(), piece.data() + piece.length());
      continue;
    }
    if (!stage) {
      int rc = header.Feed(piece);
      if (rc == SEC_STAGE_MORE) continue;
      if (rc) return rc;
      stage.reset(new SecAsnContentStage(header.header(), mode, sink));
    }
    int rc = stage->Feed(piece);
    if (rc == SEC_STAGE_DONE) {
      done = true;
      rest->insert(rest->end(), piece.data(), piece.data() + piece.length());
    } else if (rc != SEC_STAGE_MORE) {
      return rc;
    }
  }
  if (!stage) return header.End();
  return stage->End();
}

TEST(AsnStream, ContentInPiecesOfEverySize) {
  const OpensslFixtures& f = Fixtures();
  Bytes cms = f.Read("cms.der"), text = f.Read("content.txt");
  // The streamed eContent: the first indefinite constructed OCTET STRING.
  Bytes listing = f.Read("cms.parse");
  uint32_t at = 0;
  for (const Line& l : ParseListing(std::string(listing.begin(), listing.end())))
    if (l.constructed && l.name == "OCTET STRING" && l.length == "inf") {
      at = l.offset;
      break;
    }
  ASSERT_NE(at, 0u);
  Bytes element(cms.begin() + at, cms.end());
  Bytes tail = {0x05, 0x00, 0x42};
  Bytes whole = cms;
  whole.insert(whole.end(), tail.begin(), tail.end());
  // Every size up to 300, then a spread up to the whole input at once.
  for (size_t size = 1; size <= whole.size(); size += size < 300 ? 1 : 53) {
    if (size + 53 > whole.size() && size >= 300) size = whole.size();
    Collect gathered;
    Bytes rest;
    ASSERT_EQ(FeedInPieces(element, size, SecAsnContentStage::Gather, &gathered, &rest), 0) << size;
    ASSERT_EQ(gathered.bytes, text) << size;
    EXPECT_EQ(gathered.calls, 1);
    Collect skipped;
    rest.clear();
    ASSERT_EQ(FeedInPieces(whole, size, SecAsnContentStage::Skip, &skipped, &rest), 0) << size;
    ASSERT_EQ(rest, tail) << size;
    if (size % 97 == 1) {
      Collect delivered;
      rest.clear();
      ASSERT_EQ(FeedInPieces(element, size, SecAsnContentStage::Deliver, &delivered, &rest), 0);
      EXPECT_EQ(delivered.bytes, text);
    }
  }
}

TEST(AsnStream, StagesRefuseOverrunsAndEarlyEnds) {
  struct Case {
    const char* hex;
    int rc;
  } cases[] = {
      {"2405040461626364", SEC_E_STREAM},  // a piece past the declared length
      {"24800403616263", SEC_E_STREAM},    // input ends before the end mark
      {"2404000004006162", SEC_E_STREAM},  // an end mark inside a definite content
      {"0405616263", SEC_E_STREAM},        // short primitive
      {"04", SEC_E_ASN_SHORT},             // input ends inside the header
  };
  for (const Case& c : cases) {
    for (size_t size : {1u, 2u, 100u}) {
      Collect sink;
      Bytes rest;
      EXPECT_EQ(FeedInPieces(FromHex(c.hex), size, SecAsnContentStage::Gather, &sink, &rest), c.rc)
          << c.hex << " / " << size;
    }
  }
  // Gathering refuses more than a buffer holds.
  Bytes big = FromHex("2480");
  for (int i = 0; i < 70; ++i) {
    Bytes piece = FromHex("048203e8");
    piece.resize(piece.size() + 1000, 0x41);
    big.insert(big.end(), piece.begin(), piece.end());
  }
  big.insert(big.end(), {0, 0});
  Collect sink;
  Bytes rest;
  EXPECT_EQ(FeedInPieces(big, 4096, SecAsnContentStage::Gather, &sink, &rest), SEC_E_STREAM);
  rest.clear();
  EXPECT_EQ(FeedInPieces(big, 4096, SecAsnContentStage::Skip, &sink, &rest), 0);
}

// The in-memory skipper and the streaming one take the same elements with
// the same lengths: a definite element is exactly its remaining octets,
// whatever they hold; only an indefinite one is walked to its end mark.
TEST(AsnStream, SkippersAgree) {
  auto nested = [](int levels) {
    Bytes b;
    for (int i = 0; i < levels; ++i) b.insert(b.end(), {0x30, 0x80});
    for (int i = 0; i < levels; ++i) b.insert(b.end(), {0x00, 0x00});
    return b;
  };
  struct Row {
    Bytes element;
    int taken;  // octets, or -1 when refused
    const char* why;
  } rows[] = {
      {FromHex("0403616263"), 5, "primitive"},
      {FromHex("048400000002" "6162"), 8, "four length octets"},
      {FromHex("3003ffffff"), 5, "definite with malformed insides"},
      {FromHex("300400000400"), 6, "definite with an end mark inside"},
      {FromHex("3080" "3003ffffff" "0000"), 9, "indefinite holding a definite with malformed insides"},
      {FromHex("2480" "0000"), 4, "indefinite and empty"},
      {FromHex("3080" "3080" "ffff"), -1, "a bad header inside an indefinite"},
      {FromHex("3080" "0400"), -1, "indefinite without its end mark"},
      {FromHex("3005" "0400"), -1, "definite longer than the input"},
      {nested(int(kSecAsnMaxDepth)), int(4 * kSecAsnMaxDepth), "indefinite nested to the limit"},
      {nested(int(kSecAsnMaxDepth) + 1), -1, "indefinite nested past the limit"},
  };
  const Bytes tail = FromHex("0500");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    Bytes in = row.element;
    in.insert(in.end(), tail.begin(), tail.end());
    SecByteBuffer b = Buf(in);
    SecAsnHeader h;
    int taken = -1;
    if (SecAsnReadHeader(b, nullptr, &h) == 0 && SecAsnSkipElement(b, &h) == 0) taken = int(in.size() - b.length());
    EXPECT_EQ(taken, row.taken) << "in memory";
    for (size_t size : {size_t(1), size_t(3), in.size()}) {
      Collect sink;
      Bytes rest;
      int rc = FeedInPieces(in, size, SecAsnContentStage::Skip, &sink, &rest);
      EXPECT_EQ(rc == 0 ? int(in.size() - rest.size()) : -1, row.taken) << "streamed in pieces of " << size;
    }
  }
}

// Hands every INTEGER to a gathering stage and records the values.
class IntegerHandler : public SecAsnElementHandler, public SecAsnSink {
 public:
  std::vector<std::string> values;
  int OnElement(const SecAsnHeader& h, SecAsnStage** stage) override {
    if (h.Is(SEC_TAG_INTEGER)) *stage = new SecAsnContentStage(h, SecAsnContentStage::Gather, this);
    return 0;
  }
  int OnContent(const SecByteBuffer& b) override {
    values.push_back(ToHex(Bytes(b.data(), b.data() + b.length())));
    return 0;
  }
};

TEST(AsnStream, ConstructedWalkerAndWriter) {
  Bytes definite = FromHex("300c020101040161020201ff0500");
  Bytes indefinite = FromHex("3080020101040161020201ff05000000");
  for (const Bytes* in : {&definite, &indefinite}) {
    for (size_t size = 1; size <= in->size(); ++size) {
      SecAsnHeaderStage header;
      IntegerHandler handler;
      std::unique_ptr<SecAsnConstructedWalker> walker;
      int rc = SEC_STAGE_MORE;
      for (size_t at = 0; at < in->size(); at += size) {
        SecByteBuffer piece(in->data() + at, std::min(size, in->size() - at));
        if (!walker) {
          if (header.Feed(piece) != SEC_STAGE_DONE) continue;
          walker.reset(new SecAsnConstructedWalker(header.header(), &handler));
        }
        rc = walker->Feed(piece);
        ASSERT_TRUE(rc == SEC_STAGE_MORE || rc == SEC_STAGE_DONE) << rc << " size " << size << " at " << at << " in " << ToHex(*in);
      }
      ASSERT_EQ(rc, SEC_STAGE_DONE) << size;
      EXPECT_EQ(walker->End(), 0);
      EXPECT_EQ(handler.values, (std::vector<std::string>{"01", "01ff"})) << size;
    }
  }
  // A definite walker whose inner element runs past the length.
  Bytes over = FromHex("3003020201ff");
  SecByteBuffer piece = Buf(over);
  SecAsnHeaderStage header;
  ASSERT_EQ(header.Feed(piece), SEC_STAGE_DONE);
  IntegerHandler handler;
  SecAsnConstructedWalker walker(header.header(), &handler);
  EXPECT_EQ(walker.Feed(piece), SEC_E_STREAM);

  // The writer: header, the pieces, and the end mark of an indefinite header.
  SecByteBuffer out;
  SecAsnElementWriter writer(SecAsnMakeHeader(4, 0, true, SEC_ASN_UNIVERSAL, false), &out);
  Bytes a = FromHex("040161"), b2 = FromHex("040162");
  SecByteBuffer pa = Buf(a), pb = Buf(b2);
  EXPECT_EQ(writer.Feed(pa), SEC_STAGE_MORE);
  EXPECT_EQ(writer.Feed(pb), SEC_STAGE_MORE);
  EXPECT_EQ(writer.End(), 0);
  EXPECT_EQ(ToHex(Out(out)), "248004016104016200" "00");
}

}  // namespace
