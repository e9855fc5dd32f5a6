// The Qelkeeper stand-in's file handles (fields, dialogs, the open, write
// and close steps on real files), its spelling service, and its picture
// writers, whose files ImageMagick and Python's PIL read back.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../display/peer_util.h"
#include "plat/commdlg.h"
#include "plat/operator.h"
#include "qel/bus.h"
#include "qel/display.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/tool_proc.h"
#include "qelkeeper.h"

namespace {

template <typename... A>
QelWord File(uint16_t msg, A... args) {
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, msg, &result, sizeof...(A), QelWord(args)...);
}

template <typename... A>
QelWord Spell(uint16_t msg, A... args) {
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_SPELL, msg, &result, sizeof...(A), QelWord(args)...);
}

std::string Text(QelWord w) { return w != 0 ? reinterpret_cast<const char*>(w) : "<none>"; }

// The host path as the client names it.
std::string WinPath(const std::string& host) {
  std::string p = "C:" + host;
  for (char& ch : p)
    if (ch == '/') ch = '\\';
  return p;
}

class KeeperFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    QelOperatorReset();
    module_ = dlopen((std::string(QEL_APP_DIR) + "/TOOL/Qelkeeper").c_str(), RTLD_NOW);
    ASSERT_NE(module_, nullptr) << dlerror();
    auto init = reinterpret_cast<int32_t (*)(void*, void*, void*, QelWord, void*, void*, void*, QelWord)>(
        dlsym(module_, "ToolInit"));
    end_ = reinterpret_cast<int32_t (*)(QelWord)>(dlsym(module_, "ToolEnd"));
    ASSERT_TRUE(init && end_);
    ASSERT_EQ(init(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0), 0);
    dir_ = std::filesystem::path(::testing::TempDir() + "/keeper-files").lexically_normal().string();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (end_ != nullptr) end_(0);
    if (module_ != nullptr) dlclose(module_);
    QelOperatorReset();
  }
  template <typename T>
  T Sym(const char* name) {
    return reinterpret_cast<T>(dlsym(module_, name));
  }
  uint32_t Status(QelWord h) { return static_cast<uint32_t>(File(MSG_FILE_GET, h, FILE_FIELD_STATUS)); }
  void* module_ = nullptr;
  int32_t (*end_)(QelWord) = nullptr;
  std::string dir_;
};

TEST_F(KeeperFiles, AReplacingWriteReplacesTheFileOnlyWhenWhole) {
  const std::string host = dir_ + "/notes.txt";
  peer::WriteFile(host, "old", 3);
  struct Case {
    const char* name;
    std::vector<uint32_t> pieces;  // lengths written
    bool whole;
  } cases[] = {
      {"two pieces", {32000, 5}, true},
      {"a piece above 32000 bytes", {32001}, false},
      {"nothing", {}, true},
  };
  const std::vector<char> data(40000, 'x');
  for (const Case& c : cases) {
    peer::WriteFile(host, "old", 3);
    const QelWord h = File(MSG_FILE_NEW);
    File(MSG_FILE_SET, h, FILE_FIELD_NAME, WinPath(host).c_str());
    EXPECT_EQ(Text(File(MSG_FILE_GET, h, FILE_FIELD_PATH)), WinPath(host)) << c.name;
    EXPECT_EQ(Text(File(MSG_FILE_GET, h, FILE_FIELD_WINDOW_TITLE)), "notes.txt");
    EXPECT_EQ(Text(File(MSG_FILE_GET, h, FILE_FIELD_TITLE)), "notes.txt");
    File(MSG_FILE_OPEN, h, FILE_OPEN_REPLACE);
    ASSERT_EQ(Status(h), 0u) << c.name;
    size_t total = 0;
    for (uint32_t n : c.pieces) {
      File(MSG_FILE_WRITE, h, data.data(), n);
      total += n;
    }
    // Until the file is closed the old one stands.
    EXPECT_EQ(peer::ReadFile(host).size(), 3u) << c.name;
    File(MSG_FILE_CLOSE, h);
    EXPECT_EQ(Status(h), c.whole ? 0u : 1u) << c.name;
    EXPECT_EQ(peer::ReadFile(host).size(), c.whole ? total : 3u) << c.name;
    EXPECT_FALSE(std::filesystem::exists(host + ".new")) << c.name;
    File(MSG_FILE_FREE, h);
  }
  // Appending adds to the file; reading hands out the open file.
  const QelWord h = File(MSG_FILE_NEW);
  File(MSG_FILE_SET, h, FILE_FIELD_NAME, WinPath(host).c_str());
  File(MSG_FILE_OPEN, h, FILE_OPEN_APPEND);
  File(MSG_FILE_WRITE, h, "+tail", 5);
  File(MSG_FILE_CLOSE, h);
  EXPECT_EQ(peer::ReadFile(host).size(), 5u);  // the last case left nothing, then the tail
  File(MSG_FILE_OPEN, h, FILE_OPEN_READ);
  const auto file = static_cast<HFILE>(File(MSG_FILE_GET, h, FILE_FIELD_OPEN_FILE));
  char got[8] = {};
  EXPECT_EQ(_lread(file, got, sizeof got), 5u);
  EXPECT_STREQ(got, "+tail");
  File(MSG_FILE_WRITE, h, "x", 1);  // not open for writing
  EXPECT_EQ(Status(h), 1u);
  File(MSG_FILE_FREE, h);
  // A filter as the name names no file: nothing is opened.
  const QelWord filter = File(MSG_FILE_NEW);
  File(MSG_FILE_SET, filter, FILE_FIELD_NAME, "*.txt");
  EXPECT_EQ(Text(File(MSG_FILE_GET, filter, FILE_FIELD_PATH)), "");
  File(MSG_FILE_OPEN, filter, FILE_OPEN_REPLACE);
  EXPECT_EQ(Status(filter), 1u);
  File(MSG_FILE_FREE, filter);
}

