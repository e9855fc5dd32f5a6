// Pictures in views against an independent peer (ImageMagick): made by it,
// framed in a binary section and streamed in pieces, measured, converted,
// saved and compared; the binary section's limits; painting.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>

#include "../display/peer_util.h"
#include "balloon.h"
#include "binary_parts.h"
#include "clipboard.h"
#include "edit_fixture.h"
#include "markup_attributes.h"
#include "painting.h"
#include "pictures.h"
#include "plat/commdlg.h"
#include "plat/screen_caps.h"
#include "qel/mem.h"

namespace edittest {
namespace {

// Gives each test a scratch directory of its own, the helpers that turn an ImageMagick picture
// into markup for a view, and the helpers that read back the record the view made of it. Make
// writes a file and returns its bytes, Framed wraps those bytes, Stream or the fixture's Read
// feeds them, and FirstPicture, SizeOf and Format inspect the result. The files stay in dir_ until
// TearDown, so the peer's own tools can measure and compare them later in the same test.
class Pictures : public EditTest {
 public:
  void SetUp() override {
    EditTest::SetUp();
    // mkdtemp writes the chosen name over the six X's, so the pattern has to be a writable array,
    // and dir_ takes it only after the call has succeeded.
    char pattern[] = "/tmp/richpicXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    EditTest::TearDown();
    std::filesystem::remove_all(dir_);
  }
  // A picture made by ImageMagick; its bytes.
  std::string Make(const std::string& name, const std::string& args) {
    const std::string path = dir_ + "/" + name;
    int status = 0;
    // Bitmaps in the classic form (a 40-byte header).
    const std::string target = name.size() > 4 && name.substr(name.size() - 4) == ".bmp" ? "BMP3:" + path : path;
    // The tool's error text is folded into the output and the exit status alone decides. The check
    // is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    peer::Run("convert " + args + " " + target + " 2>&1", &status);
    EXPECT_EQ(status, 0) << "ImageMagick is needed";
    const std::vector<uint8_t> bytes = peer::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
  }
  // The "[0]" picks the first frame, so a file of several frames still gives one "width height"
  // pair. SizeOf writes its result in the same form, which lets tests compare the two as plain
  // text.
  std::string Size(const std::string& name) {
    return peer::Run("identify -format '%w %h' " + dir_ + "/" + name + "[0]");
  }
  // The id ties the image tag to its data part, and the byte count is declared in both. The bytes
  // go in raw, which works because std::string carries its own length and keeps zero bytes. The
  // "x" in front is text that must survive the picture's arrival.
  static std::string Framed(const std::string& id, const std::string& bytes, const std::string& size) {
    const std::string n = std::to_string(bytes.size());
    return "<HTML>x<IMG ID=\"" + id + "\" " + size + " DATASIZE=\"" + n + "\"></HTML><BINARY><DATA ID=\"" + id +
           "\" DATASIZE=\"" + n + "\">" + bytes + "</DATA></BINARY>";
  }
  // Walks the view's linked list of embedded entries and passes over the other kinds. The result
  // is null when the view holds no picture, so callers assert on it before they look inside.
  static RichPicture* FirstPicture(RichView* v) {
    for (RichEntry* e = v->embeds; e; e = e->next)
      if (e->kind == RICH_KIND_PICTURE) return PictureOf(e);
    return nullptr;
  }
  // The height of a DIB is negative when its rows run top-down, hence the absolute value. A
  // missing record or decode gives "none", so a comparison fails with a readable message instead
  // of a crash.
  static std::string SizeOf(const RichPicture* p) {
    if (!p || !p->picture) return "none";
    return std::to_string(p->picture->biWidth) + " " + std::to_string(std::abs(p->picture->biHeight));
  }
  // The format is read from the bytes the record holds now, not from what the test sent, so a
  // conversion shows up here. The info starts zeroed: if the call fills in nothing the result is
  // 0, which equals none of the format constants below.
  static uint32_t Format(const RichPicture* p) {
    ZiqshowInfo info{};
    RichPictureInfo(p->data, p->receivedLength, &info);
    return info.formatTag;
  }
  // Each piece is 1 to 700 bytes long (the remainder 0 to 699, plus one), so the loop always moves
  // on, and the last piece is cut to what is left. The flush at the end handles whatever the view
  // still holds back waiting for more input.
  void Stream(RichView* v, const std::string& markup, std::mt19937* random) {
    size_t at = 0;
    while (at < markup.size()) {
      const size_t n = std::min<size_t>(markup.size() - at, 1 + (*random)() % 700);
      AppendMarkup(v, v->window, markup.data() + at, static_cast<uint32_t>(n), 0, 1);
      at += n;
    }
    FlushPendingMarkup(v);
  }
  // Turns a host path into the form the file dialog takes: "/tmp/d/saved" becomes
  // "C:\tmp\d\saved".
  std::string WinPath(const std::string& host) {
    std::string p = "C:" + host;
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  }
  std::string dir_;
};

constexpr uint32_t kZiq = 0x5A495166, kJpeg = 0x4A504547, kBmp = 0x424D5020, kGif = 0x47494666;

TEST_F(Pictures, PicturesStreamedInPiecesHaveThePeersSizes) {
  struct Row {
    const char* name;
    const char* args;
    bool readOnly;
    uint32_t kept;  // the format the view holds when complete
  };
  // The same kind of file ends differently by view: a bitmap is kept as it came in a read-only
  // view but becomes ZIQ in an editable one, while a JPEG stays a JPEG in both.
  const Row rows[] = {
      {"a.jpg", "-size 61x37 gradient:red-blue -quality 90", true, kJpeg},
      {"b.bmp", "-size 45x29 plasma:fractal -seed 3 -type truecolor", true, kBmp},
      {"c.gif", "-size 33x21 gradient:yellow-green", true, kGif},
      {"d.bmp", "-size 45x29 gradient:white-black -type truecolor", false, kZiq},
      {"e.jpg", "-size 61x37 gradient:red-blue", false, kJpeg},
  };
  // The fixed seed makes the cuts the same on every run, so a failure can be repeated. One
  // generator serves all rows, so it runs on from one row to the next instead of starting over.
  std::mt19937 random(7);
  for (const Row& r : rows) {
    const std::string bytes = Make(r.name, r.args);
    const std::string size = Size(r.name);
    // The peer's "61 37" is split at the space into WIDTH="61" HEIGHT="37", so the tag declares
    // the size the decode is then checked against.
    const std::string wh = "WIDTH=\"" + size.substr(0, size.find(' ')) + "\" HEIGHT=\"" + size.substr(size.find(' ') + 1) + "\"";
    RichView* v = MakeView(ES_MULTILINE, r.readOnly, 64000);
    Stream(v, Framed("p1", bytes, wh), &random);
    RichPicture* p = FirstPicture(v);
    ASSERT_NE(p, nullptr) << r.name;
    EXPECT_EQ(SizeOf(p), size) << r.name;
    EXPECT_EQ(p->loaded, 1u) << r.name;
    EXPECT_EQ(Format(p), r.kept) << r.name;
    // In the converted row both counts have to describe the ZIQ bytes; a count left over from the
    // bitmap would differ from the other.
    EXPECT_EQ(p->dataLength, p->receivedLength) << r.name;
    EXPECT_EQ(v->binaryOpen, 0u) << r.name;
    EXPECT_EQ(TextOf(v).substr(0, 1), "x") << "the text before the picture stays: " << r.name;
  }
}

TEST_F(Pictures, ASmallPictureArrivesWhereverItIsCut) {
  const std::string bytes = Make("s.gif", "-size 16x8 xc:red");
  const std::string markup = Framed("s", bytes, "WIDTH=16 HEIGHT=8");
  // The cut runs from 1 to one less than the length, so neither piece is empty and every inner
  // position is tried: inside tag names, attribute values, the picture's bytes and the closing
  // markers.
  for (size_t cut = 1; cut < markup.size(); cut++) {
    RichView* v = MakeView(ES_MULTILINE, true, 64000);
    AppendMarkup(v, v->window, markup.data(), static_cast<uint32_t>(cut), 0, 1);
    AppendMarkup(v, v->window, markup.data() + cut, static_cast<uint32_t>(markup.size() - cut), 0, 1);
    FlushPendingMarkup(v);
    RichPicture* p = FirstPicture(v);
    ASSERT_NE(p, nullptr) << cut;
    EXPECT_EQ(SizeOf(p), "16 8") << cut;
    EXPECT_EQ(p->receivedLength, bytes.size()) << "no marker byte is fed as picture bytes: " << cut;
    // One window is made for each cut, so it is destroyed here instead of piling up until the test
    // ends.
    DestroyWindow(v->window);
  }
}

TEST_F(Pictures, OnAPaletteScreenThePlayerDecodesToEightBits) {
  const std::string jpg = Make("p.jpg", "-size 24x16 gradient:red-blue");
  const auto* data = reinterpret_cast<const uint8_t*>(jpg.data());
  PackedDib* deep = RichDecodeZiq(data, static_cast<uint32_t>(jpg.size()), 24, 16);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->biBitCount, 24);
  Mem_EasyFree2(deep);
  // The screen's capabilities are shared state. Only the colour depth is changed, and the old
  // value is put back before the next assertion, because a fatal failure returns at once and would
  // leave later tests on a palette screen.
  const plat::ScreenCaps caps = plat::ScreenGetCaps();
  plat::ScreenSetCaps({caps.width, caps.height, plat::ScreenColors::Palette256});
  PackedDib* mapped = RichDecodeZiq(data, static_cast<uint32_t>(jpg.size()), 24, 16);
  plat::ScreenSetCaps(caps);
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(mapped->biBitCount, 8);
  Mem_EasyFree2(mapped);
}

TEST_F(Pictures, SavingGivesABitmapOfTheDecodeOrTheKeptBytes) {
  const std::string bmp = Make("in.bmp", "-size 40x30 gradient:orange-purple -type truecolor");
  RichView* v = MakeView(ES_MULTILINE, false, 64000);
  Read(v, Framed("z", bmp, "WIDTH=40 HEIGHT=30"));
  RichPicture* p = FirstPicture(v);
  ASSERT_NE(p, nullptr);
  // The bitmap comparison below makes sense only for a converted picture, so the test stops here
  // if the view kept the bitmap's own bytes.
  ASSERT_EQ(Format(p), kZiq);
  char name[64];
  RichSaveName("in.bmp", kZiq, name, sizeof name);
  EXPECT_STREQ(name, "in.bmp");
  // The path is queued before the save because it answers the file dialog the save brings up. It
  // has no extension; the comparison below expects the file as saved.bmp.
  QelCommonDialogQueueFile(WinPath(dir_ + "/saved").c_str());
  ASSERT_EQ(RichSavePicture(nullptr, v->window, "in.ziq", 1, p->data, p->receivedLength, p->picture), 1);
  // Our own decode of the ZIQ, as ImageMagick reads pixels.
  const uint32_t size = static_cast<uint32_t>(peer::DibBytes(p->picture));
  // A bitmap file is a 14-byte header followed by the packed DIB. The header holds "BM", the file
  // size at byte 2 and the offset of the pixels at byte 10, both little-endian; the reserved bytes
  // between them stay zero. For a 24-bit 40 x 30 DIB with a 40-byte prefix the DIB is 40 + 3,600 =
  // 3,640 bytes, the total 3,654 and the offset 54.
  std::string ours(14, '\0');
  ours[0] = 'B';
  ours[1] = 'M';
  const uint32_t total = size + 14, offset = 14 + static_cast<uint32_t>(peer::DibPrefix(p->picture));
  for (int i = 0; i < 4; i++) {
    ours[2 + i] = static_cast<char>(total >> (8 * i));
    ours[10 + i] = static_cast<char>(offset >> (8 * i));
  }
  ours.append(reinterpret_cast<const char*>(p->picture), size);
  peer::WriteFile(dir_ + "/ours.bmp", ours.data(), ours.size());
  int status = 0;
  // The AE metric counts the pixels that differ, so "0" means the two files show the same picture
  // even if their headers were to differ. The count is printed on the error stream, which is why
  // that is redirected; the difference image is thrown away.
  const std::string ae = peer::Run("compare -metric AE " + dir_ + "/saved.bmp " + dir_ + "/ours.bmp null: 2>&1", &status);
  EXPECT_EQ(ae, "0") << "the saved bitmap is the picture's decode";

  const std::string jpg = Make("in.jpg", "-size 40x30 gradient:orange-purple");
  RichView* w = MakeView(ES_MULTILINE, true, 64000);
  Read(w, Framed("j", jpg, "WIDTH=40 HEIGHT=30"));
  RichPicture* q = FirstPicture(w);
  ASSERT_NE(q, nullptr);
  // The queued name ends in .bmp on purpose: the picture is a JPEG, and the save has to replace
  // the extension with the one that fits the bytes.
  QelCommonDialogQueueFile(WinPath(dir_ + "/kept.bmp").c_str());
  ASSERT_EQ(RichSavePicture(nullptr, w->window, "photo.jpg", 1, q->data, q->receivedLength, q->picture), 1);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/kept.jpg")) << "a kept picture is saved with its own extension";
  peer::Run("cmp " + dir_ + "/in.jpg " + dir_ + "/kept.jpg", &status);
  EXPECT_EQ(status, 0) << "the JPEG is saved byte for byte";
}

// A packed DIB on the clipboard, as another program leaves a bitmap there.
void PutDib(const std::vector<uint8_t>& dib) {
  // Clipboard memory has to be a movable global block. Once SetClipboardData has taken the handle
  // it belongs to the system, so it is not freed here.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, dib.size());
  std::memcpy(GlobalLock(h), dib.data(), dib.size());
  GlobalUnlock(h);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(CF_DIB, h);
  CloseClipboard();
}

TEST_F(Pictures, ABitmapOnTheClipboardPastesAsAZiqPicture) {
  // Pasted into a view other than the one made last: the picture is that
  // view's, converted to ZIQ, its decode the bitmap ImageMagick made, and
  // its bytes travel with the view's markup.
  Make("clip.bmp", "-size 48x32 'xc:#c03020' -fill '#2050d0' -draw 'rectangle 24,0 47,31' -type truecolor");
  PutDib(peer::DibOfBmp(dir_ + "/clip.bmp"));
  RichView* v = MakeView(ES_MULTILINE, false, 64000);
  RichView* other = MakeView(ES_MULTILINE, false, 64000);
  RichPaste(v->window);
  EXPECT_EQ(FirstPicture(other), nullptr);
  RichPicture* p = FirstPicture(v);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->picture, nullptr);
  EXPECT_EQ(Format(p), kZiq);
  EXPECT_EQ(SizeOf(p), "48 32");
  EXPECT_EQ(p->receivedLength, p->dataLength);
  EXPECT_EQ(v->modified, 1u);
  peer::WriteBmp(dir_ + "/ours.bmp", p->picture);
  // The PAE metric prints the largest error twice, as in "1285 (0.0196)", and sed keeps the figure
  // in brackets, which is a fraction of the full range. The limit of 0.05 is about 12 of 255
  // levels, room for the loss in the conversion to ZIQ.
  const std::string error =
      peer::Run("compare -metric PAE " + dir_ + "/clip.bmp " + dir_ + "/ours.bmp null: 2>&1 | sed 's/.*(//; s/).*//'");
  EXPECT_LT(std::atof(error.c_str()), 0.05) << "peak error of the decode against the bitmap: " << error;

