// The buttons of the access-number forms, built by the real display tool
// from the stored forms and pressed as a member presses them: each runs
// the action its form keeps for it, whose command the connectivity tool
// carries out (a location is added, Expert Add opens, the add-number form
// closes, Search searches for the country picked in the list ...); a
// button without an action does
// nothing new, and damaged actions are refused with a box; a button of a
// form the host sent runs the atoms it was given. On a real X
// server (Xvfb, xdotool) a mouse click on Cancel closes the dial prompt.
#include <atomic>
#include <fstream>
#include <thread>

#include "../display/frame_windows.h"
#include "../platform/xvfb_session.h"
#include "conn_app.h"
#include "host_peer.h"
#include "plat/operator.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/display.h"
#include "qel/form_object.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/services.h"
#include "qel/timer_event.h"
#include "qelform.h"
#include "qelwire.h"
#include "../support/operator_log.h"


namespace conntest::form_buttons {
namespace {

constexpr uint32_t kSearch = 0x00295202;        // 41-20994
constexpr uint32_t kSearchUpdate = 0x00297B50;  // 41-31568
constexpr uint32_t kResults = 0x00295205;       // 41-20997
constexpr uint32_t kInfo = 0x0029438E;          // 41-17294
constexpr uint32_t kAddNumber = 0x00295EA7;     // 41-24231
constexpr uint32_t kDialPrompt = 0x002015FA;    // 32-5626
constexpr uint32_t kLocation = 0x00295D7A;      // 41-23930
constexpr uint32_t kNumber = 0x0028C377;        // 40-50039 (Expert Add)

void Broadcast(uint16_t notification) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, notification, &rc, 0);
}

FormObject* Find(uint32_t gid, uint32_t rid) {
  uint32_t rc = 0;
  return reinterpret_cast<FormObject*>(
      ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_FIND_BY_GID_RID, &rc, 2, gid, rid));
}

bool IsOpen(uint32_t gid) {
  uint32_t rc = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_FIND_BY_GID, &rc, 1, gid) != 0;
}

void OpenForm(uint32_t gid) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, &rc, 3, gid, 0, 0);
}

std::vector<std::string> Boxes() { return OperatorLogTexts(); }

class FormButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    QelwireInit(GetGlobalEnv());
    InitTimerSystem(&timers_);
    for (const char* tool : {"Qelprime", "Qelkeeper", "Qelcab.QEL", "Qellink.QEL", "Qelport.QEL", "Qelview.QEL"})
      app_.AddTool(tool);
    std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/default.org", app_.host() + "/default.org");
    std::filesystem::copy(std::string(QEL_APP_DIR) + "/FORMS", app_.host() + "/FORMS");
    QelOperatorReset();
  }
  void TearDown() override {
    if (started_) {
      Broadcast(4);
      Broadcast(NOTIFY_SHUTDOWN);
      UnloadAllTools();
      LoaderRegisterLib(GetModuleHandle("Qelcore.dll"), nullptr);
    }
    if (windows_.frame != nullptr) {
      UnregisterClass("QEL Child", GetGlobalEnv()->hInstance);
      DestroyWindow(windows_.frame);
      GlobalEnv* env = GetGlobalEnv();
      env->hwndFrame = env->hwndMDIClient = env->hwndToolbar = nullptr;
    }
    QelOperatorReset();
  }
  // The tools started, offline, beside the display tool and the organizer.
  void Start() {
    windows_ = frame_windows::Make();
    ASSERT_EQ(LoadAllTools(), 1u);
    started_ = true;
    for (uint16_t stage : {NOTIFY_START_STAGE1, NOTIFY_START_STAGE2, NOTIFY_START_STAGE3, NOTIFY_START_STAGE4})
      Broadcast(stage);
  }
  // The form open with its button rid's window made.
  static HWND Button(uint32_t gid, uint32_t rid) {
    if (!IsOpen(gid)) OpenForm(gid);
    FormObject* button = nullptr;
    PumpUntil([&] { return (button = Find(gid, rid)) != nullptr && button->hwnd != nullptr; }, 5000);
    return button != nullptr ? button->hwnd : nullptr;
  }
  // The form's actions file in the application folder.
  std::string Actions(uint32_t gid) const {
    char name[16];
    snprintf(name, sizeof name, "%08X.ACT", gid);
    return app_.host() + "/FORMS/" + name;
  }
  ConnApp app_;
  uint32_t timers_ = 0;
  bool started_ = false;
  frame_windows::Windows windows_;
};

