// The address book: persons checked before they are stored, addresses
// pasted from the platform clipboard (several become a group with Shift),
// persons and groups dropped on a compose form's To and CC fields, and
// groups added through MSG_MIP_ADDRBOOK_ADD.
#include <cstring>
#include <string>
#include <vector>

#include "mail_internal.h"
#include "mail_strings.h"
#include "mail_world.h"
#include "plat/disk.h"
#include "plat/input.h"
#include "plat/operator.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qelpost_exports.h"

namespace mailtest {
namespace {

using namespace mail;

// These tests drive the address book from four sides: the person form's command, a clipboard
// paste, a drop on a compose form's field and a group added by message. The fixture starts the
// mail tool on a fresh world and reads the stored items back, so a test compares what was really
// written and not only what a form shows. Forms are reached through the display fake by form and
// field number, and message boxes through the operator's log. An answer has to be queued before
// the command that may open a box.
constexpr uint32_t kPersonForm = 0x002917F6;   // 41-6134
// The high word holds the first number of the pair and the low word the second: 0x0029 is 41 and
// 0x17F1 is 6129.
constexpr uint32_t kGroupForm = 0x002917F1;    // 41-6129
constexpr uint32_t kComposeForm = 0x00201215;  // 32-4629
// Field numbers count within one form, so kRidAddress and kRidTo can both be 3; a field is found
// only by form and number together.
enum : uint32_t { kRidAddress = 3, kRidGroupList = 2, kRidTo = 3, kRidCc = 5, kRidSubject = 7 };

class AddressBook : public MailWorld {
 protected:
  void SetUp() override {
    MailWorld::SetUp();
    Start();
    RebuildFolders();
    // Comes last, so that the log counts in the tests start after the setup.
    QelOperatorReset();
  }
  static QelWord Book() { return MailFolder(MailString(kStrAddressBook)); }
  // Unpacks each child by its kind and gives a person as its address and a group as "name: list".
  // An item that does not unpack adds nothing, so it shows up as a missing entry.
  static std::vector<std::string> Addresses() {
    std::vector<std::string> out;
    for (QelWord item : Children(Book())) {
      uint32_t length = 0;
      auto* data = reinterpret_cast<uint8_t*>(Org(MSG_ORG_READ_DATA, item, QelWord{0}, &length));
      AddressPerson p;
      std::string name, list;
      if (ItemKind(item) == MAIL_KIND_PERSON && UnpackPerson(data, length, &p)) out.push_back(p.address);
      if (ItemKind(item) == MAIL_KIND_GROUP && UnpackGroup(data, length, &name, &list)) out.push_back(name + ": " + list);
      // The buffer read for this item is released on each turn; the strings in out are copies of
      // their own.
      Mem_Free2(data);
    }
    return out;
  }
  static void Clipboard(const std::string& text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // One byte more than the text, for the terminating zero that CF_TEXT needs.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    std::memcpy(GlobalLock(h), text.c_str(), text.size() + 1);
    GlobalUnlock(h);
    // The clipboard owns the block once it has taken it, so it is not freed here.
    SetClipboardData(CF_TEXT, h);
    CloseClipboard();
  }
  // The Shift key through the platform's input, into a focused window.
  void Shift(bool down) {
    // The window is made on the first call only and keeps the focus for the later ones.
    if (focus_ == nullptr) {
      WNDCLASS wc = {};
      wc.lpfnWndProc = DefWindowProc;
      wc.lpszClassName = "MailTestFocus";
      RegisterClass(&wc);
      focus_ = CreateWindow("MailTestFocus", "", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
      SetFocus(focus_);
    }
    QelInputKey(VK_SHIFT, down ? TRUE : FALSE);
    // GetKeyState follows the key messages this thread has taken from its queue, so messages are
    // pumped until it agrees; a negative value means the key is down. Running out of time is not
    // reported here.
    PumpUntil([&] { return (GetKeyState(VK_SHIFT) < 0) == down; }, 2000);
  }
  void TearDown() override {
    if (focus_ != nullptr) DestroyWindow(focus_);
    MailWorld::TearDown();
  }
  HWND focus_ = nullptr;
};

TEST_F(AddressBook, APersonIsStoredOnlyWithOneValidAddress) {
  struct Case {
    const char* address;
    const char* box;  // the start of the box's text, or none
  } cases[] = {
      {"ann@example.com", nullptr},
      {"  bob@example.com ", nullptr},
      {"ann@example.com, bob@example.com", "This is not a valid e-mail address:"},
      {"", "Please"},
  };
  std::vector<std::string> want;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Send(SVC_FORMS, MSG_FORMS_OPEN, QelWord{kPersonForm});
    Display().texts[{kPersonForm, kRidAddress}] = c.address;
    QelOperatorLogClear();
    // Queued for every case, even where no box is expected, so that an unexpected box is answered
    // and then shows in the log count.
    QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, IDOK);
    AddressBookCommand(39, DisplayFake::ObjectOf(kPersonForm, 0));
    if (c.box == nullptr) {
      std::string a = c.address;
      want.push_back(a.substr(a.find_first_not_of(' '), a.find_last_not_of(' ') - a.find_first_not_of(' ') + 1));
      EXPECT_EQ(QelOperatorLogCount(), 0);
    } else {
      ASSERT_EQ(QelOperatorLogCount(), 1);
      QelUiLogEntry box;
      QelOperatorLogEntry(0, &box);
      // rfind from position 0 can match only at the very start, so this tests a prefix.
      EXPECT_EQ(std::string(box.text).rfind(c.box, 0), 0u) << box.text;
    }
    // Drops an answer that was not used, which would otherwise wait for a box of the next case.
    QelOperatorClearQueue();
    EXPECT_EQ(Addresses().size(), want.size());
  }
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"ann@example.com", "bob@example.com"}));
}

