// Favourite places and place texts: launching by the scheme table (mail,
// schemes, keywords, "pass"), the pending text and the open request, Go,
// Add, Edit and Update with their name checks, and a place dropped on the
// desktop's icon list as a shell link read back by lnkinfo.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drop_record.h"
#include "plat/codepage.h"
#include "org_view_env.h"
#include "places.h"
#include "qel/gid_names.h"
#include "views.h"

namespace {

using namespace orgtest;

constexpr uint32_t kSchemes = 0x1400005E;

std::vector<std::string> g_opened;  // NOTIFY_OPEN_REQUEST texts
QelWord HearOpen(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (msg == NOTIFY_OPEN_REQUEST && nargs >= 2) {
    g_opened.push_back(std::string(reinterpret_cast<const char*>(args[0])) + "|" +
                       (args[1] != 0 ? reinterpret_cast<const char*>(args[1]) : "-"));
  }
  return 0;
}

class Places : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    g_opened.clear();
    ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, HearOpen, "test", 1);
    uint32_t result = 0;
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_START_STAGE1, &result, 0);
  }
  void TearDown() override {
    ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, HearOpen);
    ViewTest::TearDown();
  }
  // The request service's calls as text: "new", "token Ab", "number 1252",
  // "data <text>", "send".
  std::vector<std::string> Requests() {
    std::vector<std::string> out;
    for (const Call& c : Services::Get().calls) {
      if (c.service != SVC_REQUEST) continue;
      switch (c.msg) {
        case MSG_REQUEST_NEW:
          out.push_back("new " + std::to_string(c.args[1]));
          break;
        case MSG_REQUEST_SET_TOKEN:
          out.push_back(std::string("token ") + char(c.args[1] >> 8) + char(c.args[1] & 0xFF));
          break;
        case MSG_REQUEST_ADD_DATA:
          out.push_back("data " + c.text + " atom " + std::to_string(c.args[3]));
          break;
        case MSG_REQUEST_ADD_NUMBER:
          out.push_back("number " + std::to_string(c.args[1]) + " atom " + std::to_string(c.args[3]));
          break;
        case MSG_REQUEST_SEND:
          out.push_back("send");
          break;
        default:
          out.push_back("other " + std::to_string(c.msg));
      }
    }
    return out;
  }
  std::vector<Call> Mail() {
    std::vector<Call> out;
    for (const Call& c : Services::Get().calls) {
      if (c.service == SVC_MIP && (c.msg == 6 || c.msg == 7)) out.push_back(c);
    }
    return out;
  }
};

TEST_F(Places, LaunchSendsMailAndHostRequestsByTheSchemeTable) {
  auto& keys = Services::Get().keys;
  keys[{kSchemes, "qel"}] = "Ab";
  keys[{kSchemes, "mailto"}] = "Mt";
  keys[{kSchemes, "news"}] = "PASS";
  keys[{kSchemes, "x"}] = "X";  // too short to name a token
  keys[{kSchemes, "$keyword"}] = "Kw";
  struct Case {
    const char* text;
    uint32_t handled;
    std::vector<std::string> requests;
    const char* compose;  // the address a compose window opens for
  };
  const std::string longScheme(64, 'q');
  const Case cases[] = {
      {"mailto:ann@host", 1, {}, "ann@host"},
      {"MAILTO:a", 1, {}, "a"},  // eight characters, capitals
      {"mailto:", 1, {"new 159", "token Mt", "data mailto: atom 14", "send"}, nullptr},  // a scheme
      {"qel://Place 1", 1, {"new 159", "token Ab", "data qel://Place 1 atom 14", "send"}, nullptr},
      {"news:group", 0, {}, nullptr},
      {"x:y", 0, {}, nullptr},
      {"gopher:hole", 0, {}, nullptr},  // no entry and no "*": pass
      {"Stocks", 1, {"new 159", "token Kw", "data Stocks atom 14", "send"}, nullptr},
      {"", 1, {"new 159", "token Kw", "data  atom 14", "send"}, nullptr},
      {"two words", 0, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Services::Get().calls.clear();
    EXPECT_EQ(Org(MSG_ORG_LAUNCH_URL, c.text), c.handled);
    EXPECT_EQ(Requests(), c.requests);
    std::vector<Call> mail = Mail();
    EXPECT_EQ(mail.size(), c.compose != nullptr ? 1u : 0u);
    if (c.compose != nullptr && !mail.empty()) {
      EXPECT_EQ(mail[0].msg, 6u);
      EXPECT_EQ(mail[0].text, c.compose);
    }
  }
  // A scheme of 64 characters is no scheme: the keyword path refuses it.
  Services::Get().calls.clear();
  EXPECT_EQ(Org(MSG_ORG_LAUNCH_URL, (longScheme + ":z").c_str()), 0u);
  // A text the host's page cannot hold goes with the machine's page.
  QelSetAnsiCodePage(932);
  Services::Get().calls.clear();
  const std::string kanji = "qel:\x8a\xbf";
  EXPECT_EQ(Org(MSG_ORG_LAUNCH_URL, kanji.c_str()), 1u);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"new 159", "token Ab", "number 2980 atom 22",
                                                  "data " + kanji + " atom 14", "send"}));
  QelSetAnsiCodePage(1252);
  // The default "*" takes unknown schemes.
  keys[{kSchemes, "*"}] = "St";
  Services::Get().calls.clear();
  EXPECT_EQ(Org(MSG_ORG_LAUNCH_URL, "gopher:hole"), 1u);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"new 159", "token St", "data gopher:hole atom 14", "send"}));
}

