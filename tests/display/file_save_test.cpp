// Saving and opening window contents through the real Qelkeeper's file
// service and codecs: Save As part by part through scripted dialogs (files
// read back by ImageMagick and compared byte for byte), the ".BMP"
// proposal and the refused format, a ZIQ picture saved as JPEG and as
// itself, opening files as pictures, as text and on the desktop, and
// picture bytes arriving in pieces.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "client_path.h"
#include "file_internal.h"
#include "forms_env.h"
#include "menu_internal.h"
#include "peer_util.h"
#include "plat/commdlg.h"
#include "plat/operator.h"
#include "qel/database.h"
#include "qel/gid_names.h"
#include "qel/mem.h"
#include "qel/settings.h"
#include "qel/tool_proc.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelkeeper.h"
#include "qelpict.h"
#include "qelviewutil.h"

namespace forms {
namespace {

using ToolInitFn = int32_t (*)(HWND, HWND, HWND, QelWord, HINSTANCE, GlobalEnv*, ToolRecord*, QelWord);
using ToolEndFn = int32_t (*)(QelWord);

template <typename... A>
QelWord File(uint16_t msg, A... args) {
  return display::FileService(msg, QelWord(args)...);
}

class FileSave : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    keeper_ = dlopen(KEEPER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(keeper_, nullptr) << dlerror();
    auto init = reinterpret_cast<ToolInitFn>(dlsym(keeper_, "ToolInit"));
    ASSERT_EQ(init(nullptr, nullptr, nullptr, 0, nullptr, GetGlobalEnv(), nullptr, 0), 0);
    dir_ = std::filesystem::path(::testing::TempDir() + "/file-save").lexically_normal().string();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    F().openForm = [this](uint32_t gid) { opened_.push_back(gid); OpenStoredForm(gid); };
    QelWriteProfileInt("QELMAIN", "EnableExtendedFeatures", 0);
    QelShellExecuteLogClear();
  }
  void TearDown() override {
    if (keeper_ != nullptr) {
      if (auto end = reinterpret_cast<ToolEndFn>(dlsym(keeper_, "ToolEnd"))) end(0);
      dlclose(keeper_);
    }
    FormsTest::TearDown();
  }
  // The two forms the file events open, as their stored forms hold them.
  void OpenStoredForm(uint32_t gid) {
    FormObject* form = Form(gid);
    F().longs[{QelWordOf(form), display::kVarTakesFileName}] = 1;
    if (gid == display::kGidTextWindow) Child(form, FORM_KIND_EDIT, 1);
    if (gid == display::kGidPictureWindow) {
      Image(form, 1);
      Child(form, FORM_KIND_PLAIN_BUTTON, 17);
    }
    display::UpdateObject(form);
  }
  FormObject* Image(FormObject* form, uint32_t rid) {
    FormObject* o = Child(form, FORM_KIND_ITEM, rid);
    o->type = FORM_TYPE_IMAGE19;
    auto* s = static_cast<uint8_t*>(QelformCreateAttr(o, FORM_ATTR_IMAGE_STATE, DISPLAY_IMAGE_STATE_SIZE));
    QelviewutilInitImage(s);
    return o;
  }
  // A picture object below form showing the file, loaded as the host does.
  FormObject* Picture(FormObject* form, uint32_t rid, const std::string& host, uint16_t format, uint16_t msg = MSG_DISPLAY_LOAD_IMAGE_FILE) {
    FormObject* o = Image(form, rid);
    const std::string path = ClientPath(host);
    EXPECT_EQ(Service(msg, {DISPLAY_ADDR_OBJECT, QelWordOf(o), 0, format, QelWordOf(path.c_str())}), 1u) << host;
    return o;
  }
  // A window of the image class of 16 x 10 showing the object.
  HWND ImageWindow(FormObject* o) {
    WNDCLASS wc{};
    wc.lpfnWndProc = display::ImageClassProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = "FileSaveImage";
    RegisterClass(&wc);
    HWND hwnd = CreateWindowEx(0, "FileSaveImage", "", WS_CHILD | WS_VISIBLE, 0, 0, 16, 10, env_.frame(), nullptr,
                               GetModuleHandle(nullptr), nullptr);
    QelformSetWindowLong(hwnd, 0, QelWordOf(o));
    o->hwnd = hwnd;
    return hwnd;
  }
  // Atoms of a new stream to the object rid of the form gid.
  void AtomsTo(uint32_t gid, uint32_t rid, const std::string& atoms) {
    Run("packet 2 " + std::to_string(++sid_) + "\nuni START_STREAM u8:1\nman SET_CONTEXT_GID u32:" +
        std::to_string(gid) + "\nman SET_CONTEXT_RID u32:" + std::to_string(rid) + "\n" + atoms + "uni END_STREAM\n");
  }
  std::string Make(const std::string& name, const std::string& how) {
    const std::string path = dir_ + "/" + name;
    // BMP files with the plain version-3 header.
    const std::string prefix = name.size() > 4 && name.substr(name.size() - 4) == ".bmp" ? "BMP3:" : "";
    peer::Run("convert -size 16x10 " + how + " '" + prefix + path + "'");
    return path;
  }
  std::string Identify(const std::string& path) { return peer::Run("identify -format '%m %w %h' '" + path + "' 2>&1"); }
  // File event (handle) as the file service sends it; the result word.
  uint32_t Event(uint16_t event, std::vector<QelWord> args, QelWord* answer = nullptr) {
    uint32_t result = 99;
    const QelWord a = display::FileEventHandler(event, &result, static_cast<uint32_t>(args.size()), args.data());
    if (answer != nullptr) *answer = a;
    return result;
  }
  void Pick(const std::string& host) { QelCommonDialogQueueFile(host.empty() ? nullptr : ClientPath(host).c_str()); }
  void Cancel() {
    QelCommonDialogAnswer a{};
    a.cancel = 1;
    QelCommonDialogQueue(&a);
  }
  void* keeper_ = nullptr;
  std::string dir_;
  std::vector<uint32_t> opened_;
  uint32_t sid_ = 0x40;
};

TEST_F(FileSave, SaveAsWritesTheTextAndEachPictureThroughItsOwnDialog) {
  const std::string bmp = Make("red.bmp", "gradient:red-blue -type TrueColor");
  const std::string gif = Make("green.gif", "gradient:green-white");
  FormObject* form = Form(0x7100);
  F().longs[{QelWordOf(form), display::kVarTakesFileName}] = 1;
  FormObject* text = Child(form, FORM_KIND_EDIT, 1);
  Picture(form, 2, bmp, IMAGE_TYPE_BMP);
  Picture(form, 3, gif, IMAGE_TYPE_GIF);
  ASSERT_EQ(display::UpdateObject(form), 1u);
  SetWindowText(text->hwnd, "Dear member, the pictures.");
  ASSERT_EQ(QelformGetActive(), form);
  Pick(dir_ + "/letter.txt");
  Pick(dir_ + "/first.jpg");   // encoded anew as JPEG
  Pick(dir_ + "/second.gif");  // its own type: the file as it is
  const QelWord h = File(MSG_FILE_NEW);
  EXPECT_EQ(Event(4, {h}), 1u);
  EXPECT_TRUE(Boxes().empty());
  const std::vector<uint8_t> letter = peer::ReadFile(dir_ + "/letter.txt");
  EXPECT_EQ(std::string(letter.begin(), letter.end()), "Dear member, the pictures.");
  EXPECT_EQ(Identify(dir_ + "/first.jpg"), "JPEG 16 10");
  EXPECT_EQ(peer::ReadFile(dir_ + "/second.gif"), peer::ReadFile(gif));
  // The form takes the name of the last file written.
  EXPECT_STREQ(QelformGetAttrString(form, FORM_ATTR_FILE_NAME), ClientPath(dir_ + "/second.gif").c_str());
  // A skipped part writes nothing; the parts after it are still asked.
  Cancel();
  Pick(dir_ + "/again.bmp");
  Cancel();
  EXPECT_EQ(Event(4, {h}), 1u);
  EXPECT_EQ(Identify(dir_ + "/again.bmp"), "BMP3 16 10");
  // Save with the form's name: the text part goes to that file at once.
  SetWindowText(text->hwnd, "changed");
  EXPECT_EQ(Event(5, {h}), 1u);
  const std::vector<uint8_t> saved = peer::ReadFile(dir_ + "/again.bmp");
  EXPECT_EQ(std::string(saved.begin(), saved.end()), "changed");
  File(MSG_FILE_FREE, h);
}

TEST_F(FileSave, APictureInATypeNoCodecWritesIsProposedAsBmpAndRefusedUntilAnotherIsChosen) {
  // BMP bytes in a file named as a PCX picture.
  const std::string pcx = dir_ + "/photo.pcx";
  std::filesystem::copy_file(Make("photo.bmp", "xc:orange"), pcx);
  FormObject* form = Form(0x7101);
  Picture(form, 2, pcx, IMAGE_TYPE_BMP);
  ASSERT_EQ(display::UpdateObject(form), 1u);
  const QelWord h = File(MSG_FILE_NEW);
  Pick(dir_ + "/copy.pcx");
  Pick(dir_ + "/copy.bmp");
  Event(4, {h});
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(File(MSG_FILE_GET, h, FILE_FIELD_NAME))), ClientPath(dir_ + "/photo.BMP"));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"You cannot save this image in the selected format.  Please select another "
                                              "format (JPG, GIF, ZIQ, or BMP)."});
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/copy.pcx"));
  EXPECT_EQ(Identify(dir_ + "/copy.bmp"), "BMP3 16 10");
  File(MSG_FILE_FREE, h);
}