// Each button pressed (BM_CLICK, as a mouse click ends) reaches the
// connectivity tool with its command: what the member sees is what that
// command does.
TEST_F(FormButtons, EachButtonOfTheAccessNumberFormsRunsItsCommand) {
  Start();
  ASSERT_NE(Button(kResults, 6), nullptr);
  const struct {
    const char* what;
    uint32_t gid, rid;
    std::function<bool()> done;
  } presses[] = {
      // 11: a location "New Group" and its form.
      {"New Location", kResults, 6, [] { return IsOpen(kLocation); }},
      // 12: Expert Add's number form.
      {"Expert Add", kResults, 7, [] { return IsOpen(kNumber); }},
      // 7 and 8 with no number selected: box 9018.
      {"Information", kResults, 3, [] { return Boxes().size() == 1; }},
      {"Add", kResults, 12, [] { return Boxes().size() == 2; }},
      {"Add (information)", kInfo, 12, [] { return Boxes().size() == 3; }},
      // 13 without a number: nothing added, the form closes.
      {"Add (add number)", kAddNumber, 12, [] { return !IsOpen(kAddNumber); }},
      // 6: the prompt closes.
      {"Cancel", kDialPrompt, 13, [] { return !IsOpen(kDialPrompt); }},
      // 14, then the form closes itself.
      {"Done", kSearchUpdate, 13, [] { return !IsOpen(kSearchUpdate); }},
  };
  for (const auto& p : presses) {
    SCOPED_TRACE(p.what);
    HWND button = Button(p.gid, p.rid);
    ASSERT_NE(button, nullptr);
    SendMessage(button, BM_CLICK, 0, 0);
    EXPECT_TRUE(PumpUntil(p.done, 5000));
  }
  for (const std::string& box : Boxes()) EXPECT_NE(box.find("There are no numbers selected"), std::string::npos) << box;
  // The new location is the organizer's.
  uint32_t rc = 0;
  EXPECT_NE(ToolSendMsg(TOOL_CLASS_MSG, SVC_ORGANIZER, 7, &rc, 2, 0,
                        reinterpret_cast<QelWord>("$Connectivity\\Localities\\New Group")),
            0u);
}

// The member picks a country in the search form's list and presses Search:
// the search runs for the country picked (offline, with no numbers kept for
// it, the prompt to dial for them opens). With the list showing a country
// the country table does not hold, Search finds nothing to search for.
TEST_F(FormButtons, SearchRunsForTheCountryPickedInTheList) {
  Start();
  // The country table: names (64 bytes), the country code (big-endian), the
  // area-code flag.
  std::vector<uint8_t> table(2 * 128, 0);
  const struct {
    const char* name;
    uint8_t code;
  } countries[] = {{"France", 33}, {"Canada", 1}};
  for (size_t i = 0; i < 2; ++i) {
    snprintf(reinterpret_cast<char*>(&table[i * 128]), 64, "%s", countries[i].name);
    table[i * 128 + 67] = countries[i].code;
  }
  DB_Put(0x14030021, table.data(), static_cast<uint32_t>(table.size()));  // 20-3-33
  DB_Put(0x14030022, "Atlantis", 9);  // the member's own country, shown chosen
  HWND search = Button(kSearch, 12);
  ASSERT_NE(search, nullptr);
  FormObject* list = Find(kSearch, 1);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->hwnd, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return SendMessage(list->hwnd, LB_GETCOUNT, 0, 0) == 3; }, 5000));
  SendMessage(search, BM_CLICK, 0, 0);
  PumpUntil([] { return false; }, 300);
  EXPECT_FALSE(IsOpen(kDialPrompt));
  // The member picks France.
  const LRESULT france = SendMessage(list->hwnd, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>("France"));
  ASSERT_GE(france, 0);
  SendMessage(list->hwnd, LB_SETCURSEL, static_cast<WPARAM>(france), 0);
  SendMessage(search, BM_CLICK, 0, 0);
  EXPECT_TRUE(PumpUntil([] { return IsOpen(kDialPrompt); }, 5000));
  EXPECT_TRUE(Boxes().empty());
}

// A command posted by a button whose form keeps no action for it does
// nothing; the form's default action pushes its default button (RID 12),
// which runs its action.
TEST_F(FormButtons, AButtonWithoutAnActionDoesNothingAndTheDefaultActionPushesAdd) {
  Start();
  HWND add = Button(kAddNumber, 12);
  ASSERT_NE(add, nullptr);
  std::filesystem::remove(Actions(kAddNumber));
  PostMessage(GetParent(add), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(add), BN_CLICKED), reinterpret_cast<LPARAM>(add));
  PumpUntil([] { return false; }, 500);
  EXPECT_TRUE(IsOpen(kAddNumber));
  EXPECT_TRUE(Boxes().empty());
  // The file back: the form's default action (Enter in one of its fields)
  // pushes Add, which closes the form.
  std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/FORMS/00295EA7.ACT", Actions(kAddNumber));
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_DEFAULT_ACTION, &rc, 1, Find(kAddNumber, 2));
  EXPECT_TRUE(PumpUntil([] { return !IsOpen(kAddNumber); }, 5000));
}

