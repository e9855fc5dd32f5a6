// Atom protocol 24 from the host: form scripts encoded by the independent
// encoder (tests/core/atom_encoder.py) go through the real atom-stream
// engine to the organizer's atom table, beside the real display tool that
// builds the forms around the views. Probe atoms (protocol 5) record the
// stream's value where they stand.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "default_icons.h"
#include "frame_windows.h"
#include "org_atoms.h"
#include "org_tool_env.h"
#include "qel/atoms.h"
#include "qel/display.h"
#include "qel/loader.h"
#include "qel/wait_state.h"
#include "plat/snapshot.h"
#include "qelform.h"
#include "qelviewutil.h"
#include "tree_control.h"
#include "views.h"

namespace {

using namespace orgtest;

// Sends atom scripts through the stream engine as the host would and checks what the organizer's
// atoms do to items, views and windows. Run has the encoder turn a script into packets, passes
// them to the engine as token messages and then empties the message queue. Where a script holds a
// protocol 5 atom, ProbeAtom appends the stream's current value and object to g_probes; tests
// compare the values in stream order or use the object to reach the form and its view. The list is
// cleared in SetUp alone, so a second Run in one test adds to the first one's probes.
struct Probe {
  uint32_t atom;
  QelWord value;
  QelWord object;
};
std::vector<Probe> g_probes;

QelWord ProbeAtom(uint32_t atom, uint32_t* result, uint32_t nargs, const QelWord* args) {
  // A message with too few arguments is neither recorded nor answered.
  if (nargs < ATOM_MSG_ARG_COUNT) return 0;
  g_probes.push_back({atom, args[ATOM_MSG_VALUE], args[ATOM_MSG_OBJECT]});
  *result = ATOM_RC_VALUE;
  // The value goes back as it came, so a probe can stand between two atoms without changing what
  // the next one sees.
  return args[ATOM_MSG_VALUE];
}

// Kind 5 refuses deletion (event 12) of items named "Mine".
QelWord KeepMine(QelWord, QelWord item, QelWord event, QelWord, QelWord) {
  return event == ORG_EVENT_MAY_DELETE && NameOf(item) == "Mine" ? 1 : 0;
}

// Each test starts from the same tree: Box holds Keep (permanent), Mine (kept by its owner) and
// the folder Old with Inner in it. Child indexes, counts and view lines in the tests rest on this
// order, so a new item here changes their numbers.
class Atoms : public OrganizerTest {
 protected:
  void SetUp() override {
    // The frame windows exist before the organizer's environment is set up and are destroyed after
    // it is torn down.
    windows_ = frame_windows::Make();
    OrganizerTest::SetUp();
    Services::Get().realDisplay = true;
    // TearDown unloads the tool by this id, so the load must have given exactly that one.
    ASSERT_EQ(LoadTool((std::string(QEL_APP_DIR) + "/TOOL/Qelview.QEL").c_str(), 0), DISPLAY_TOOL_ID);
    uint32_t result = 0;
    // Sent after the load, because a tool that is not yet there would miss the broadcast.
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_START_STAGE1, &result, 0);
    ToolRegister(TOOL_CLASS_ATOM, 5, ProbeAtom, "test", 1);
    g_probes.clear();
    Org(MSG_ORG_SET_TYPE_CALLBACK, 5, KeepMine);
    box_ = Add(0, "Box", ORG_FLAG_FOLDER | ORG_FLAG_OPEN, ORG_KIND_FOLDER);
    Add(box_, "Keep", ORG_FLAG_PERMANENT);
    Add(box_, "Mine");
    QelWord old = Add(box_, "Old", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
    Add(old, "Inner");
  }
  void TearDown() override {
    ToolUnRegister(TOOL_CLASS_ATOM, 5, ProbeAtom);
    // The display tool closes the form windows it rendered at the shutdown
    // notification, as the main program sends it before tools are unloaded:
    // their procedures live in its library.
    uint32_t result = 0;
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_SHUTDOWN, &result, 0);
    KillTool(DISPLAY_TOOL_ID);
    // A window class cannot be unregistered while one of its windows exists, so this comes after
    // the shutdown that closes the forms.
    UnregisterClass("QEL Child", GetGlobalEnv()->hInstance);
    OrganizerTest::TearDown();
    DestroyWindow(windows_.frame);
    GlobalEnv* env = GetGlobalEnv();
    // The environment outlives the test; the next one must not find handles of destroyed windows
    // in it.
    env->hwndFrame = env->hwndMDIClient = env->hwndToolbar = nullptr;
  }
  // Encodes the script and delivers its packets to the engine as the host
  // sends them.
  void Run(const std::string& script) {
    const std::string path = app_.Host("script.atoms");
    std::ofstream(path) << script;
    FILE* pipe = popen(("/usr/bin/python3 " + std::string(QEL_SOURCE_DIR) + "/tests/core/atom_encoder.py form '" + path + "'").c_str(),
                       "r");
    // This and the assertions below leave Run alone. The test then continues with whatever had
    // been delivered up to that point.
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    while (fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    // The pipe is read to its end first; the exit status then tells whether the encoder accepted
    // the script, and its output is shown if not.
    ASSERT_EQ(pclose(pipe), 0) << out;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      ASSERT_EQ(line.rfind("packet ", 0), 0u) << line;
      std::vector<uint8_t> bytes;
      // The digits start at 7, behind "packet ", and two of them make a byte: "packet 4154" gives
      // 0x41 and 0x54.
      for (size_t i = 7; i + 1 < line.size(); i += 2) bytes.push_back(uint8_t(std::stoul(line.substr(i, 2), nullptr, 16)));
      // Two bytes are skipped below, so something must be left behind them.
      ASSERT_GT(bytes.size(), 2u);
      uint32_t rc = 0;
      // The token ("AT") leaves; the SID bytes, the atoms and the trailing
      // byte go to the engine.
      ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TOKEN_ATOMS_SID2, &rc, 2, bytes.data() + 2, bytes.size() - 2);
    }
    // Messages that the atoms posted are handled before the test looks at the result.
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  std::vector<QelWord> Values() {
    std::vector<QelWord> out;
    for (const Probe& p : g_probes) out.push_back(p.value);
    return out;
  }
  // Sends one message to the display service and returns its answer. The words are taken by value
  // because the call needs an array it may write to.
  QelWord Service(uint16_t msg, std::vector<QelWord> words) {
    uint32_t result = 0;
    return ToolSendList(TOOL_CLASS_MSG, SVC_DISPLAY, msg, &result, static_cast<uint32_t>(words.size()), words.data());
  }