TEST_F(FileSave, AZiqPictureIsSavedAsJpegEncodedAndAsZiqUnchanged) {
  // A ZIQ file made by the keeper's own writer from ImageMagick's picture.
  const std::vector<uint8_t> dib = peer::DibOfBmp(Make("sky.bmp", "gradient:blue-white -type TrueColor"));
  ASSERT_FALSE(dib.empty());
  uint32_t length = 0;
  auto* ziq = reinterpret_cast<uint8_t*>(
      ToolProcCall(IMAGE_TYPE_ZIQ, TOOLPROC_IMG_ENCODE, QelWordOf(dib.data()), QelWordOf(&length)));
  ASSERT_NE(ziq, nullptr);
  const std::string source = dir_ + "/sky.ziq";
  peer::WriteFile(source, ziq, length);
  Mem_Free2(ziq);
  FormObject* form = Form(0x7102);
  FormObject* picture = Picture(form, 2, source, IMAGE_TYPE_JPEG, MSG_DISPLAY_LOAD_ZIQ_FILE);
  ASSERT_EQ(display::UpdateObject(form), 1u);
  const auto* state = static_cast<const uint8_t*>(QelformGetAttr(picture, FORM_ATTR_IMAGE_STATE, nullptr));
  EXPECT_EQ(FormBlockGet16(state, DISPLAY_IMAGE_FORMAT), IMAGE_TYPE_ZIQ);
  EXPECT_EQ(FormBlockGet16(state, DISPLAY_IMAGE_FORMAT2), IMAGE_TYPE_ZIQ);
  const QelWord h = File(MSG_FILE_NEW);
  Pick(dir_ + "/sky.jpg");
  Event(4, {h});
  EXPECT_EQ(Identify(dir_ + "/sky.jpg"), "JPEG 96 64");  // the player's picture of 96 x 64
  // Loaded afresh and saved as ZIQ, its file is copied unchanged.
  FormObject* again = Form(0x7105);
  Picture(again, 2, source, IMAGE_TYPE_JPEG, MSG_DISPLAY_LOAD_ZIQ_FILE);
  ASSERT_EQ(display::UpdateObject(again), 1u);
  Pick(dir_ + "/copy.ziq");
  Event(4, {h});
  EXPECT_EQ(peer::ReadFile(dir_ + "/copy.ziq"), peer::ReadFile(source));
  File(MSG_FILE_FREE, h);
}