TEST_F(AddressBook, PastingThreeAddressesMakesThreePersonsOrAGroupWithShift) {
  Clipboard("ann@example.com, bob@example.com, cy@example.com");
  Shift(true);
  ASSERT_NE(GetKeyState(VK_SHIFT) & 0x8000, 0);
  AddressBookHandler(0, 0, 23, 0, 0);
  Shift(false);
  EXPECT_EQ(Display().Text(kGroupForm, kRidGroupList), "ann@example.com, bob@example.com, cy@example.com");
  EXPECT_TRUE(Addresses().empty());
  AddressBookHandler(0, 0, 23, 0, 0);
  // Three and not more: the paste with Shift only filled the group form and stored nothing.
  EXPECT_EQ(Addresses().size(), 3u);
  EXPECT_EQ(QelOperatorLogCount(), 0);
}

// Persons that could not be written (a full disk) are not passed over in
// silence: the member is told the address book was not updated.
TEST_F(AddressBook, PastedAddressesThatCannotBeWrittenAreToldAsNotSaved) {
  Clipboard("ann@example.com, bob@example.com");
  QelDiskFailWritesAfter(0, QEL_DISK_FAIL_STICKY);
  AddressBookHandler(0, 0, 23, 0, 0);
  QelDiskClearWriteFailure();
  EXPECT_TRUE(Addresses().empty());
  // Two addresses fail, yet the member sees a single box.
  ASSERT_EQ(QelOperatorLogCount(), 1);
  QelUiLogEntry box;
  QelOperatorLogEntry(0, &box);
  EXPECT_STREQ(box.text, MailString(kStrBookNotSaved));
}

TEST_F(AddressBook, DropsFillToAndCcAndGroupsComeFromOtherTools) {
  Mip(MSG_MIP_ADDRBOOK_ADD, "Team", "ann@example.com, bob@example.com");
  ASSERT_EQ(Addresses(), (std::vector<std::string>{"Team: ann@example.com, bob@example.com"}));
  const QelWord group = Children(Book())[0];
  Send(SVC_FORMS, MSG_FORMS_OPEN, QelWord{kComposeForm});
  SetVariableLong(DisplayFake::ObjectOf(kComposeForm, 0), 130, 1);
  // To starts with an address and CC empty, which covers both ways of adding: after a ", " and
  // without one.
  Display().texts[{kComposeForm, kRidTo}] = "cy@example.com";
  struct Case {
    uint32_t rid;
    QelWord accepted;
  } cases[] = {{kRidTo, 1}, {kRidCc, 1}, {kRidSubject, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rid);
    const QelWord field = DisplayFake::ObjectOf(kComposeForm, c.rid);
    EXPECT_EQ(AddressDrop(field, group, 0), c.accepted);  // may it drop?
    // The call with 0 only asks and the one with 1 drops. If asking changed the field too, the
    // addresses would stand twice in the texts compared below.
    EXPECT_EQ(AddressDrop(field, group, 1), c.accepted);
  }
  EXPECT_EQ(Display().Text(kComposeForm, kRidTo), "cy@example.com, ann@example.com, bob@example.com");
  EXPECT_EQ(Display().Text(kComposeForm, kRidCc), "ann@example.com, bob@example.com");
  EXPECT_EQ(Display().Text(kComposeForm, kRidSubject), "");
}

}  // namespace
}  // namespace mailtest