  frame_windows::Windows windows_;
  QelWord box_ = 0;
};

TEST_F(Atoms, ItemsAreMadeFoundAndCountedAndTheStackResolvesItsPathsAgain) {
  Run(R"(packet 2 0x0201
uni START_STREAM u8:24
24 17 text:Box            # select path: push, current := Box
24 4                      # its children
5 1
24 24 text:Fold           # new folder: push, current := Fold
24 25 text:Entry          # new entry in it: push, current := Entry
24 22 text:qel://entry    # its data
24 21 text:"Entry one"    # its name
24 30                     # its kind
5 2
24 18                     # pop: Fold
24 48 u8:0                # child 0: push, current := Entry one
5 3
24 18                     # pop: Fold
24 48 u8:1                # child 1: none, current stays
5 4
24 30
5 5
24 18                     # pop: Box
24 24 text:fold           # that name is taken: said, value 0, the stream goes on in it
5 6
24 18                     # pop: Box
24 48 u8:2                # child 2 (Old): push
24 48 u8:0                # child 0 (Inner): push
24 10 'text:\Box\Old'     # Old deleted with Inner, from the current root
24 30                     # current (Inner) is gone
5 7
24 18                     # pop: Old cannot be found again
24 30
5 8
24 28                     # nothing current: may be deleted
5 9
uni END_STREAM
)");
  // One value for each of the nine probes. The first counts Keep, Mine and Old. The second is the
  // new entry's kind, 2, while the fifth is 1, the kind of Fold, because the failed step to child
  // 1 left Fold current.
  EXPECT_EQ(Values(), (std::vector<QelWord>{3, 2, 1, 0, 1, 0, 0, 0, 1}));
  QelWord fold = Org(MSG_ORG_FIND_PATH, box_, "Fold");
  ASSERT_NE(fold, 0u);
  EXPECT_EQ(Org(MSG_ORG_GET_FLAGS2, fold) & 0x10001u, 0x10001u);
  EXPECT_EQ(Children(fold), std::vector<std::string>{"Entry one"});
  QelWord entry = Org(MSG_ORG_NTH_CHILD, fold, 0);
  EXPECT_EQ(Org(MSG_ORG_GET_KIND, entry), 2u);
  // The stored data includes its terminating zero, so the expected text carries one too.
  EXPECT_EQ(DataOf(entry), std::string("qel://entry") + '\0');
  // Old is gone, and "fold" made no second folder beside "Fold": the names are compared without
  // regard to case.
  EXPECT_EQ(Children(box_), (std::vector<std::string>{"Keep", "Mine", "Fold"}));
  // The name clash is the one thing the member is told; the steps that found no item stay silent.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"An item by that name already exists.  Please choose another name."});
}