  RichTool().currentView = v;
  const std::string text = TextOf(v);
  uint32_t n = 0;
  char* out = WriteMarkup(v, v->window, text.c_str(), static_cast<uint32_t>(text.size()), &n, 1, 0, 1);
  // The markup holds raw picture bytes, zeros among them, so the string is built from the returned
  // length and not up to a terminator. The buffer is the caller's to free.
  const std::string markup(out, n);
  Mem_Free2(out);
  const std::string ziq(reinterpret_cast<const char*>(p->data), p->dataLength);
  EXPECT_NE(markup.find("DATASIZE=\"" + std::to_string(p->dataLength) + "\""), std::string::npos) << markup.substr(0, 200);
  EXPECT_NE(markup.find(ziq), std::string::npos) << "the ZIQ bytes are in the binary section";
}

TEST_F(Pictures, APasteThatMakesNoPictureChangesNothing) {
  // A bitmap the converter cannot read, and a view that refuses pictures
  // (the picture insertion fails and the paste frees what it made, once).
  Make("small.bmp", "-size 8x8 xc:green -type truecolor");
  const std::vector<uint8_t> good = peer::DibOfBmp(dir_ + "/small.bmp");
  std::vector<uint8_t> damaged = good;
  // Forty bytes leave the bitmap's header whole, still declaring 8 x 8 pixels, with no pixel data
  // behind it.
  damaged.resize(40);
  const struct {
    const std::vector<uint8_t>* dib;
    bool pictures;
  } kCases[] = {{&damaged, true}, {&good, false}};
  for (const auto& k : kCases) {
    PutDib(*k.dib);
    RichView* v = MakeView(ES_MULTILINE, false, 64000);
    v->picturesAllowed = k.pictures ? 1 : 0;
    RichPaste(v->window);
    EXPECT_EQ(v->embeds, nullptr) << k.pictures;
    EXPECT_EQ(TextOf(v), "") << k.pictures;
  }
}