TEST_F(Places, AMailWithABodyIsSentOnlyWhenTheMemberSaysYes) {
  for (int answer : {IDNO, IDYES}) {
    Services::Get().calls.clear();
    QelOperatorLogClear();
    QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, answer);
    EXPECT_EQ(Org(MSG_ORG_LAUNCH_URL, "mailto:bob@host??Hello there"), 1u);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0].rfind("Using this option will send e-Mail", 0), 0u);
    std::vector<Call> mail = Mail();
    if (answer == IDNO) {
      EXPECT_TRUE(mail.empty());
      continue;
    }
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0].msg, 7u);
    EXPECT_EQ(mail[0].text, "bob@host|Form response|Hello there");
  }
}

TEST_F(Places, GoKeepsThePlaceTextForTheLaunchFormAndWhatNobodyHandlesIsAskedFor) {
  QelWord places = Folder(0, "P");
  QelWord place = 0;
  ASSERT_EQ(Org(MSG_ORG_NEW_NAMED, places, "Home", "home:page", 0, 0), 1u);
  place = Org(MSG_ORG_FIND_PATH, places, "Home");
  Services::Get().calls.clear();
  Org(MSG_ORG_FIRE_EVENT3, place);  // the member opens it: Go
  std::vector<Call> opened = Services::Get().Of(SVC_FORMS, MSG_FORMS_OPEN);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].args[0], 0x20123Bu);
  // The launch form's atom: no scheme entry, so the open request goes out
  // with the text, and the text is forgotten.
  org::LaunchPending();
  EXPECT_EQ(g_opened, std::vector<std::string>{"home:page|-"});
  org::LaunchPending();
  EXPECT_EQ(g_opened.size(), 1u);
  // A title handed with the text goes with the request.
  static const char title[] = "The Title";
  Org(MSG_ORG_OPEN_URL, "other:x", title);
  org::LaunchPending();
  EXPECT_EQ(g_opened.back(), "other:x|The Title");
  // NOTIFY_LAUNCH_TEXT launches its argument.
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_LAUNCH_TEXT, &result, 1, "third:y");
  EXPECT_EQ(g_opened.back(), "third:y|-");
}