TEST_F(Atoms, TextsOfAStreamWithACodePageAreConvertedFromIt) {
  Run(R"(packet 2 0x0203
uni START_STREAM u8:24
uni SET_CODE_PAGE u16:437
24 17 text:Box
24 25 hex:436166824f6c65  # "Caf" e-acute "Ole" in code page 437
24 22 hex:8a              # e-grave
uni END_STREAM
)");
  // The code page 437 bytes 0x82 and 0x8A must arrive as 0xE9 and 0xE8, their values in the
  // Windows code page. The escape ends at the "O"; a following letter from a to f or a digit would
  // be read as part of it.
  QelWord made = Org(MSG_ORG_FIND_PATH, box_, "Caf\xe9Ole");
  ASSERT_NE(made, 0u);
  EXPECT_EQ(DataOf(made), std::string("\xe8") + '\0');
}

TEST_F(Atoms, DeletingAtomsLeavePermanentItemsOwnersKeepsTheGlobalTreeAndUserFilesAlone) {
  // Neither this folder nor its child is marked permanent, so what protects them is the tree they
  // are in.
  QelWord global = Add(Word(org::GlobalRoot()), "Devices", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  Add(global, "Modem");
  std::string file = app_.Win() + "\\own.sry";
  org::Item* own = org::OpenUserFile(file.c_str(), false);
  ASSERT_NE(own, nullptr);
  Add(Word(own), "Letter");
  Add(box_, "Gone");
  // The raw string is closed and opened again to put the file's path into the script. It ends with
  // a line break, so the inserted atom starts a line of its own.
  Run(R"(packet 2 0x0202
uni START_STREAM u8:24
24 17 text:Box
24 10 text:Keep           # permanent
24 10 text:Mine           # its owner keeps it
24 10 text:Gone           # deleted
24 10 text:$Devices       # the global tree
24 16 text:$Devices       # not emptied either
)" "24 10 'text:#" + file + R"(*Letter'
24 16 text:Box            # every child the member may lose goes
uni END_STREAM
)");
  // Gone was deleted by name. Old went when Box was emptied, which passed over the other two.
  EXPECT_EQ(Children(box_), (std::vector<std::string>{"Keep", "Mine"}));
  EXPECT_EQ(Children(global), std::vector<std::string>{"Modem"});
  EXPECT_EQ(Children(Word(own)), std::vector<std::string>{"Letter"});
}