TEST_F(FileSave, FilesOpenAsPicturesAsTextOrOnTheDesktop) {
  const std::string picture = Make("open.gif", "xc:purple");
  auto text = [&](const std::string& name, size_t size) {
    const std::string path = dir_ + "/" + name;
    peer::WriteFile(path, std::string(size, 'a').data(), size);
    return path;
  };
  struct Case {
    std::string path;
    int answer;          // to the "open as text" question, 0 none asked
    bool extended;       // "EnableExtendedFeatures"
    uint32_t opens;      // the form opened, 0 none
    uint32_t returns;    // OpenFileInWindow's answer
    std::vector<std::string> boxes;
    int launched;        // ShellExecute calls
  };
  const std::string ask = "The file may not be supported by QEL.  QEL will try to open it as a text file if you choose to continue.";
  const Case cases[] = {
      {picture, 0, false, display::kGidPictureWindow, IMAGE_TYPE_GIF, {}, 0},
      {text("limit.dat", 32000), IDYES, false, display::kGidTextWindow, 0, {ask}, 0},
      {text("over.dat", 32001), IDYES, false, 0, 0,
       {ask, "This file is too large to open using QEL. Please open this file using another application."}, 0},
      {text("refused.dat", 10), IDNO, false, 0, 0, {ask}, 0},
      {text("paper.pdf", 10), 0, true, 0, 0, {}, 1},
      // A program is never started; it may still be read as text.
      {text("tool.exe", 10), IDNO, true, 0, 0, {ask}, 0},
  };
  for (const Case& c : cases) {
    opened_.clear();
    QelOperatorLogClear();
    QelShellExecuteLogClear();
    QelWriteProfileInt("QELMAIN", "EnableExtendedFeatures", c.extended ? 1 : 0);
    if (c.answer != 0) QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, c.answer);
    EXPECT_EQ(display::OpenFileInWindow(0, ClientPath(c.path).c_str()), c.returns) << c.path;
    EXPECT_EQ(opened_, c.opens != 0 ? std::vector<uint32_t>{c.opens} : std::vector<uint32_t>{}) << c.path;
    EXPECT_EQ(Boxes(), c.boxes) << c.path;
    EXPECT_EQ(QelShellExecuteLogCount(), c.launched) << c.path;
  }
  // The text window holds the file whole; the picture window shows the
  // picture at 100 %, named after the file.
  FormObject* edit = nullptr;
  for (FormObject* o = QelformNextOfKind(nullptr, nullptr, FORM_KIND_EDIT); o != nullptr;
       o = QelformNextOfKind(nullptr, o, FORM_KIND_EDIT))
    if (o->hwnd != nullptr && GetWindowTextLength(o->hwnd) == 32000) edit = o;
  EXPECT_NE(edit, nullptr);
  // File event 7 opens a new text window only without its flag.
  opened_.clear();
  Event(7, {0, 1});
  EXPECT_TRUE(opened_.empty());
  Event(7, {0, 0});
  EXPECT_EQ(opened_, std::vector<uint32_t>{display::kGidTextWindow});
}

