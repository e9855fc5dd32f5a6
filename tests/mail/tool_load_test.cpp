// The mail tool as the client runs it: the tool file loaded by the real
// loader beside the organizer, its exports and registrations, and what is
// left on the bus after it ends.
#include <cstdio>
#include <string>

#include "mail_world.h"
#include "qel/gid.h"
#include "qel/loader.h"

namespace mailtest {
namespace {

// Handlers of the test on the chains the mail tool registers on, put there
// before the tool loads: one at the head of each chain, so the tool's own
// head registrations come before it.
struct Probe {
  int calls = 0;
  bool sawMarkFirst = false;
};
Probe g_mipProbe, g_keyProbe, g_atomProbe, g_muiProbe;

QelWord MipProbe(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  ++g_mipProbe.calls;
  // Message 18 marks the form: when the mail tool is ahead of this probe,
  // the mark is already there.
  if (msg == MSG_MIP_MARK_FORM && nargs > 0) g_mipProbe.sawMarkFirst = GetVariableLong(args[0], 130) == 1;
  return 0;
}
QelWord KeyProbe(uint32_t msg, uint32_t*, uint32_t, const QelWord*) {
  ++g_keyProbe.calls;
  // Message 35 ends a line: ahead of this probe the tool stored it.
  if (msg == 35) g_keyProbe.sawMarkFirst = Org(MSG_ORG_FIND_PATH, QelWord{0}, "Mail\\Incoming/Saved Mail") != 0 &&
                                            Org(MSG_ORG_FIND_CHILD, Org(MSG_ORG_FIND_PATH, QelWord{0},
                                                                        "Mail\\Incoming/Saved Mail"),
                                                QelWord{0}, QelWord{77}) != 0;
  return 0;
}
QelWord AtomProbe(uint32_t, uint32_t*, uint32_t, const QelWord*) {
  ++g_atomProbe.calls;
  return 0;
}
QelWord MuiProbe(uint32_t, uint32_t*, uint32_t, const QelWord*) {
  ++g_muiProbe.calls;
  return 0;
}

class ToolFile : public MailWorld {
 protected:
  void SetUp() override {
    MailWorld::SetUp();
    g_mipProbe = g_keyProbe = g_atomProbe = g_muiProbe = Probe{};
    ToolRegister(TOOL_CLASS_MSG, SVC_MIP, MipProbe, "test", 1);
    ToolRegister(TOOL_CLASS_MSG, SVC_KEYSTORE, KeyProbe, "test", 1);
    ToolRegister(TOOL_CLASS_ATOM, ATOM_PROTO_MIP, AtomProbe, "test", 0);
    ToolRegister(TOOL_CLASS_MUI, ORG_MUI_PROTOCOL, MuiProbe, "test", 0);
  }
  void TearDown() override {
    ToolUnRegister(TOOL_CLASS_MSG, SVC_MIP, MipProbe);
    ToolUnRegister(TOOL_CLASS_MSG, SVC_KEYSTORE, KeyProbe);
    ToolUnRegister(TOOL_CLASS_ATOM, ATOM_PROTO_MIP, AtomProbe);
    ToolUnRegister(TOOL_CLASS_MUI, ORG_MUI_PROTOCOL, MuiProbe);
    MailWorld::TearDown();
  }
};

TEST_F(ToolFile, ExportsItsEntryPointsByNameAndCarriesItsRecords) {
  const std::string names = Output("nm -D --defined-only '" + std::string(QEL_APP_DIR) + "/TOOL/Qelpost.QEL'") + "\n";
  for (const char* name : {"ToolInit", "ToolEnd", "ToolGetEnv", "ToolSetEnv", "ToolAtomHandler", "ToolAtomHandler2",
                           "ToolNotifyHandler", "MuiNotifyHandler", "ToolFileHandler", "ToolMsgHandler",
                           "MipMsgHandler", "AddressBookHandler", "AddressBookPersonHandler",
                           "AddressBookGroupHandler", "NewsReferenceHandler", "DiceNotifyHandler", "TimerHandler",
                           "AddScreenName"}) {
    EXPECT_NE(names.find(std::string(" T ") + name + "\n"), std::string::npos) << name;
  }
  Start(true);
  const ToolRecord* record = LoaderGetToolInfo(QELPOST_TOOL_ID);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->initialised);
  EXPECT_STREQ(record->name, "Qelpost");
  HRSRC req = FindResource(record->module, "QELTOOLREQ", MAKEINTRESOURCE(10));
  ASSERT_NE(req, nullptr);
  const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(record->module, req)));
  ASSERT_EQ(SizeofResource(record->module, req), 24u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 16), "QELTOOLREQ      ");
  EXPECT_EQ(bytes[20], 15);
}

TEST_F(ToolFile, RegistersAtTheHeadOfTheServiceAndKeyStoreAndEndsLeavingOnlyOthersHandlers) {
  Start(true);
  // SVC_MIP: the tool runs before the probe that was there first.
  Mip(MSG_MIP_MARK_FORM, DisplayFake::ObjectOf(0x00201217, 0));
  EXPECT_EQ(g_mipProbe.calls, 1);
  EXPECT_TRUE(g_mipProbe.sawMarkFirst);
  // SVC_KEYSTORE: a line announced by the key-store tool is stored before
  // the probe sees its end.
  for (auto [msg, arg] : std::vector<std::pair<uint16_t, QelWord>>{
           {32, 0}, {36, 0}, {37, 77}, {34, W("Line from the key store")}, {35, 0}, {33, 0}}) {
    Send(SVC_KEYSTORE, msg, arg);
  }
  EXPECT_TRUE(g_keyProbe.sawMarkFirst);
  const QelWord incoming = Folder("Mail\\Incoming/Saved Mail");
  ASSERT_NE(incoming, 0u);
  EXPECT_EQ(ChildNames(incoming), std::vector<std::string>{"Line from the key store"});
  // The atom protocols: the probe came first and passes, the tool then
  // takes the atoms (a mail record is made and its id read).
  Deliver(40, Atoms().Start(ATOM_PROTO_MIP).Add(ATOM_PROTO_MIP, 0).Number(ATOM_PROTO_MIP, 14, 9).End());
  EXPECT_GT(g_atomProbe.calls, 0);
  // The tool ends: its handlers are gone, the probes stay. The tool file
  // is unloaded, so a handler left behind would be called into unmapped
  // code.
  Stop();
  const Probe mip = g_mipProbe, key = g_keyProbe, atom = g_atomProbe, mui = g_muiProbe;
  Mip(MSG_MIP_IS_BUSY);
  Send(SVC_KEYSTORE, 35);
  Deliver(41, Atoms().Start(ATOM_PROTO_MIP).Add(ATOM_PROTO_MIP, 0).End());
  Deliver(42, Atoms().Start(ATOM_PROTO_MIPLIST).Add(ATOM_PROTO_MIPLIST, 3).End());
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MUI, ORG_MUI_PROTOCOL, ORG_MUI_NEW_STASHERY, &rc, 0);
  ToolSendMsg(TOOL_CLASS_FILE, SVC_FILE, 20, &rc, 0);
  Broadcast(NOTIFY_HOTKEY, {0, 0x1B});
  Broadcast(NOTIFY_STREAM_CLOSED, {0, 41, 0, 0});
  EXPECT_EQ(g_mipProbe.calls, mip.calls + 1);
  EXPECT_EQ(g_keyProbe.calls, key.calls + 1);
  EXPECT_EQ(g_atomProbe.calls, atom.calls + 1);
  EXPECT_EQ(g_muiProbe.calls, mui.calls + 1);
}

}  // namespace
}  // namespace mailtest