TEST_F(Atoms, AViewBoundInItsFormTakesItsOptionsRootAndWindowThroughTheDisplayTool) {
  Run(R"(packet 2 0x0301
uni START_STREAM u8:1
man PRESET_GID_CONTEXT u32:0x00201219
man START_OBJECT u8:1 text:Organizer
man START_OBJECT u8:4
24 11                     # the organizer owns it
24 6 u8:1                 # the root is a line
24 12 u8:1                # the highlight spans the row
24 14 u8:0                # one selected line at a time
24 38 u8:0                # the Delete key does nothing
24 2 text:Box             # the root, from the current root
5 1
man END_OBJECT
man END_OBJECT
uni END_STREAM
)");
  ASSERT_EQ(g_probes.size(), 1u);
  // The probe stands inside the inner object, so its object is the view's and not the form's. The
  // same value finds the organizer's view below.
  FormObject* object = QelformCheck(g_probes[0].object);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->ownerTool, ORG_TOOL_ID);
  org::View* view = org::FindView(g_probes[0].object);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->showRoot);
  EXPECT_TRUE(view->fullRow);
  EXPECT_FALSE(view->multiSelect);
  EXPECT_FALSE(view->deleteKey);
  EXPECT_EQ(Word(view->root), box_);
  // The display's renderer asks the owner for the object's window.
  auto* e = static_cast<DisplayObjectEvent*>(Mem_StdAlloc2(sizeof(DisplayObjectEvent), 0));
  e->parentWindow = windows_.client;
  e->width = 200;
  e->height = 150;
  QelformSendEvent(object, e, OBJ_MSG_CREATE);
  // The organizer answers by writing its window into the event, so the handle is taken out before
  // the event is freed.
  HWND tree = e->window;
  Mem_Free2(e);
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(IsWindowVisible(tree));
  EXPECT_EQ(GetWindowLong(tree, GWL_STYLE) & 0x3, 0x2);
  EXPECT_EQ(SendMessage(tree, LB_GETCOUNT, 0, 0), 4);  // Box, Keep, Mine, Old (closed)
  // Selection atoms on it: the target, several selected or not.
  org::SelectInView(view, org::LiveItem(Org(MSG_ORG_FIND_PATH, box_, "Mine")));
  // This stream builds nothing: its context atoms lead back to the form that the first one made,
  // by the form's id and the object's index.
  Run(R"(packet 2 0x0302
uni START_STREAM u8:1
man SET_CONTEXT_GID u32:0x00201219
man SET_CONTEXT_INDEX u16:1
24 27                     # the view's selection: push, current := it
5 1
24 30                     # its kind
5 2
24 26                     # several selected?
5 3
uni END_STREAM
)");
  // The first value is left from the first stream and is compared with itself. The new ones say
  // that a selection was found, that it is of kind 5, as Mine is, and that there are not several.
  EXPECT_EQ(Values(), (std::vector<QelWord>{g_probes[0].value, 1, 5, 0}));
  DestroyWindow(tree);
}

TEST_F(Atoms, TheStoredOrganizerWindowShowsTheNextRootOnceAndTheLaunchFormEndsTheWait) {
  // The stored form as the form service hands it: its atoms on a stream.
  auto deliver = [&](uint32_t gid, uint16_t sid) {
    char name[16];
    // The name fills the buffer exactly: "/FORMS/" and eight digits are 15 characters, and the
    // terminator is the sixteenth.
    std::snprintf(name, sizeof name, "/FORMS/%08X", gid);
    Bytes atoms = ReadHostFile(std::string(QEL_APP_DIR) + name);
    ASSERT_FALSE(atoms.empty()) << name;
    // The stream id goes first with its high byte in front, so 0x0501 becomes 05 01. There is no
    // token to strip here, unlike in Run, and the whole packet is passed on.
    Bytes packet{uint8_t(sid >> 8), uint8_t(sid)};
    packet.insert(packet.end(), atoms.begin(), atoms.end());
    packet.push_back(0);
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TOKEN_ATOMS_SID2, &rc, 2, packet.data(), packet.size());
  };
  // Must come before the form is delivered, since the view takes its root while its atoms run.
  Org(MSG_ORG_SET_NEXT_VIEW_ROOT, box_);
  deliver(0x201219, 0x0501);
  FormObject* form = QelformFindByGid(0x201219, nullptr);
  ASSERT_NE(form, nullptr);
  FormObject* viewObject = QelformFindByRid(1, form);
  ASSERT_NE(viewObject, nullptr);
  EXPECT_EQ(viewObject->ownerTool, ORG_TOOL_ID);
  org::View* view = org::FindView(QelWordOf(viewObject));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Word(view->root), box_);
  // The view used the root up, so a later one does not open on Box by accident.
  EXPECT_EQ(org::NextViewRoot(), nullptr);
  // Go on a place: the wait state goes on, the launch form launches the
  // text and ends it.
  Services::Get().keys[{0x1400005E, "qel"}] = "Ab";
  ASSERT_EQ(Org(MSG_ORG_NEW_NAMED, box_, "Home", "qel://home", 0, 0), 1u);
  // Earlier calls are forgotten, so that the count at the end covers just this launch.
  Services::Get().calls.clear();
  Org(MSG_ORG_FIRE_EVENT3, Org(MSG_ORG_FIND_PATH, box_, "Home"));
  // Firing the item raises the wait state, which stays up until the launch form has run.
  EXPECT_EQ(UniGetWaitState(), 1u);
  deliver(0x20123B, 0x0502);
  EXPECT_EQ(UniGetWaitState(), 0u);
  EXPECT_EQ(Services::Get().Of(SVC_REQUEST, MSG_REQUEST_SEND).size(), 1u);
}