// A damaged actions file runs nothing, not even the intact records before
// the damage, and says so.
TEST_F(FormButtons, DamagedActionsAreRefusedWithABox) {
  Start();
  HWND cancel = Button(kDialPrompt, 13);
  ASSERT_NE(cancel, nullptr);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } damaged[] = {
      {"cut short", {13, 0, 0, 0, 17, 0, 0x00, 0x01}},
      {"an empty record", {13, 0, 0, 0, 0, 0}},
      {"a record without a RID", {0, 0, 0, 0, 1, 0, 0x00}},
      {"a header cut short", {13, 0, 0}},
  };
  size_t boxes = 0;
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.what);
    // The Cancel record first, intact, then the damage.
    std::ifstream kept(std::string(QEL_APP_DIR) + "/FORMS/002015FA.ACT", std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    file.insert(file.end(), d.bytes.begin(), d.bytes.end());
    std::ofstream(Actions(kDialPrompt), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    SendMessage(cancel, BM_CLICK, 0, 0);
    PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(IsOpen(kDialPrompt));
    ASSERT_EQ(Boxes().size(), ++boxes);
    EXPECT_NE(Boxes().back().find("are damaged"), std::string::npos) << Boxes().back();
  }
}

// A form the host sent has no actions file: its button runs the atoms the
// host gave it (its blob), here one that closes the form. A blob whose
// length runs past what it holds runs nothing.
TEST_F(FormButtons, AButtonOfAHostFormRunsItsBlob) {
  Start();
  constexpr uint32_t kHostForm = 0x00300009;
  auto atom = [](std::vector<uint8_t>& out, uint8_t protocol, uint8_t number, std::vector<uint8_t> data) {
    out.insert(out.end(), {protocol, number, static_cast<uint8_t>(data.size())});
    out.insert(out.end(), data.begin(), data.end());
  };
  const std::vector<uint8_t> gid = {0x00, 0x30, 0x00, 0x09};
  std::vector<uint8_t> action;  // closes the form
  atom(action, 0, 1, {});
  atom(action, 1, 27, gid);
  atom(action, 0, 2, {});
  for (const bool damaged : {true, false}) {
    SCOPED_TRACE(damaged ? "damaged" : "whole");
    std::vector<uint8_t> form;
    atom(form, 0, 1, {});
    atom(form, 1, 7, gid);                       // PRESET_GID
    atom(form, 1, 22, gid);                      // PRESET_GID_CONTEXT
    atom(form, 1, 0, {1, 'H', 'o', 's', 't'});   // START_OBJECT: the form
    atom(form, 1, 93, action);                   // PRESET_BLOB
    atom(form, 1, 51, {0, 0, 0, 1});             // PRESET_RID
    atom(form, 1, 0, {7, 'C', 'l', 'o', 's', 'e'});
    atom(form, 1, 2, {});
    atom(form, 1, 2, {});
    atom(form, 1, 17, {});                       // UPDATE_DISPLAY
    atom(form, 0, 2, {});
    uint32_t status = 0;
    AtomizerStream(form.data(), 0, 0, 0, static_cast<uint32_t>(form.size()), 0, 0, 0, &status, GetSid());
    FormObject* button = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (button = Find(kHostForm, 1)) != nullptr && button->hwnd != nullptr; }, 5000));
    if (damaged) {
      uint32_t size = 0;
      auto* blob = static_cast<uint8_t*>(QelformGetAttr(button, FORM_ATTR_BLOB, &size));
      ASSERT_NE(blob, nullptr);
      FormBlockSet16(blob, 0, static_cast<uint16_t>(size - 1));
    }
    SendMessage(button->hwnd, BM_CLICK, 0, 0);
    if (damaged) {
      PumpUntil([] { return false; }, 300);
      EXPECT_TRUE(IsOpen(kHostForm));
      uint32_t rc = 0;
      ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_CLOSE, &rc, 2, QelWord{DISPLAY_ADDR_GID}, QelWord{kHostForm});
      ASSERT_TRUE(PumpUntil([] { return !IsOpen(kHostForm); }, 5000));
    } else {
      EXPECT_TRUE(PumpUntil([] { return !IsOpen(kHostForm); }, 5000));
    }
  }
}

// A person clicks the dial prompt's Cancel with the mouse on a real X
// server: the prompt closes.
TEST_F(FormButtons, OnAnXServerClickingCancelClosesTheDialPrompt) {
  xvfb::Session x;
  ASSERT_TRUE(x.Start(1101)) << "Xvfb is needed";
  Start();
  HWND cancel = Button(kDialPrompt, 13);
  ASSERT_NE(cancel, nullptr);
  PumpUntil([] { return false; }, 300);
  RECT r{};
  GetWindowRect(cancel, &r);
  const std::string point = std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
  std::atomic<bool> done{false};
  std::thread person([&] {
    x.Run("xdotool mousemove " + point + " click 1");
    done = true;
  });
  PumpUntil([&] { return done.load(); }, 10000);
  person.join();
  EXPECT_TRUE(PumpUntil([] { return !IsOpen(kDialPrompt); }, 5000));
}

}  // namespace
}  // namespace conntest::form_buttons