TEST_F(Pictures, TheBinarySectionKeepsToWhatTheTagsDeclare) {
  // A part longer than its picture declared brings no more than that.
  RichView* v = MakeView(ES_MULTILINE, true, 64000);
  // The picture declares 10 bytes and its part carries 5,000 with no size of its own, so the image
  // tag's figure is the one that has to hold the part back.
  const std::string markup = "<HTML><IMG ID=\"a\" WIDTH=2 HEIGHT=2 DATASIZE=\"10\"></HTML><BINARY><DATA ID=\"a\">" +
                             std::string(5000, 'q') + "</DATA></BINARY>";
  Read(v, markup);
  RichPicture* p = FirstPicture(v);
  ASSERT_NE(p, nullptr);
  EXPECT_LE(p->receivedLength, 10u + kPartSlack);
  EXPECT_EQ(v->binaryOpen, 0u);

  // A DATA tag without a quoted ID is passed over to its end; the next
  // part still reaches its picture.
  RichView* w = MakeView(ES_MULTILINE, true, 64000);
  // Were the unquoted ID accepted, "xyz" would fill the 3 bytes the picture declares; receiving
  // "abc" shows that the first part was skipped whole, contents included.
  Read(w, "<HTML><IMG ID=\"b\" WIDTH=2 HEIGHT=2 DATASIZE=\"3\"></HTML><BINARY><DATA ID=b>xyz</DATA>"
          "<DATA ID=\"b\">abc</DATA></BINARY>after");
  RichPicture* q = FirstPicture(w);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(q->data), q->receivedLength), "abc");
  EXPECT_EQ(w->binaryOpen, 0u);

  // Two IMG tags with the same ID: the first receives, both have arrived.
  RichView* t = MakeView(ES_MULTILINE, true, 64000);
  const std::string gif = Make("t.gif", "-size 3x3 xc:blue");
  const std::string n = std::to_string(gif.size());
  Read(t, "<HTML><IMG ID=\"d\" WIDTH=3 HEIGHT=3 DATASIZE=\"" + n + "\"><IMG ID=\"d\" WIDTH=3 HEIGHT=3 DATASIZE=\"" + n +
              "\"></HTML><BINARY><DATA ID=\"d\">" + gif + "</DATA></BINARY>");
  int seen = 0;
  for (RichEntry* e = t->embeds; e; e = e->next) {
    if (e->kind != RICH_KIND_PICTURE) continue;
    EXPECT_EQ(PictureOf(e)->dataArrived, 1u);
    // The counter is compared before it is raised, so the first picture in the list must hold all
    // the bytes and the second none, though both are marked as arrived.
    EXPECT_EQ(PictureOf(e)->receivedLength, seen++ == 0 ? gif.size() : 0u);
  }
  EXPECT_EQ(seen, 2);
}