TEST_F(FileSave, SaveAsWithoutAFormOrAnyPartSavesNothing) {
  const QelWord h = File(MSG_FILE_NEW);
  EXPECT_EQ(Event(4, {h}), 1u);  // no front form
  EXPECT_EQ(File(MSG_FILE_GET, h, FILE_FIELD_STATUS), 13u);
  File(MSG_FILE_SET, h, FILE_FIELD_STATUS, 0);
  FormObject* form = Form(0x7103);
  Child(form, FORM_KIND_PLAIN_BUTTON, 1);
  ASSERT_EQ(display::UpdateObject(form), 1u);
  EXPECT_EQ(Event(4, {h}), 0u);  // a form with nothing to save
  EXPECT_EQ(File(MSG_FILE_GET, h, FILE_FIELD_STATUS), 13u);
  File(MSG_FILE_FREE, h);
}

TEST_F(FileSave, PictureBytesArrivingInPiecesArePaintedOnceWhole) {
  const std::vector<uint8_t> bytes = peer::ReadFile(Make("pieces.bmp", "gradient:yellow-black -type TrueColor"));
  ASSERT_GT(bytes.size(), 100u);
  FormObject* form = Form(0x7104);
  FormObject* o = Image(form, 2);
  auto* s = static_cast<uint8_t*>(QelformGetAttr(o, FORM_ATTR_IMAGE_STATE, nullptr));
  FormBlockSet16(s, DISPLAY_IMAGE_FORMAT, IMAGE_TYPE_BMP);
  // A window of the image class shows the object; its paint decodes the
  // whole picture.
  HWND hwnd = ImageWindow(o);
  auto paint = [&] {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 16, 10);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessage(hwnd, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
  };
  const size_t cut[] = {0, 7, 60, bytes.size()};
  for (int i = 0; i < 3; ++i) display::AppendImageData(o, bytes.data() + cut[i], static_cast<uint32_t>(cut[i + 1] - cut[i]));
  EXPECT_LT(static_cast<int16_t>(FormBlockGet16(s, DISPLAY_IMAGE_HANDLE)), 0);  // nothing shown before the end
  paint();
  EXPECT_LT(static_cast<int16_t>(FormBlockGet16(s, DISPLAY_IMAGE_HANDLE)), 0);  // not whole yet
  display::ShowDecodedImage(o);
  paint();
  const BITMAPINFOHEADER* info = IMG_bitmap_info(static_cast<int16_t>(FormBlockGet16(s, DISPLAY_IMAGE_HANDLE)));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->biWidth, 16);
  EXPECT_TRUE(Boxes().empty());
  // Damaged bytes replacing the picture: the codec's error, no picture.
  display::ReplaceImageData(o, "BMnot a picture", 15);
  display::ShowDecodedImage(o);
  paint();
  EXPECT_LT(static_cast<int16_t>(FormBlockGet16(s, DISPLAY_IMAGE_HANDLE)), 0);
  EXPECT_EQ(Boxes().size(), 1u);
  o->hwnd = nullptr;
  DestroyWindow(hwnd);
}