// The default icons decode through the display service as ImageMagick reads
// them, and a view draws them through their masks.
TEST_F(Atoms, TheDefaultIconsDecodeAsImageMagickReadsThemAndAreDrawnThroughTheirMasks) {
  const auto& icons = org::DefaultIcons();
  for (size_t i = 0; i < icons.size(); ++i) {
    SCOPED_TRACE(icons[i].name);
    std::vector<uint8_t> record = org::DefaultIconRecord(i);
    // The same picture takes two ways: as a record stored under its id for the display service,
    // and as a GIF file for ImageMagick. The pixels of both are then compared.
    ASSERT_EQ(DB_PutArt(icons[i].gid, record.data(), static_cast<uint32_t>(record.size())), 1u);
    const std::string gif = app_.Host("icon.gif");
    std::vector<uint8_t> bytes = org::DefaultIconGif(i);
    WriteHostFile(gif, bytes);
    FILE* pipe = popen(("convert '" + gif + "' txt:- 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // "x,y: (r,g,b,a) ..." per pixel.
    std::map<std::pair<int, int>, uint32_t> magick;  // 0xFFFFFFFF transparent
    char line[256];
    while (fgets(line, sizeof line, pipe) != nullptr) {
      int x, y, r, g, b, a;
      // Lines that do not give all six numbers, such as the heading or an error text, are passed
      // over.
      if (std::sscanf(line, "%d,%d: (%d,%d,%d,%d)", &x, &y, &r, &g, &b, &a) == 6) {
        // A colour uses 24 bits, so 0xFFFFFFFF cannot be mistaken for one: 240, 208, 96 becomes
        // 0xF0D060.
        magick[{x, y}] = a == 0 ? 0xFFFFFFFFu : uint32_t(r << 16 | g << 8 | b);
      }
    }
    ASSERT_EQ(pclose(pipe), 0) << "ImageMagick is needed";
    // All 304 pixels must have been read, or the comparison below would run against zeros.
    ASSERT_EQ(magick.size(), 19u * 16u);
    auto* art = reinterpret_cast<QelArt*>(Service(MSG_DISPLAY_LOAD_PICTURE, {DISPLAY_ADDR_NONE, icons[i].gid}));
    ASSERT_NE(art, nullptr);
    ASSERT_NE(art->mask, nullptr);
    ASSERT_EQ(art->width, 19);
    ASSERT_EQ(art->height, 16);
    const auto* image = reinterpret_cast<const uint8_t*>(art->image) + art->image->biSize;
    // A bitmap with one bit per pixel has a table of two 4-byte colours between header and pixels,
    // hence the 8. The 24-bit image has none.
    const auto* mask = reinterpret_cast<const uint8_t*>(art->mask) + art->mask->biSize + 8;
    // Bitmap rows are padded to 4 bytes: 19 pixels take 57 bytes and become 60, and the mask's 19
    // bits take 3 bytes and become 4.
    const int stride = (19 * 3 + 3) / 4 * 4, maskStride = 4;
    int differing = 0;
    for (int y = 0; y < 16; ++y) {
      const int row = art->image->biHeight > 0 ? 15 - y : y;
      for (int x = 0; x < 19; ++x) {
        // The leftmost pixel is the highest bit, and a set bit means that the pixel is shown. For
        // x = 10 this reads byte 1, shifted by 5.
        const bool shown = (mask[row * maskStride + x / 8] >> (7 - x % 8)) & 1;
        const uint8_t* p = image + row * stride + 3 * x;
        // The bytes lie in the order blue, green, red.
        const uint32_t ours = shown ? uint32_t(p[2] << 16 | p[1] << 8 | p[0]) : 0xFFFFFFFFu;
        differing += ours != magick[{x, y}];
      }
    }
    EXPECT_EQ(differing, 0);
    Service(MSG_DISPLAY_FREE_PICTURE, {DISPLAY_ADDR_NONE, reinterpret_cast<QelWord>(art)});
  }
  // A closed folder's line: yellow where the picture is, the window's
  // colour where it is transparent.
  QelWord form = 0;
  // The address of a local variable serves as the form here, so the variable has to outlive the
  // window.
  org::View* view = org::MakeView(reinterpret_cast<QelWord>(&form));
  view->root = org::LiveItem(box_);
  HWND tree = org::CreateViewWindow(reinterpret_cast<QelWord>(&form), windows_.frame, nullptr, 0, 0, 200, 100);
  ASSERT_NE(tree, nullptr);
  // Paints at once; the snapshot would otherwise be taken before the message loop had drawn the
  // lines.
  UpdateWindow(tree);
  plat::SnapshotImage snap;
  ASSERT_TRUE(plat::SnapshotWindow(tree, &snap));
  const int line = org::ViewLineOf(view, org::LiveItem(Org(MSG_ORG_FIND_PATH, box_, "Old")));
  ASSERT_GE(line, 0);
  int h = 1;
  while (SendMessage(tree, org::TREE_LINE_AT, static_cast<WPARAM>(h), 0) < 1) ++h;
  const int x0 = org::TREE_MARGIN + org::TREE_LEVEL_WIDTH + org::TREE_ICON_X + 1;  // the border
  const int y0 = line * h + (h - 16) / 2 + 1;
  EXPECT_EQ(snap.At(x0 + 5, y0 + 7), 0xF0D060u);  // inside the folder
  const COLORREF w = GetSysColor(COLOR_WINDOW);
  // A COLORREF keeps red in its lowest byte and the snapshot keeps blue there, so the parts are
  // put in the other order.
  EXPECT_EQ(snap.At(x0, y0), uint32_t(GetRValue(w) << 16 | GetGValue(w) << 8 | GetBValue(w)));
  DestroyWindow(tree);
}

TEST_F(Atoms, AViewInAFormOfTheLockedKindsAsksThePasswordAndIsHiddenWhenItFails) {
  Services::Get().keys[{0x1400013D, "Jane Smith1"}] = "1";
  Services::Get().keys[{0x14000032, "Jane Smith1"}] = "right";
  Run(R"(packet 2 0x0401
uni START_STREAM u8:1
man PRESET_GID_CONTEXT u32:0x002019D0
man START_OBJECT u8:1 text:Locked
man START_OBJECT u8:4
24 11
5 1
man END_OBJECT
man END_OBJECT
uni END_STREAM
)");
  ASSERT_EQ(g_probes.size(), 1u);
  FormObject* object = QelformCheck(g_probes[0].object);
  ASSERT_NE(object, nullptr);
  // The answer is queued beforehand because the password dialog opens inside the create event.
  QelOperatorQueueAnswer(QEL_UI_DIALOG, IDCANCEL);
  auto* e = static_cast<DisplayObjectEvent*>(Mem_StdAlloc2(sizeof(DisplayObjectEvent), 0));
  e->parentWindow = windows_.client;
  QelformSendEvent(object, e, OBJ_MSG_CREATE);
  HWND tree = e->window;
  Mem_Free2(e);
  // A refused password does not stop the window from being made: the handle is valid and the
  // window is merely hidden.
  ASSERT_NE(tree, nullptr);
  EXPECT_FALSE(IsWindowVisible(tree));
  EXPECT_TRUE(QelformTestFlag(object, 2));
  // The refusal is marked on the form as well as on the view's own object.
  EXPECT_TRUE(QelformTestFlag(QelformGetTopLevel(object), 10));
  DestroyWindow(tree);
}

}  // namespace