TEST_F(Pictures, AWholePartIsFedIn2048BytePieces) {
  // A 5,000-byte part (a small JPEG padded after its end) in one piece: the
  // progress shown last is that of 4,096 bytes, so the pieces were 2,048,
  // 2,048 and 904 (a single piece would show none, two of other sizes
  // another figure).
  std::string jpg = Make("f.jpg", "-size 20x20 xc:gray");
  // The resize below must lengthen the JPEG with padding; a larger file might be cut short instead
  // and would no longer decode.
  ASSERT_LT(jpg.size(), 4000u);
  jpg.resize(5000, '\0');
  RichView* v = MakeView(ES_MULTILINE, true, 64000);
  // With the batch depth at 1 the view counts as being inside a batch, whose end is what closes
  // the progress window. The window therefore outlasts the read and its text can be examined.
  v->batchDepth = 1;
  Read(v, "<HTML><IMG ID=\"f\" WIDTH=20 HEIGHT=20 DATASIZE=\"5000\"></HTML><BINARY><DATA ID=\"f\">" + jpg +
              "</DATA>");
  ASSERT_NE(RichProgressWindow(), nullptr);
  // 4,096 of 5,000 bytes is 81.92 percent, and the figure is cut down, not rounded.
  EXPECT_STREQ(RichProgressText(), "Image: 81%");
  RichPicture* p = FirstPicture(v);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->receivedLength, 5000u);
  // No end of batch comes in this test, so the progress window is closed by hand and does not
  // carry over into the next one.
  RichCloseProgress();
}

