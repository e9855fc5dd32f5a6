// Replies and forwards quoting the answered mail: the reading window's
// markup when it has some, else its plain text converted by the form
// service (unless the mail keeps its text); nothing without a sender.
#include <string>

#include "mail_internal.h"
#include "mail_world.h"
#include "outside_calls.h"
#include "qel/gid.h"

namespace mailtest {
namespace {

using namespace mail;

class MailReply : public MailWorld {
 protected:
  void SetUp() override {
    MailWorld::SetUp();
    Start();
  }
  // The mail stored in an item and shown in a window (the recording
  // display keeps the window's texts). Answers the window's form object.
  QelWord ShowMail(MailRecord* r) {
    const QelWord item = NewMailItem(MAIL_KIND_LISTED, 40, "stored", r->mailId);
    Org(MSG_ORG_INSERT_CHILD, Folder("Mail\\Incoming/Saved Mail"), item);
    PackAndWrite(item, r);
    const uint32_t window = WindowAdd(item);
    Display().open.insert(window);
    window_ = window;
    return DisplayFake::ObjectOf(window, 0);
  }
  uint32_t window_ = 0;
};

TEST_F(MailReply, TheAnsweredMailIsQuotedFromTheViewsMarkupOrItsConvertedText) {
  const std::string big(70000, 'q');
  struct Case {
    const char* what;
    const char* from;
    uint32_t keepText;
    uint32_t convert;  // record 20-0-100
    std::string markup, plain;
    std::string quoted;  // "" : nothing quoted
  };
  const Case cases[] = {
      {"markup", "ann@example.com\tAnn", 0, 1, "<B>Hi</B>", "Hi", "<B>Hi</B>"},
      {"plain, converted", "ann@example.com", 0, 1, "", "Hi\r\nthere", "> Hi\r\n> there"},
      {"plain, kept as it is", "ann@example.com", 1, 1, "", "Hi\r\nthere", "Hi\r\nthere"},
      {"plain, conversion off", "ann@example.com", 0, 0, "", "Hi", "Hi"},
      {"no sender", "", 0, 1, "<B>Hi</B>", "Hi", ""},
      {"no text", "ann@example.com", 0, 1, "", "", ""},
      {"a long text", "ann@example.com", 0, 0, "", big, big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRecord(100, c.convert);
    MailRecord* r = MailNew();
    r->mailId = 7;
    r->subject = TextCopy("Lunch");
    r->date = TextCopy("Fri, 07 Mar 1997");
    if (*c.from != 0) r->from = TextCopy(c.from);
    r->keepText = c.keepText;
    const QelWord window = ShowMail(r);
    MailFree(r);
    if (!c.markup.empty()) Display().markup[{window_, 1}] = c.markup;
    if (!c.plain.empty()) Display().texts[{window_, 1}] = c.plain;
    Display().texts[{GID_FORM_REPLY, 12}].clear();
    MipAction(0, window, 0);
    const std::string body = Display().Text(GID_FORM_REPLY, 12);
    if (c.quoted.empty()) {
      EXPECT_EQ(body, "");
    } else {
      EXPECT_EQ(body, "In a message dated Fri, 07 Mar 1997, ann@example.com writes:\r\n\r\n" + c.quoted);
    }
    EXPECT_EQ(Display().currentText, "Re: Lunch");
  }
  WindowMapClear();
}

}  // namespace
}  // namespace mailtest