// A GIF the host sends in pieces by atoms, painted once whole: a picture
// whose object asks to keep its bytes (attribute 502 before the format
// atom) is saved unchanged as the bytes came, by Save As and by Save; one
// that does not, or that has changed since, is encoded anew by the codec.
TEST_F(FileSave, PictureBytesSentInPiecesAreSavedAsTheyCameWhileKeptAndUnchanged) {
  const std::string gif = Make("sent.gif", "gradient:orange-navy");
  const std::vector<uint8_t> bytes = peer::ReadFile(gif);
  ASSERT_GT(bytes.size(), 40u);
  FormObject* form = Form(0x7108);
  F().longs[{QelWordOf(form), display::kVarTakesFileName}] = 1;
  struct Case {
    uint32_t rid;
    bool keep;
    std::string saved;  // where Save As writes it
  };
  const Case cases[] = {{2, true, dir_ + "/kept.gif"}, {3, false, dir_ + "/encoded.gif"}};
  ASSERT_EQ(display::UpdateObject(form), 1u);
  std::vector<FormObject*> pictures;
  for (const Case& c : cases) {
    pictures.push_back(Image(form, c.rid));
    ImageWindow(pictures.back());
  }
  for (const Case& c : cases) {
    std::string script = std::string("mat IMAGE u8:1\n") + (c.keep ? "mat DFD_INDEX u32:5\n" : "") + "22 8 u16:517\n";
    // Pieces of 40 bytes, each one atom.
    for (size_t at = 0; at < bytes.size(); at += 40) {
      script += "man APPEND_DATA hex:";
      for (size_t i = at; i < std::min(at + 40, bytes.size()); ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        script += two;
      }
      script += "\n";
    }
    AtomsTo(0x7108, c.rid, script + "man SET_IMAGE_DATA\n");
  }
  for (FormObject* o : pictures) {
    const auto* state = static_cast<const uint8_t*>(QelformGetAttr(o, FORM_ATTR_IMAGE_STATE, nullptr));
    ASSERT_GE(static_cast<int16_t>(FormBlockGet16(state, DISPLAY_IMAGE_HANDLE)), 0) << "painted once whole";
  }
  ASSERT_EQ(QelformGetActive(), form);
  const QelWord h = File(MSG_FILE_NEW);
  for (const Case& c : cases) Pick(c.saved);
  EXPECT_EQ(Event(4, {h}), 1u);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(peer::ReadFile(cases[0].saved), bytes);
  EXPECT_NE(peer::ReadFile(cases[1].saved), bytes);
  EXPECT_EQ(Identify(cases[1].saved), "GIF 16 10");
  // Save writes the first picture to the form's file (the last one Save As
  // wrote): its kept bytes, until the host flips it.
  const std::string named = QelformGetAttrString(form, FORM_ATTR_FILE_NAME);
  EXPECT_EQ(named, ClientPath(cases[1].saved));
  EXPECT_EQ(Event(5, {h}), 1u);
  EXPECT_EQ(peer::ReadFile(cases[1].saved), bytes);
  AtomsTo(0x7108, 2, "22 2\n");
  EXPECT_EQ(Event(5, {h}), 1u);
  EXPECT_NE(peer::ReadFile(cases[1].saved), bytes);
  EXPECT_EQ(Identify(cases[1].saved), "GIF 16 10");
  File(MSG_FILE_FREE, h);
  for (FormObject* o : pictures) DestroyWindow(o->hwnd);
}