TEST_F(Pictures, DatabasePictureRecordsAreReadWithinTheirBlock) {
  // The header is 40 bytes, with the data's length in the four little-endian bytes from offset 22,
  // and the 7 bytes of "PICTURE" follow it.
  std::string block(40, '\0');
  block += "PICTURE";
  auto withLength = [&](uint32_t n) {
    std::string b = block;
    for (int i = 0; i < 4; i++) b[22 + i] = static_cast<char>(n >> (8 * i));
    return b;
  };
  struct Row {
    const char* what;
    std::string block;
    bool ok;
  };
  // A length of 7 ends exactly at the block's end and 8 is one byte past it. The huge length
  // guards against wrapping: 40 + 0xFFFFFFF0 comes to 24 in 32 bits, so a check that added the two
  // would find the record well within its block.
  const Row rows[] = {{"length of the record", withLength(7), true},
                      {"length past the record", withLength(8), false},
                      {"a huge length", withLength(0xFFFFFFF0u), false},
                      {"no length", withLength(0), false},
                      {"shorter than the header", block.substr(0, 30), false}};
  for (const Row& r : rows) {
    const uint8_t* data = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(RichDatabasePictureBytes(reinterpret_cast<const uint8_t*>(r.block.data()),
                                       static_cast<uint32_t>(r.block.size()), &data, &n),
              r.ok)
        << r.what;
  }
}

TEST_F(Pictures, PictureLoadsStopWhenAnotherFormComesToTheFrontAndEndWithTheirBatch) {
  // Both pictures declare 900 bytes, but just 100 of the first arrive and its part is never
  // closed, so both loads are still under way when the read returns.
  const std::string two = "<HTML><IMG ID=\"a\" WIDTH=2 HEIGHT=2 DATASIZE=\"900\"><IMG ID=\"b\" WIDTH=2 HEIGHT=2 "
                          "DATASIZE=\"900\"></HTML><BINARY><DATA ID=\"a\">" + std::string(100, 'w');
  uint32_t rc = 0;
  // Another form in front: every picture's load is stopped, the progress
  // window goes and the view takes no more; a view that may not be
  // cancelled goes on.
  for (const bool noCancel : {false, true}) {
    RichView* v = MakeView(ES_MULTILINE, true, 64000);
    v->batchDepth = 1;
    v->noCancel = noCancel ? 1 : 0;
    Read(v, two);
    ASSERT_NE(RichProgressWindow(), nullptr);
    // The record of calls is emptied after the read, so the stops counted below come from the
    // notification alone.
    Calls().clear();
    RichTool().currentView = v;
    ToolNotifyHandler(NOTIFY_TOP_FORM, &rc, 0, nullptr);
    std::vector<std::string> stopped;
    for (const BusCall& c : CallsOf(SVC_EMBEDDATA, RICH_EMBED_STOP)) stopped.push_back(c.text);
    EXPECT_EQ(stopped, noCancel ? std::vector<std::string>{} : std::vector<std::string>({"a", "b"}));
    EXPECT_EQ(RichProgressWindow() == nullptr, !noCancel);
    EXPECT_EQ(v->cancelled, noCancel ? 0u : 1u);
    // The view that may not be cancelled still has its progress window at this point; it must not
    // be taken for that of the next view.
    RichCloseProgress();
  }

  // A part the sender reports loaded marks the first picture waiting for it
  // (its id compared case-blind); the end of the batch marks every picture
  // loaded and closes the progress window.
  RichView* v = MakeView(ES_MULTILINE, true, 64000);
  RichTool().currentView = v;
  // Here the batch is opened by the message, not by setting the depth, so that the end message
  // further down has a batch to close.
  ToolMsgHandler(MSG_RICH_BEGIN_PARTS, &rc, 0, nullptr);
  Read(v, two);
  ASSERT_NE(RichProgressWindow(), nullptr);
  const QelWord id[] = {QelWordOf("A")};
  ToolMsgHandler(MSG_RICH_PART_LOADED, &rc, 1, id);
  std::vector<uint32_t> loaded;
  for (RichEntry* e = v->embeds; e; e = e->next)
    if (e->kind == RICH_KIND_PICTURE) loaded.push_back(PictureOf(e)->loaded);
  EXPECT_EQ(loaded, std::vector<uint32_t>({1, 0}));
  EXPECT_EQ(v->partOpen, 0u);
  const QelWord end[] = {0, 0};
  ToolMsgHandler(MSG_RICH_END_PARTS, &rc, 2, end);
  loaded.clear();
  for (RichEntry* e = v->embeds; e; e = e->next)
    if (e->kind == RICH_KIND_PICTURE) loaded.push_back(PictureOf(e)->loaded);
  EXPECT_EQ(loaded, std::vector<uint32_t>({1, 1}));
  EXPECT_EQ(RichProgressWindow(), nullptr);
  EXPECT_EQ(v->binaryOpen, 0u);
}

