// The forms the mail tool fills, with the real display tool building them
// from the stored forms of app/FORMS: the status window and status box,
// the mailbox and its tabs, replies and forwards with the answered mail
// quoted, and the compose form.
#include <cstring>
#include <string>

#include "mail_internal.h"
#include "mail_world.h"
#include "outside_calls.h"
#include "qel/display.h"
#include "qel/form_object.h"
#include "qel/gid.h"
#include "qel/mem.h"

namespace mailtest {
namespace {

using namespace mail;

constexpr uint32_t kTextWindow = 0x002000E9;  // 32-233, a form with an edit field (RID 1)

// The last form the tool gave a window id (SVC_DISPLAY 247), seen on its
// way to the display tool.
QelWord g_lastNamed = 0;
QelWord NameWatch(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (msg == MSG_DISPLAY_SET_GID && nargs >= 2 && args[0] == kAddrObject) g_lastNamed = args[1];
  return 0;
}

class MailForms : public MailWorld {
 protected:
  MailForms() { realDisplay_ = true; }
  void SetUp() override {
    MailWorld::SetUp();
    Start();
    ToolRegister(TOOL_CLASS_MSG, SVC_DISPLAY, NameWatch, "watch", 1);
  }
  void TearDown() override {
    ToolUnRegister(TOOL_CLASS_MSG, SVC_DISPLAY, NameWatch);
    // The stand-in reading windows are never shown (the display tool draws
    // no windows yet), so they never tell their end: the map forgets them.
    WindowMapClear();
    MailWorld::TearDown();
  }
  // The text of a field of an open form: its window's text once it has
  // one, else the text waiting for the window.
  static std::string TextOf(uint32_t gid, uint32_t rid) {
    auto* object = reinterpret_cast<FormObject*>(ObjectOf(gid, rid));
    if (object == nullptr) return "<none>";
    if (object->hwnd != nullptr) {
      char text[4096] = "";
      GetWindowText(object->hwnd, text, sizeof text);
      return text;
    }
    return object->pendingText != nullptr ? object->pendingText : "";
  }
  // A stored mail of the Stashery shown in a window of its own: the text
  // window stands for a reading window, its object 1 holding the mail's
  // text. Answers the window's form object.
  QelWord ShowMail(MailRecord* r, const char* text) {
    const QelWord incoming = Folder("Mail\\Incoming/Saved Mail");
    const QelWord item = NewMailItem(MAIL_KIND_LISTED, 40, "stored", r->mailId);
    Org(MSG_ORG_INSERT_CHILD, incoming, item);
    PackAndWrite(item, r);
    OpenForm(kTextWindow);
    const QelWord form = FormByGid(kTextWindow);
    const uint32_t window = WindowAdd(item);
    DisplayOn(MSG_DISPLAY_SET_GID, form, 0, QelWord{window});
    DisplayAt(MSG_DISPLAY_SET_TEXT, window, 1, text);
    return form;
  }
};

TEST_F(MailForms, StatusLinesGoToTheStatusWindowAndDeferredTextToTheStatusBox) {
  Mip(MSG_MIP_STATUS, "Retrieving mail");
  ASSERT_NE(FormByGid(GID_FORM_STATUS_WINDOW), 0u);
  Mip(MSG_MIP_STATUS, "Done");
  const std::string lines = TextOf(GID_FORM_STATUS_WINDOW, 1);
  EXPECT_EQ(lines.rfind("Retrieving mail (", 0), 0u) << lines;
  EXPECT_NE(lines.find("Done ("), std::string::npos) << lines;
  T().state = MAIL_STATE_LIST_FOLDER;
  Deliver(80, Atoms().Start(ATOM_PROTO_MIP).Add(ATOM_PROTO_MIP, 52).Add(ATOM_PROTO_MIP, 5, "\x01Kept for 30 days")
                  .Add(ATOM_PROTO_MIP, 53).End());
  T().state = MAIL_STATE_IDLE;
  ASSERT_NE(FormByGid(GID_FORM_STATUS_BOX), 0u);
  EXPECT_EQ(TextOf(GID_FORM_STATUS_BOX, 1), "Kept for 30 days");
}

TEST_F(MailForms, TheMailboxOpensWithItsTabsAndSwitchesToTheOneAskedFor) {
  Mip(MSG_MIP_OPEN_MAILBOX);
  ASSERT_NE(FormByGid(GID_FORM_MAILBOX), 0u);
  for (uint32_t rid : {99u, 91u, 92u, 93u, 81u, 82u, 83u}) EXPECT_NE(ObjectOf(GID_FORM_MAILBOX, rid), 0u) << rid;
  auto* tabs = reinterpret_cast<FormObject*>(ObjectOf(GID_FORM_MAILBOX, 99));
  EXPECT_EQ(tabs->kind, FORM_KIND_TAB_CONTROL);
  MipAction(31, 0, 0);
  EXPECT_EQ(tabs->value, 2);
  MipAction(30, 0, 0);
  EXPECT_EQ(tabs->value, 1);
  EXPECT_EQ(Display().opened.size(), 0u);  // the real display service: the fake saw nothing
}

// (Quoting reads the reading window's view, which the display tool gives
// out once it draws its windows: MailReply below quotes through the
// recording display service.)
TEST_F(MailForms, AReplyToAllIsAddressedToEveryoneButTheMember) {
  SetVariableString(T().displayRoot, 3, "Jane Smith1  ");
  Broadcast(81);  // the screen name is taken from the display's root
  MailRecord* r = MailNew();
  r->mailId = 901;
  r->subject = TextCopy("Re: RE:Lunch");
  r->date = TextCopy("Fri, 07 Mar 1997");
  r->from = TextCopy("ann@example.com\tAnn Lee");
  r->to = TextCopy("Jane Smith1\n carl@example.net");
  r->cc = TextCopy("dana@example.com\n eve@example.com");
  const QelWord window = ShowMail(r, "Shall we meet?");
  MipAction(2, window, 0);
  MailFree(r);
  const QelWord reply = FormByGid(GID_FORM_REPLY);
  ASSERT_NE(reply, 0u);
  EXPECT_EQ(TextOf(GID_FORM_REPLY, 3), "ann@example.com, carl@example.net");
  EXPECT_EQ(TextOf(GID_FORM_REPLY, 5), "dana@example.com, eve@example.com");
  EXPECT_EQ(TextOf(GID_FORM_REPLY, 8), "Re: Lunch");
  EXPECT_EQ(GetVariableLong(reply, 130), 1u);
}

TEST_F(MailForms, AForwardCarriesTheMailIdAndNoAddresses) {
  MailRecord* r = MailNew();
  r->mailId = 902;
  r->subject = TextCopy("Parking");
  r->from = TextCopy("facilities@example.com");
  r->to = TextCopy("all@example.com");
  const QelWord window = ShowMail(r, "The garage is closed.");
  MipAction(1, window, 0);
  MailFree(r);
  ASSERT_NE(FormByGid(GID_FORM_FORWARD), 0u);
  EXPECT_EQ(TextOf(GID_FORM_FORWARD, 1), "902");
  EXPECT_EQ(GetVariableLong(FormByGid(GID_FORM_FORWARD), 129), 902u);
  EXPECT_EQ(TextOf(GID_FORM_FORWARD, 3), "");
  EXPECT_EQ(TextOf(GID_FORM_FORWARD, 8), "Fwd: Parking");
  // The body is a rich-text view: its text is the rich-text tool's (not
  // loaded here), not the field's.
  auto* body = reinterpret_cast<FormObject*>(ObjectOf(GID_FORM_FORWARD, 12));
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->ownerTool, 75u);
}

TEST_F(MailForms, ComposeTakesTheSubjectFromTheAddressOnlyWhenNoneIsGiven) {
  const struct {
    const char* to;
    const char* subject;
    const char* wantTo;
    const char* wantSubject;
  } cases[] = {
      {"ann@example.com?subject=Lunch", "", "ann@example.com", "Lunch"},
      {"ann@example.com?SUBJECT  =Hi there", "", "ann@example.com", "Hi there"},
      {"ann@example.com?subjects=x", "", "ann@example.com?subjects=x", ""},
      {"ann@example.com?subj=x", "", "ann@example.com?subj=x", ""},
      {"ann@example.com?subject=x", "Given", "ann@example.com?subject=x", "Given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    // As the organizer sends it: to, cc, subject, file, text.
    g_lastNamed = 0;
    EXPECT_EQ(Mip(MSG_MIP_COMPOSE, c.to, "", c.subject, QelWord{0}, ""), 1u);
    const QelWord form = g_lastNamed;
    ASSERT_NE(form, 0u);
    EXPECT_EQ(TextOf(FormGid(form), 3), c.wantTo);
    EXPECT_EQ(TextOf(FormGid(form), 8), c.wantSubject);
    EXPECT_EQ(GetVariableLong(form, 130), 1u);
    Send(SVC_DISPLAY, MSG_DISPLAY_CLOSE, QelWord{kAddrObject}, form, QelWord{0}, QelWord{0});
  }
}

TEST_F(MailForms, AComposedFileListIsStoredWithTheMailAndComesBackWhenItIsEdited) {
  const std::string file = "C:\\files\\notes.txt";
  Mip(MSG_MIP_COMPOSE, "ann@example.com", "", "Notes", file.c_str(), "");
  const QelWord compose = g_lastNamed;
  ASSERT_NE(compose, 0u);
  EXPECT_EQ(TextOf(FormGid(compose), 20), file);
  // The file service keeps the form's list: one field of 260 bytes.
  uint32_t count = 0;
  const auto* list = reinterpret_cast<const char*>(Send(SVC_FILE, 73, compose, &count));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(count, 260u);
  EXPECT_STREQ(list, file.c_str());
  // Stored as a waiting mail: the list is a part of the record.
  SaveComposed(compose);
  const std::vector<QelWord> waiting = Children(Folder("Mail\\Mail Waiting To Be Sent"));
  ASSERT_EQ(waiting.size(), 1u);
  MailRecord* r = UnpackItem(waiting[0]);
  ASSERT_NE(r, nullptr);
  const MailPiece* kept = nullptr;
  for (const MailPiece* p = r->parts; p != nullptr; p = p->next) {
    if (p->kind == PART_FILE_LIST) kept = p;
  }
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->length, 261u);
  EXPECT_STREQ(reinterpret_cast<const char*>(kept->data), file.c_str());
  // (The display tool gives out no field texts while it draws no windows:
  // the stored mail gets its fields here.)
  MailRecord* full = RecordFromArguments("ann@example.com", "", "Notes", file.c_str(), "Text.");
  MailAddPiece(full, PART_FILE_LIST, kept->data, kept->length);
  PackAndWrite(waiting[0], full);
  MailFree(full);
  MailFree(r);
  // The compose window shows the stored mail now: editing it brings that
  // window forward. Once it is closed, the editing form gets the fields
  // and the list back.
  g_lastNamed = 0;
  EditWaitingMail(waiting[0]);
  EXPECT_EQ(g_lastNamed, 0u);
  WindowRemove(FormGid(compose));
  Send(SVC_DISPLAY, MSG_DISPLAY_CLOSE, QelWord{kAddrObject}, compose, QelWord{0}, QelWord{0});
  EditWaitingMail(waiting[0]);
  const QelWord edit = g_lastNamed;
  ASSERT_NE(edit, 0u);
  EXPECT_EQ(TextOf(FormGid(edit), 3), "ann@example.com");
  EXPECT_EQ(TextOf(FormGid(edit), 8), "Notes");
  EXPECT_EQ(TextOf(FormGid(edit), 20), file);
  EXPECT_EQ(GetVariableLong(edit, 130), 1u);
  count = 0;
  list = reinterpret_cast<const char*>(Send(SVC_FILE, 73, edit, &count));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(count, 260u);
  EXPECT_STREQ(list, file.c_str());
}

TEST_F(MailForms, TheHostOpensTheComposeFormMarked) {
  Deliver(81, Atoms().Start(ATOM_PROTO_MIP).Number(ATOM_PROTO_MIP, 54, 0).End());
  const QelWord compose = FormByGid(GID_FORM_COMPOSE);
  ASSERT_NE(compose, 0u);
  EXPECT_EQ(GetVariableLong(compose, 130), 1u);
}

}  // namespace
}  // namespace mailtest