// A picture loaded from a file is saved in its own type as that file, byte
// for byte, only while it is still the file's picture: once the host has
// turned, flipped or brightened it, the codec writes what is shown (a copy
// would lose the change); loading the file again (atom 16) makes it the
// file's picture once more.
TEST_F(FileSave, APictureLoadedFromAFileIsCopiedUnchangedOnlyUntilItChanges) {
  // A corner block, so that every turn and flip shows.
  const std::string corner = " -fill navy -draw 'rectangle 0,0 4,2'";
  const std::string bmp = Make("turn.bmp", "gradient:red-yellow" + corner + " -type TrueColor");
  const std::string gif = Make("turn.gif", "gradient:green-white" + corner);
  // Size and pixels as ImageMagick reads them, after the operation.
  auto rgb = [](const std::string& file, const std::string& operation) {
    const std::string read = "convert '" + file + "' " + operation;
    return peer::Run(read + " -format '%w %h' info:-") + peer::Run(read + " -depth 8 rgb:-");
  };
  struct Case {
    const char* name;
    const std::string& source;
    uint16_t format;
    const char* atoms;
    const char* peer;  // ImageMagick's operation giving the saved pixels; 0: only differs from the source
    bool copied;
  };
  const Case cases[] = {
      {"bmp as loaded", bmp, IMAGE_TYPE_BMP, "", "", true},
      {"gif as loaded", gif, IMAGE_TYPE_GIF, "", "", true},
      {"bmp turned", bmp, IMAGE_TYPE_BMP, "22 1 u16:90\n", "-rotate 270", false},
      {"gif turned", gif, IMAGE_TYPE_GIF, "22 1 u16:90\n", "-rotate 270", false},
      {"gif flipped", gif, IMAGE_TYPE_GIF, "22 2\n", "-flop", false},
      {"gif brightened", gif, IMAGE_TYPE_GIF, "22 6 u16:40\n", nullptr, false},
      {"gif flipped, then loaded again", gif, IMAGE_TYPE_GIF, "22 2\n22 16\n", "", true},
  };
  uint32_t gid = 0x7120;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormObject* form = Form(++gid);
    Picture(form, 2, c.source, c.format);
    ASSERT_EQ(display::UpdateObject(form), 1u);
    if (*c.atoms != 0) AtomsTo(gid, 2, c.atoms);
    const std::string saved = dir_ + "/saved" + std::to_string(gid) + (c.format == IMAGE_TYPE_BMP ? ".bmp" : ".gif");
    Pick(saved);
    const QelWord h = File(MSG_FILE_NEW);
    EXPECT_EQ(Event(4, {h}), 1u);
    File(MSG_FILE_FREE, h);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(peer::ReadFile(saved) == peer::ReadFile(c.source), c.copied);
    if (c.peer != nullptr)
      EXPECT_EQ(rgb(saved, ""), rgb(c.source, c.peer));
    else
      EXPECT_NE(rgb(saved, ""), rgb(c.source, ""));
  }
}