TEST_F(Pictures, AbortStopsTheLoads) {
  RichView* v = MakeView(ES_MULTILINE, true, 64000);
  v->batchDepth = 1;
  Read(v, "<HTML><IMG ID=\"slow\" WIDTH=2 HEIGHT=2 DATASIZE=\"9000\"></HTML><BINARY><DATA ID=\"slow\">" +
              std::string(100, 'w'));
  HWND progress = RichProgressWindow();
  ASSERT_NE(progress, nullptr);
  Calls().clear();
  // Command 100 is what the progress window takes as Abort. The one picture still loading is
  // stopped by its id, the window closes, and the abort stays on record after it has gone.
  SendMessage(progress, WM_COMMAND, 100, 0);
  const auto stops = CallsOf(SVC_EMBEDDATA, RICH_EMBED_STOP);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].text, "slow");
  EXPECT_EQ(RichProgressWindow(), nullptr);
  EXPECT_EQ(RichProgressAborted(), 1);
}

TEST_F(Pictures, TagAttributesAndTheirPictures) {
  struct Fit {
    int32_t w, h, fw, fh;
  };
  // Only the width is limited, to 320, and the height follows in proportion: 800 x 400 gives 400 *
  // 320 / 800 = 160. A tall picture may therefore stay taller than the limit, as 400 x 800 becomes
  // 320 x 640, and one of 300 is left alone.
  const Fit fits[] = {{800, 400, 320, 160}, {400, 800, 320, 640}, {800, 600, 320, 240}, {300, 200, 300, 200}};
  for (const Fit& f : fits) {
    int32_t w = f.w, h = f.h;
    ClampPictureSize(nullptr, &w, &h);
    EXPECT_EQ(w, f.fw) << f.w << "x" << f.h;
    EXPECT_EQ(h, f.fh) << f.w << "x" << f.h;
  }
  struct Row {
    const char* markup;
    const char* text;
    int pictures;
    int32_t border, width;
  };
  // A tag the view cannot use stays in the text as written, as with an image that has no ID. A
  // border of 0 still gives 2, and the absurd width of 99999 is not taken over but ends as 2.
  const Row rows[] = {
      {"<HTML><IMG ID=\"a\" DATASIZE=\"10\" BORDER=\"0\"></HTML>", "", 1, 2, 2},
      {"<HTML><IMG SRC=\"x\" DATASIZE=\"5\"></HTML>", "<IMG SRC=\"x\" DATASIZE=\"5\">", 0, 0, 0},
      {"<HTML><IMG ID=\"a\" WIDTH=\"99999\" DATASIZE=\"5\"></HTML>", "", 1, 2, 2},
      {"<HTML><EMBED ID=\"e\" OBJ=\"pic\" DATASIZE=\"5\"></HTML>", "", 1, 2, 8},
      {"<HTML><A NAME=\"x\">t</A></HTML>", "<A NAME=\"x\">t", 0, 0, 0},
  };
  for (const Row& r : rows) {
    RichView* v = MakeView(ES_MULTILINE, true, 64000);
    Read(v, r.markup);
    std::string text = TextOf(v);
    // The placeholder character of an embedded item and the line ends are left out, so the rest
    // can be compared with the expected text.
    std::string visible;
    for (char c : text)
      if (c != PG_EMBED_CHAR && c != '\r') visible += c;
    EXPECT_EQ(visible, r.text) << r.markup;
    RichPicture* p = FirstPicture(v);
    EXPECT_EQ(p != nullptr, r.pictures == 1) << r.markup;
    if (p) {
      EXPECT_EQ(p->border, r.border) << r.markup;
      EXPECT_EQ(p->width, r.width) << r.markup;
    }
  }
  // <A HREF=x>a<A HREF=y>b</A>: one link "a", and "b" plain.
  RichView* v = MakeView(ES_MULTILINE, true, 64000);
  Read(v, "<HTML><A HREF=x>a<A HREF=y>b</A></HTML>");
  ASSERT_EQ(TextOf(v), "ab");
  EXPECT_GT(StyleAt(v, 0).styles[RICH_WORD_LINK], 0);
  EXPECT_EQ(StyleAt(v, 1).styles[RICH_WORD_LINK], 0);

  // Fonts: SIZE, PTSIZE over SIZE, COLOR white as window text, </FONT> keeps the colour.
  struct FontRow {
    const char* markup;
    int32_t points;
    int16_t sizeClass;
    COLORREF color;
  };
  // A size class of 0 means the row does not check it. Points given by PTSIZE win: 14 with SIZE=2
  // beside it stays 14 and gets class 5, while SIZE=4 reaches the same 14 points with class 4.
  const FontRow fonts[] = {
      {"<HTML><FONT SIZE=4>t</FONT></HTML>", 14, 4, GetSysColor(COLOR_WINDOWTEXT)},
      {"<HTML><FONT PTSIZE=14 SIZE=2>t</FONT></HTML>", 14, 5, GetSysColor(COLOR_WINDOWTEXT)},
      {"<HTML><FONT COLOR=\"#ffffff\">t</FONT></HTML>", 10, 0, GetSysColor(COLOR_WINDOWTEXT)},
      {"<HTML><FONT COLOR=\"#ff0000\">r</FONT>t</HTML>", 10, 0, RGB(255, 0, 0)},
      {"<HTML><FONT COLOR=#FF0000>t</FONT></HTML>", 10, 0, RGB(255, 0, 0)},
      {"<HTML><FONT COLOR=\"red\">t</FONT></HTML>", 10, 0, GetSysColor(COLOR_WINDOWTEXT)},
      {"<HTML><FONT COLOR= \"#ff0000\">t</FONT></HTML>", 10, 0, RGB(255, 0, 0)},
      // A space before '=': the value is the '=' alone.
      {"<HTML><FONT COLOR =\"#ff0000\">t</FONT></HTML>", 10, 0, GetSysColor(COLOR_WINDOWTEXT)},
      {"<HTML><FONT SIZE=+2>t</FONT></HTML>", 18, 5, GetSysColor(COLOR_WINDOWTEXT)},
      {"<HTML><FONT SIZE=12>t</FONT></HTML>", 6, 1, GetSysColor(COLOR_WINDOWTEXT)},
  };
  for (const FontRow& f : fonts) {
    RichView* w = MakeView(ES_MULTILINE, true, 64000);
    Read(w, f.markup);
    // The last character is the one examined. In the row with two letters that is the "t" after
    // the closing tag, which shows that the colour carries on past it.
    const int32_t last = static_cast<int32_t>(TextOf(w).size()) - 1;
    const PgStyle s = StyleAt(w, last);
    // Point sizes are 16.16 fixed-point numbers. Adding 0x8000, a half, before the shift rounds to
    // the nearest point, so a value a hair below 14 reads as 14 and not 13.
    EXPECT_EQ((s.point + 0x8000) >> 16, f.points) << f.markup;
    if (f.sizeClass) {
      EXPECT_EQ(s.styles[RICH_WORD_SIZE], f.sizeClass) << f.markup;
    }
    EXPECT_EQ(pgColorToOS(&s.fgColor), f.color) << f.markup;
  }
  // A valueless item takes the next word as its value: the header is
  // marked, and BGCOLOR is no item of its own.
  for (const auto& [markup, band, pageSet] : {std::tuple{"<HTML><BODY QELMAILHEADER>From: a</HTML>", 1u, 0u},
                                              std::tuple{"<HTML><BODY QELMAILHEADER BGCOLOR=\"#ff0000\">From: a</HTML>", 1u, 0u},
                                              std::tuple{"<HTML><BODY BGCOLOR=\"#ff0000\">a</HTML>", 0u, 1u}}) {
    RichView* w = MakeView(ES_MULTILINE, true, 64000);
    Read(w, markup);
    EXPECT_EQ(w->quoteBands, band) << markup;
    EXPECT_EQ(w->pageColorSet, pageSet) << markup;
  }
}