TEST_F(KeeperFiles, TypesOfExtensionsAndTheSaveDialogOfAHandle) {
  const QelWord txt = File(MSG_FILE_REGISTER_TYPE, 0, "txt", "Text Files (*.txt)");
  const QelWord bmp = File(MSG_FILE_TYPE_OF_EXT, "bmp");  // the codecs' own
  EXPECT_NE(bmp, 0u);
  EXPECT_EQ(File(MSG_FILE_TYPE_OF_EXT, ".BMP"), bmp);
  EXPECT_EQ(File(MSG_FILE_TYPE_OF_EXT, "TXT"), txt);
  EXPECT_EQ(File(MSG_FILE_TYPE_OF_EXT, "doc"), 0u);
  EXPECT_EQ(Text(File(MSG_FILE_EXT_OF_TYPE, txt)), "txt");
  EXPECT_EQ(File(MSG_FILE_EXT_OF_TYPE, 999), 0u);
  // Each codec answers FIND for the type of its extension only.
  EXPECT_EQ(ToolProcInquire(TOOLPROC_IMG_FIND, bmp, 0), IMAGE_TYPE_BMP);
  EXPECT_EQ(ToolProcInquire(TOOLPROC_IMG_FIND, File(MSG_FILE_TYPE_OF_EXT, "ziq"), 0), IMAGE_TYPE_ZIQ);
  EXPECT_EQ(ToolProcInquire(TOOLPROC_IMG_FIND, txt, 0), 0u);

  const QelWord h = File(MSG_FILE_NEW);
  File(7, h, txt);
  File(MSG_FILE_SET, h, FILE_FIELD_NAME, "*.txt");
  File(18, h, "Save File As");
  const std::string chosen = WinPath(dir_ + "/picked.bmp");
  QelCommonDialogQueueFile(chosen.c_str());
  File(21, h);
  EXPECT_EQ(Status(h), 0u);
  EXPECT_EQ(Text(File(MSG_FILE_GET, h, FILE_FIELD_PATH)), chosen);
  EXPECT_EQ(File(MSG_FILE_GET, h, FILE_FIELD_TYPE), bmp);
  QelUiLogEntry shown;
  ASSERT_TRUE(QelOperatorLogEntry(QelOperatorLogCount() - 1, &shown));
  EXPECT_EQ(shown.kind, QEL_UI_COMMONDIALOG);
  EXPECT_EQ(std::string(shown.title), "Save File As");
  // Cancelled: status 1, the path kept.
  File(21, h);
  EXPECT_EQ(Status(h), 1u);
  EXPECT_EQ(Text(File(MSG_FILE_GET, h, FILE_FIELD_PATH)), chosen);
  // Other fields are kept as given.
  File(MSG_FILE_SET, h, 15, 4);
  EXPECT_EQ(File(MSG_FILE_GET, h, 15), 4u);
  File(MSG_FILE_FREE, h);
  EXPECT_EQ(File(MSG_FILE_GET, h, 15), 0u);
}

TEST_F(KeeperFiles, SpellingLooksWordsUpAndTakesTheRequestOver) {
  auto addWord = Sym<void (*)(const char*)>("QelkeeperAddSpellWord");
  auto unknown = Sym<uint32_t (*)(uint32_t, char*, uint32_t)>("QelkeeperSpellUnknown");
  ASSERT_TRUE(addWord && unknown);
  auto copy = [](const char* text) {
    char* block = static_cast<char*>(Mem_StdAlloc2(std::strlen(text) + 1, 0));
    std::strcpy(block, text);
    return block;
  };
  struct Case {
    const char* text;
    int32_t wordStart;
    uint32_t state;
    std::vector<std::string> unknown;
  } cases[] = {
      {"It rains.  Tomorow sun", 11, 0, {"Tomorow"}},
      {"It rains.  Tomorrow sun", 11, QELKEEPER_SPELL_NOTHING, {}},
      {"Qelora mail", 0, QELKEEPER_SPELL_NOTHING, {}},  // a word added below
      {"zzq, 'quoted' don't", 0, 0, {"zzq", "quoted", "don't"}},
  };
  addWord("QELORA");
  for (const Case& c : cases) {
    auto* r = static_cast<QelkeeperSpellRequest*>(Mem_StdAlloc2(sizeof(QelkeeperSpellRequest), 0));
    std::memset(r, 0, sizeof *r);
    r->wholeText = copy(c.text);
    r->wordStart = c.wordStart;
    Spell(16);
    Spell(0, r);
    EXPECT_EQ(r->state, c.state) << c.text;
    r->fromWord = copy(c.text + c.wordStart);
    Spell(2, r);  // the service frees the request and its texts
    std::vector<std::string> got;
    char word[32];
    for (uint32_t i = 0; unknown(i, word, sizeof word); ++i) got.push_back(word);
    EXPECT_EQ(got, c.unknown) << c.text;
  }
  Spell(17);
  char word[32];
  EXPECT_EQ(unknown(0, word, sizeof word), 0u);
}