// A codec of the test's own that decodes bytes as they arrive: it cannot
// write its type (so its pictures keep their bytes), and every piece it is
// fed gives a picture of 1 x 1.
QelWord StreamingCodec(QelWord command, void*, QelWord, QelWord) {
  switch (command) {
    case TOOLPROC_IMG_SAVE_CHECK: return 1;
    case 0x8013: return 1;  // the decoding state
    case 0x8007: {
      auto* dib = static_cast<BITMAPINFOHEADER*>(Mem_StdAlloc2(sizeof(BITMAPINFOHEADER) + 4, 0));
      std::memset(dib, 0, sizeof(BITMAPINFOHEADER) + 4);
      dib->biSize = sizeof(BITMAPINFOHEADER);
      dib->biWidth = dib->biHeight = 1;
      dib->biPlanes = 1;
      dib->biBitCount = 24;
      return QelWordOf(dib);
    }
    default: return 0;
  }
}

// New bytes replacing a picture decoded as it arrives are all it keeps:
// the replaced picture's bytes go with it.
TEST_F(FileSave, APictureReplacedWhileDecodedAsItArrivesKeepsOnlyTheNewBytes) {
  constexpr uint16_t kCodec = 600;
  const uint8_t data[8] = {};
  ASSERT_NE(ToolProcRegister(kCodec, data, sizeof data, StreamingCodec), 0);
  FormObject* o = Image(Form(0x7109), 2);
  auto kept = [&] {
    const std::span<const uint8_t> b = display::ImageKeptBytes(o);
    return std::string(b.begin(), b.end());
  };
  AtomsTo(0x7109, 2,
          "mat IMAGE u8:1\n22 8 u16:600\n22 11 u8:1\nman APPEND_DATA text:\"old \"\nman APPEND_DATA text:\"picture\"\n"
          "man SET_IMAGE_DATA\n");
  EXPECT_EQ(kept(), "old picture");
  AtomsTo(0x7109, 2, "man SET_DATA text:\"new\"\nman APPEND_DATA text:\" one\"\n");
  EXPECT_EQ(kept(), "new one");
  ToolProcUnRegister(kCodec);
}

TEST_F(FileSave, APictureAboutToBeSavedIsOfferedInTheTypesItCanBeWrittenIn) {
  FormObject* form = Form(0x7106);
  Picture(form, 2, Make("offer.bmp", "xc:teal"), IMAGE_TYPE_BMP);
  ASSERT_EQ(display::UpdateObject(form), 1u);
  auto clear = reinterpret_cast<void (*)()>(dlsym(keeper_, "QelkeeperClearCalls"));
  auto count = reinterpret_cast<uint32_t (*)()>(dlsym(keeper_, "QelkeeperCallCount"));
  auto get = reinterpret_cast<uint32_t (*)(uint32_t, QelkeeperCall*)>(dlsym(keeper_, "QelkeeperGetCall"));
  ASSERT_TRUE(clear && count && get);
  clear();
  const QelWord h = File(MSG_FILE_NEW);
  Cancel();
  Event(4, {h});
  std::vector<QelWord> offered;
  for (uint32_t i = 0; i < count(); ++i) {
    QelkeeperCall call{};
    if (get(i, &call) != 0 && call.service == SVC_FILE && call.msg == 7 && call.args[0] == h) offered.push_back(call.args[1]);
  }
  // Every codec that writes pictures offers its type; PCX, which cannot,
  // does not.
  std::vector<QelWord> writable;
  for (const char* extension : {"bmp", "gif", "jpg", "ziq"}) writable.push_back(File(MSG_FILE_TYPE_OF_EXT, extension));
  EXPECT_EQ(offered, writable);
  File(MSG_FILE_FREE, h);
}