// ---- Painting -----------------------------------------------------------------

// A 4 x 100 picture whose row y (from the top) is the colour (y, 0, 0).
std::vector<uint8_t> Ramp() {
  // Four pixels of three bytes make a row of 12, already a multiple of four, so no padding is
  // needed and the whole is 40 + 1,200 bytes.
  std::vector<uint8_t> dib(40 + 4 * 3 * 100 + 0, 0);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
  h->biSize = 40;
  h->biWidth = 4;
  h->biHeight = 100;
  h->biPlanes = 1;
  h->biBitCount = 24;
  for (int row = 0; row < 100; row++) {
    // The first row in memory is the lowest on screen, so it gets red 99 and the last gets 0.
    // Pixels are stored blue, green, red, hence the offset of 2 when the colour is written.
    const int y = 99 - row;  // bottom-up
    uint8_t* line = dib.data() + 40 + row * 12;
    for (int x = 0; x < 4; x++) line[x * 3 + 2] = static_cast<uint8_t>(y);
  }
  return dib;
}

TEST_F(Pictures, TheTiledBackgroundStartsAtTheScrollPhase) {
  RichView* v = MakeView(ES_MULTILINE, true, 64000);
  std::vector<uint8_t> ramp = Ramp();
  const auto* picture = reinterpret_cast<const PackedDib*>(ramp.data());
  HDC screen = GetDC(v->window);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP target = CreateCompatibleBitmap(screen, 400, 300);
  SelectObject(dc, target);
  // The red of a pixel names the picture row it came from. An offset of 349 gives phase 49, so
  // screen row 120 must show (49 + 120) % 100 = 69. The sign does not matter: 150 and -150 both
  // start at row 50.
  for (int32_t offset : {150, -150, 0, 349}) {
    RichTileBackground(v->window, dc, 0, offset, 0, 0, 400, 300, picture);
    const int32_t phase = std::abs(offset) % 100;
    for (int y : {0, 10, 120}) EXPECT_EQ(GetRValue(GetPixel(dc, 2, y)), (phase + y) % 100) << offset << " row " << y;
  }
  // The tile built for a window is kept with the view, and its height tells whether it was built
  // anew.
  const int32_t kept = v->tiledHeight;
  MoveWindow(v->window, 0, 0, 400, 900, TRUE);
  RichTileBackground(v->window, dc, 0, 0, 0, 0, 400, 900, picture);
  EXPECT_GT(v->tiledHeight, kept) << "a larger window makes a larger tile";
  const int32_t large = v->tiledHeight;
  MoveWindow(v->window, 0, 0, 400, 200, TRUE);
  RichTileBackground(v->window, dc, 0, 0, 0, 0, 400, 200, picture);
  EXPECT_EQ(v->tiledHeight, large) << "a smaller one keeps it";
  // The context goes first, since a bitmap cannot be deleted while it is still selected into one.
  DeleteDC(dc);
  DeleteObject(target);
  ReleaseDC(v->window, screen);
}