TEST_F(Places, AddEditAndUpdateCheckTheDescriptionWithinTheFolder) {
  QelWord folder = Folder(0, "Places here");
  QelWord other = Add(folder, "Other", 0x20, ORG_KIND_FAVORITE);
  QelWord v = NewView(0x20120B, folder);
  org::View* view = ViewOf(v);
  QelWord keptForm = forms_.NewForm(0x1234);
  org::KeepPlaceText("qel://kept");
  org::KeepPlaceForm(keptForm);
  view->selected = reinterpret_cast<org::Item*>(folder);
  struct Case {
    const char* text;
    const char* box;
  };
  const Case refused[] = {
      {"   ", "Please provide a description."},
      {"other ", "That description is already in use in the current folder.  Please choose a different description."},
  };
  for (const Case& c : refused) {
    QelOperatorLogClear();
    EXPECT_EQ(org::AddPlace(view, c.text), 0u);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
  }
  Services::Get().calls.clear();
  EXPECT_EQ(org::AddPlace(view, "Kept place  "), 1u);
  QelWord kept = Org(MSG_ORG_FIND_PATH, folder, "Kept place");
  ASSERT_NE(kept, 0u);
  EXPECT_EQ(DataOf(kept), std::string("qel://kept") + '\0');
  EXPECT_EQ(Org(MSG_ORG_GET_FLAGS2, kept) & 0x800020u, 0x20u);
  std::vector<Call> closed = Services::Get().Of(SVC_DISPLAY, 232);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].args[1], keptForm);
  // Before a selected place, not inside it.
  view->selected = reinterpret_cast<org::Item*>(other);
  EXPECT_EQ(org::AddPlace(view, "First"), 1u);
  EXPECT_EQ(Children(folder), (std::vector<std::string>{"First", "Other", "Kept place"}));

  // Edit opens the edit form once, gives it a record id and fills it.
  QelWord editForm = forms_.NewForm(0);
  forms_.active = editForm;
  Services::Get().calls.clear();
  org::EditPlace(org::LiveItem(kept));
  std::vector<Call> sets = Services::Get().Of(SVC_DISPLAY, 240);
  ASSERT_EQ(sets.size(), 2u);
  uint32_t gid = static_cast<uint32_t>(forms_.Answer(47, {editForm}));
  EXPECT_NE(gid, 0u);
  EXPECT_EQ(sets[0].args[1], gid);
  EXPECT_EQ(sets[0].args[2], 1u);
  EXPECT_EQ(sets[0].text, "Kept place");
  EXPECT_EQ(sets[1].text, "qel://kept");
  Services::Get().calls.clear();
  org::EditPlace(org::LiveItem(kept));
  EXPECT_EQ(Services::Get().Of(SVC_DISPLAY, 298).size(), 1u);
  EXPECT_TRUE(Services::Get().Of(SVC_FORMS, MSG_FORMS_OPEN).empty());

  // Update through an object of that form: its own name in another case
  // is allowed, another place's name and long texts are not.
  QelWord field = forms_.NewObject(editForm);
  org::KeepPlaceText("qel://new");
  QelOperatorLogClear();
  EXPECT_EQ(org::UpdatePlace(field, "OTHER"), 0u);
  EXPECT_EQ(org::UpdatePlace(field, std::string(80, 'n').c_str()), 0u);
  EXPECT_EQ(org::UpdatePlace(field, "KEPT PLACE"), 1u);
  EXPECT_EQ(Name(kept), "KEPT PLACE");
  EXPECT_EQ(DataOf(kept), std::string("qel://new") + '\0');
  EXPECT_EQ(BoxTexts().size(), 1u);
  // The form object gone, the entry goes: the next Edit opens a new form.
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_OBJECT_DESTROYED, &result, 1, editForm);
  EXPECT_EQ(org::UpdatePlace(field, "Again"), 0u);
  Services::Get().calls.clear();
  org::EditPlace(org::LiveItem(kept));
  EXPECT_EQ(Services::Get().Of(SVC_FORMS, MSG_FORMS_OPEN).size(), 1u);
}

TEST_F(Places, APlaceDroppedOnTheDesktopBecomesAShellLinkToTheProgram) {
  std::string desktop = app_.Host("Desktop");
  std::filesystem::create_directories(desktop);
  std::string winDesktop = app_.Win() + "\\Desktop";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                         &key),
            ERROR_SUCCESS);
  RegSetValueEx(key, "Desktop", 0, REG_SZ, reinterpret_cast<const BYTE*>(winDesktop.c_str()),
                static_cast<DWORD>(winDesktop.size() + 1));
  RegCloseKey(key);
  const char screenName[] = "Jane Smith1";
  DB_Put(GID_LAST_SCREEN_NAME, screenName, sizeof screenName);
  struct Case {
    const char* title;
    const char* file;  // on the desktop
  };
  const Case cases[] = {
      {"http://Weather: Today/Now", "Weather  Today Now.lnk"},
      {"a*b?c\"d<e>f|g\\h", "a b c d e f g h.lnk"},
      {"HTTP://", "QEL.EXE.lnk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    org::DropRecordBuffer record(c.title, "qel://say \"hi\"");
    org::PlaceToDesktop(record.get());
    std::string link = desktop + "/" + c.file;
    ASSERT_TRUE(std::filesystem::exists(link)) << link;
    FILE* pipe = popen(("lnkinfo '" + link + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    ASSERT_EQ(pclose(pipe), 0) << out;
    EXPECT_NE(out.find("Command line arguments\t\t: -nJaneSmith1 -u\"qel://say %22hi%22\""), std::string::npos) << out;
    EXPECT_NE(out.find("\\QEL.EXE\n"), std::string::npos) << out;
  }
  // Without a desktop folder: the member is told, nothing is retried.
  RegDeleteKey(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
  QelOperatorLogClear();
  org::DropRecordBuffer record("Place", "qel://x");
  org::PlaceToDesktop(record.get());
  EXPECT_EQ(BoxTexts(),
            std::vector<std::string>{"Qel was unable to create shortcut on the desktop.  Do you want to try again?"});
}

}  // namespace