TEST_F(FileSave, TheRecordOfFieldFortyTitlesADialogWithoutATitleAndIsWhereItStarts) {
  const std::string folder = ClientPath(dir_);
  ASSERT_EQ(DB_Put(GID_DOWNLOAD_DIR, folder.c_str(), static_cast<uint32_t>(folder.size())), 1u);
  peer::WriteFile(dir_ + "/shot.bmp", "BM", 2);
  struct Case {
    uint16_t dialog;      // 17 open, 21 save
    const char* title;    // message 18, none when null
    std::string shown;    // the dialog's title
    const char* name;     // typed: a bare name, found in the folder the dialog starts in
  };
  const Case cases[] = {{17, nullptr, folder, "shot.bmp"},
                        {21, nullptr, folder, "fresh.bmp"},
                        {17, "Insert a Picture", "Insert a Picture", "shot.bmp"}};
  for (const Case& c : cases) {
    const QelWord h = File(MSG_FILE_NEW);
    File(MSG_FILE_SET, h, FILE_FIELD_START_DIR, GID_DOWNLOAD_DIR);
    if (c.title != nullptr) File(18, h, c.title);
    QelOperatorLogClear();
    QelCommonDialogQueueFile(c.name);
    File(c.dialog, h);
    QelUiLogEntry shown{};
    ASSERT_TRUE(QelOperatorLogEntry(0, &shown));
    EXPECT_EQ(shown.kind, QEL_UI_COMMONDIALOG);
    EXPECT_EQ(std::string(shown.title), c.shown);
    EXPECT_EQ(File(MSG_FILE_GET, h, FILE_FIELD_STATUS), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(File(MSG_FILE_GET, h, FILE_FIELD_PATH))), folder + "\\" + c.name);
    File(MSG_FILE_FREE, h);
  }
}

TEST_F(FileSave, FileCommandsTenAndElevenAreKeptByTheStore) {
  struct Case {
    uint16_t event;
    std::vector<QelWord> args;
    uint32_t result;  // the result word
    QelWord ten, eleven;
  };
  const Case cases[] = {{10, {77}, 1, 77, 0}, {11, {}, 0, 77, 1}, {10, {5}, 1, 5, 1}};
  QelformaidFileCommand11(0);
  QelformaidFileCommand10(0);
  for (const Case& c : cases) {
    EXPECT_EQ(Event(c.event, c.args), c.result) << c.event;
    EXPECT_EQ(QelformaidGetFileCommand(10), c.ten) << c.event;
    EXPECT_EQ(QelformaidGetFileCommand(11), c.eleven) << c.event;
  }
}

// Texts into edit fields are taken whole: beyond the window's own limit of
// 30000, and appended after more than 0x7FFF characters at the real end.
TEST_F(FileSave, LongTextsReachEditFieldsWhole) {
  const std::string first(40000, 'a');
  const std::string second = "the end";
  FormObject* form = Form(0x7107);
  FormObject* shown = Child(form, FORM_KIND_EDIT, 1);
  ASSERT_EQ(display::UpdateObject(form), 1u);
  ASSERT_NE(shown->hwnd, nullptr);
  display::AppendObjectText(shown, first.c_str(), 0);
  display::AppendObjectText(shown, second.c_str(), 0);
  std::string text(static_cast<size_t>(GetWindowTextLength(shown->hwnd)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowText(shown->hwnd, text.data(), static_cast<int>(text.size()))));
  EXPECT_EQ(text.size(), first.size() + second.size());
  EXPECT_EQ(text, first + second);
  // Given before the field has a window: the window made later takes it.
  FormObject* later = Child(form, FORM_KIND_EDIT, 2);
  QelformCreateAttr(later, FORM_ATTR_EDIT_DATA, FORM_EDIT_DATA_SIZE);  // as the host's kind atom makes it
  display::AppendObjectText(later, first.c_str(), 0);
  ASSERT_EQ(display::UpdateObject(form), 1u);
  ASSERT_NE(later->hwnd, nullptr);
  EXPECT_EQ(GetWindowTextLength(later->hwnd), static_cast<int>(first.size()));
}

}  // namespace
}  // namespace forms