// A paint lays the background picture from the window's top left corner,
// wherever the text is scrolled.
TEST_F(Pictures, APaintTilesTheBackgroundFromTheWindowCorner) {
  RichView* v = MakeView(ES_MULTILINE | WS_VSCROLL, true, 64000);
  std::string lines = "<HTML>";
  for (int i = 0; i < 80; i++) lines += "a\r";
  Read(v, lines + "</HTML>");
  std::vector<uint8_t> ramp = Ramp();
  // The record is to own its DIB, so the picture is copied into memory from the same allocator
  // family and not left pointing into the vector. The record is zeroed before the few fields a
  // finished picture needs are set.
  auto* dib = static_cast<PackedDib*>(Mem_StdAlloc2(ramp.size(), 0));
  memcpy(dib, ramp.data(), ramp.size());
  auto* p = static_cast<RichPicture*>(Mem_StdAlloc2(sizeof(RichPicture), 0));
  memset(p, 0, sizeof *p);
  p->picture = dib;
  p->ownsPicture = 1;
  p->loaded = 1;
  ASSERT_TRUE(RichAddEntry(v, RICH_KIND_BACKGROUND, p));
  const PgRef ref = RichEngineOf(v->window);
  pgSetScrollValues(ref, 0, 37, 0, PG_DRAW_LATER);
  // The position is read back because a scroll the text is too short for would not reach 37, and
  // the test would then prove nothing.
  int32_t h = 0, sv = 0, mh = 0, mv = 0;
  pgGetScrollValues(ref, &h, &sv, &mh, &mv);
  ASSERT_EQ(sv, 37) << "the text scrolls";
  InvalidateRect(v->window, nullptr, FALSE);
  UpdateWindow(v->window);
  HDC dc = GetDC(v->window);
  // Column 300 lies well to the right of the one-letter lines, so the pixel is background. If the
  // scroll position shifted the tiles, row 10 would show 47 instead of 10.
  for (int y : {10, 150}) EXPECT_EQ(GetRValue(GetPixel(dc, 300, y)), y % 100) << "row " << y;
  ReleaseDC(v->window, dc);
}

TEST_F(Pictures, QuoteBandsLieBehindMailHeaders) {
  RichView* v = MakeView(ES_MULTILINE, true, 64000);
  Read(v, "<HTML><BODY QELMAILHEADER>From: a\rTo: b</HTML><HTML>\rbody text\rmore</HTML>");
  ASSERT_EQ(v->quoteBands, 1u);
  HDC screen = GetDC(v->window);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP target = CreateCompatibleBitmap(screen, 400, 300);
  SelectObject(dc, target);
  RECT all{0, 0, 400, 300};
  // A white ground makes every pixel the band painting leaves alone recognisable, which the check
  // below the band relies on.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  RichPaintQuoteBands(v, v->window, dc, 0, 0);
  // The rectangle starts out empty, so the assertion after the loop also fails when the view has
  // no header band at all.
  PgRect band{};
  for (RichEntry* e = v->embeds; e; e = e->next)
    if (HeaderBandRecord* b = BandOf(e)) band = b->rect;
  ASSERT_GT(band.bottom, band.top);
  EXPECT_EQ(GetPixel(dc, 20, (band.top + band.bottom) / 2), RGB(240, 240, 240)) << "inside the band";
  EXPECT_EQ(GetPixel(dc, 0, band.top), RGB(0, 0, 0)) << "its frame";
  EXPECT_EQ(GetPixel(dc, 20, band.bottom + 5), RGB(255, 255, 255)) << "below it";
  DeleteDC(dc);
  DeleteObject(target);
  ReleaseDC(v->window, screen);
}

TEST_F(Pictures, AStaticViewShowsTheFormBehindItsText) {
  RichView* v = MakeView(ES_MULTILINE, true, 64000);
  v->staticView = 1;
  Read(v, "<HTML>label</HTML>");
  Calls().clear();
  InvalidateRect(v->window, nullptr, FALSE);
  UpdateWindow(v->window);
  const auto painted = CallsOf(SVC_DISPLAY, MSG_DISPLAY_PAINT_TO_DC);
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0].args[1], v->object);
  // The stand-in form paints itself green; the text lies on it.
  HDC dc = GetDC(v->window);
  // The point is near the lower right corner, far from the short label at the top, so the form's
  // colour must show there unless the view has painted over it.
  EXPECT_EQ(GetPixel(dc, 390, 290), RGB(0, 128, 0));
  ReleaseDC(v->window, dc);
}

}  // namespace
}  // namespace edittest