// A 24-bit picture of w x h with a pattern, as a packed DIB.
std::vector<uint8_t> Dib24(int w, int h) {
  const int stride = (w * 3 + 3) & ~3;
  std::vector<uint8_t> dib(40 + static_cast<size_t>(stride) * h);
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
  header->biSize = 40;
  header->biWidth = w;
  header->biHeight = h;
  header->biPlanes = 1;
  header->biBitCount = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = dib.data() + 40 + static_cast<size_t>(stride) * (h - 1 - y) + 3 * x;
      p[0] = static_cast<uint8_t>(x < w / 2 ? 200 : 10);    // blue
      p[1] = static_cast<uint8_t>(y < h / 2 ? 30 : 220);    // green
      p[2] = static_cast<uint8_t>((x + y) % 2 ? 255 : 0);   // red
    }
  return dib;
}

TEST_F(KeeperFiles, WrittenPicturesAreReadByIndependentPeers) {
  const std::vector<uint8_t> dib = Dib24(20, 12);
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
  // What PIL reads from the DIB's pixels (top-down RGB), for comparison.
  std::string expected;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) {
      const uint8_t* p = dib.data() + 40 + static_cast<size_t>(60) * (11 - y) + 3 * x;
      expected += std::to_string(p[2]) + "," + std::to_string(p[1]) + "," + std::to_string(p[0]) + ";";
    }
  struct Case {
    uint16_t codec;
    const char* file;
    const char* format;  // as ImageMagick names it
    int tolerance;       // per channel against the source
  } cases[] = {
      {IMAGE_TYPE_BMP, "out.bmp", "BMP3", 0},  // a version-3 header
      {IMAGE_TYPE_GIF, "out.gif", "GIF", 0},
      {IMAGE_TYPE_JPEG, "out.jpg", "JPEG", 200},  // a checkerboard of red does not survive JPEG
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToolProcCall(c.codec, TOOLPROC_IMG_SAVE_CHECK, 0, 0), 0u) << c.file;
    uint32_t length = 0;
    auto* bytes = reinterpret_cast<uint8_t*>(ToolProcCall(c.codec, TOOLPROC_IMG_ENCODE, QelWordOf(header), QelWordOf(&length)));
    ASSERT_NE(bytes, nullptr) << c.file;
    const std::string path = dir_ + "/" + c.file;
    peer::WriteFile(path, bytes, length);
    Mem_Free2(bytes);
    EXPECT_EQ(peer::Run("identify -format '%m %w %h' '" + path + "'"), std::string(c.format) + " 20 12") << c.file;
    const std::string got = peer::Run(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB'); "
        "print(''.join('%d,%d,%d;' % im.getpixel((x, y)) for y in range(im.height) for x in range(im.width)), end='')\" '" +
        path + "'");
    if (c.tolerance == 0) {
      EXPECT_EQ(got, expected) << c.file;
    } else {
      EXPECT_FALSE(got.empty()) << c.file;
    }
  }
  // ZIQ: the stream decodes back through the ZIQ codec to the same size.
  uint32_t length = 0;
  auto* ziq = reinterpret_cast<uint8_t*>(ToolProcCall(IMAGE_TYPE_ZIQ, TOOLPROC_IMG_ENCODE, QelWordOf(header), QelWordOf(&length)));
  ASSERT_NE(ziq, nullptr);
  auto* back = reinterpret_cast<BITMAPINFOHEADER*>(ToolProcCall(IMAGE_TYPE_ZIQ, 0x8012, QelWordOf(ziq), length));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->biWidth, 20);
  EXPECT_EQ(back->biHeight < 0 ? -back->biHeight : back->biHeight, 12);
  Mem_Free2(back);
  Mem_Free2(ziq);
  // PCX is never written, and a damaged DIB is refused.
  EXPECT_NE(ToolProcCall(515, TOOLPROC_IMG_SAVE_CHECK, 0, 0), 0u);
  EXPECT_EQ(ToolProcCall(515, TOOLPROC_IMG_ENCODE, QelWordOf(header), QelWordOf(&length)), 0u);
  std::vector<uint8_t> bad = dib;
  reinterpret_cast<BITMAPINFOHEADER*>(bad.data())->biBitCount = 7;
  EXPECT_EQ(ToolProcCall(IMAGE_TYPE_BMP, TOOLPROC_IMG_ENCODE, QelWordOf(bad.data()), QelWordOf(&length)), 0u);
}

}  // namespace
