// The organizer started in the test process over a temporary application
// folder (with its record database), and recording stand-ins for the
// services it talks to: the session (online or not, as the test says), the
// form store, the display service (answering as the test says), the file
// service, the transfer service, the mail tool, the key store (values the
// test sets) and the request service (handles counted from 1).
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "org_messages.h"
#include "org_test_env.h"
#include "organizer.h"
#include "plat/operator.h"
#include "qel/bus.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/timer_event.h"
#include "service.h"
#include "../support/operator_log.h"

namespace orgtest {

// One call a stand-in received.
struct Call {
  int16_t service;
  uint16_t msg;
  std::vector<QelWord> args;
  std::string text;  // the text argument the test cares about, when there is one
};

class Services {
 public:
  static Services& Get() {
    static Services s;
    return s;
  }
  uint32_t online = 1;
  uint32_t transferActive = 0;
  uint32_t autoSession = 0;
  FileSaveAsRecord saveAs = {};     // the save dialog's answer
  bool saveAsChosen = false;
  std::string filePath;             // MSG_FILE_GET field 8
  uint16_t nextTypeId = 77;
  std::vector<Call> calls;
  // Display messages the test answers (else 0: no form is open), or, with
  // realDisplay, that pass on to the display tool the test loaded.
  bool realDisplay = false;
  std::function<QelWord(uint16_t msg, const std::vector<QelWord>& args)> display;
  // Key store values by (record, key).
  std::map<std::pair<uint32_t, std::string>, std::string> keys;
  QelWord nextRequest = 1;
  // Answers of SVC_MAIN, recorded.

  std::vector<Call> Of(int16_t service, uint16_t msg) const {
    std::vector<Call> out;
    for (const Call& c : calls) {
      if (c.service == service && c.msg == msg) out.push_back(c);
    }
    return out;
  }

  void Install() {
    calls.clear();
    display = nullptr;
    realDisplay = false;
    keys.clear();
    nextRequest = 1;
    for (const auto& [service, handler] : Handlers()) ToolRegister(TOOL_CLASS_MSG, service, handler, "test", 1);
  }
  void Remove() {
    for (const auto& [service, handler] : Handlers()) ToolUnRegister(TOOL_CLASS_MSG, service, handler);
  }

 private:
  static QelWord Record(int16_t service, uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args,
                        int textArg) {
    Call c{service, static_cast<uint16_t>(msg), {}, ""};
    for (uint32_t i = 0; args != nullptr && i < nargs; ++i) c.args.push_back(args[i]);
    if (textArg >= 0 && static_cast<uint32_t>(textArg) < nargs && args[textArg] != 0) {
      c.text = reinterpret_cast<const char*>(args[textArg]);
    }
    Get().calls.push_back(c);
    *result = 1;
    return 0;
  }
  static QelWord Session(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
    Record(SVC_SESSION, msg, result, nargs, args, -1);
    return msg == MSG_SESSION_IS_ONLINE ? Get().online : 0;
  }
  static QelWord Forms(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
    return Record(SVC_FORMS, msg, result, nargs, args, -1);
  }
  static QelWord Display(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
    int text = msg == 273 ? 1 : msg == 240 ? 4 : -1;
    Record(SVC_DISPLAY, msg, result, nargs, args, text);
    if (Get().realDisplay) {
      *result = TOOL_RC_PASS;
      return 0;
    }
    if (!Get().display) return 0;  // no form is open
    return Get().display(static_cast<uint16_t>(msg), Get().calls.back().args);
  }
  static QelWord Keystore(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
    Record(SVC_KEYSTORE, msg, result, nargs, args, 1);
    if (msg != MSG_KEY_GET || nargs < 2 || args[1] == 0) return 0;
    // The answer is a copy the caller frees, as the key store's is.
    auto it = Get().keys.find({static_cast<uint32_t>(args[0]), reinterpret_cast<const char*>(args[1])});
    if (it == Get().keys.end()) return 0;
    auto* copy = static_cast<char*>(Mem_StdAlloc2(it->second.size() + 1, 0));
    memcpy(copy, it->second.c_str(), it->second.size() + 1);
    return reinterpret_cast<QelWord>(copy);
  }
  static QelWord Request(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
    // The data of MSG_REQUEST_ADD_DATA is kept as text.
    Record(SVC_REQUEST, msg, result, nargs, args, -1);
    if (msg == MSG_REQUEST_ADD_DATA && nargs >= 3 && args[1] != 0) {
      Get().calls.back().text.assign(reinterpret_cast<const char*>(args[1]), static_cast<size_t>(args[2]));
    }
    return msg == MSG_REQUEST_NEW ? Get().nextRequest++ : 0;
  }
  static QelWord Main(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
    return Record(SVC_MAIN, msg, result, nargs, args, -1);
  }
  static QelWord File(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
    Record(SVC_FILE, msg, result, nargs, args, msg == MSG_FILE_SAVE_AS ? 0 : -1);
    Services& s = Get();
    switch (msg) {
      case MSG_FILE_REGISTER_TYPE:
        return s.nextTypeId;
      case MSG_FILE_GET:
        return reinterpret_cast<QelWord>(s.filePath.c_str());
      case MSG_FILE_SAVE_AS:
        return s.saveAsChosen ? reinterpret_cast<QelWord>(&s.saveAs) : 0;
      default:
        return 0;
    }
  }
  static QelWord Xfer(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
    Record(SVC_XFER, msg, result, nargs, args, -1);
    return msg == MSG_XFER_IS_ACTIVE ? Get().transferActive : 0;
  }
  static QelWord Mip(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
    Record(SVC_MIP, msg, result, nargs, args, 0);
    // A mail sent: address, subject and body, kept while they are there.
    if (msg == 7 && nargs >= 5) {
      for (uint32_t i : {2u, 4u}) {
        Get().calls.back().text += std::string("|") + (args[i] != 0 ? reinterpret_cast<const char*>(args[i]) : "");
      }
    }
    return msg == 8 ? Get().autoSession : 0;
  }
  static const std::vector<std::pair<int16_t, ToolHandlerProc>>& Handlers() {
    static const std::vector<std::pair<int16_t, ToolHandlerProc>> h = {
        {SVC_SESSION, Session}, {SVC_FORMS, Forms},       {SVC_DISPLAY, Display}, {SVC_FILE, File},
        {SVC_XFER, Xfer},       {SVC_MIP, Mip},           {SVC_KEYSTORE, Keystore},
        {SVC_REQUEST, Request}, {SVC_MAIN, Main},
    };
    return h;
  }
};

// The texts of the message boxes shown.
inline std::vector<std::string> BoxTexts() { return OperatorLogTexts(QEL_UI_MESSAGEBOX); }

// A temporary application folder with a database and the organizer started
// on it; the screen name "Jane Smith1", online.
class OrganizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelOperatorReset();
    ASSERT_EQ(DatabaseCreateMainStore(app_.Win().c_str()), 1u);
    ASSERT_EQ(DatabaseInit(app_.Win().c_str()), 1u);
    LoaderUseAppDirectory(app_.Win().c_str());
    static uint32_t timersActive = 0;
    InitTimerSystem(&timersActive);
    Services::Get().online = 1;
    Services::Get().transferActive = 0;
    Services::Get().autoSession = 0;
    Services::Get().saveAsChosen = false;
    Services::Get().Install();
    SetLastname("Jane Smith1");
    Start();
  }
  void TearDown() override {
    Stop();
    Services::Get().Remove();
    DatabaseTerminate();
    LoaderUseAppDirectory(nullptr);
    QelOperatorReset();
  }
  void Start() {
    // The tool's own resources (dialogs, cursors) from a module beside the
    // test program.
    static HINSTANCE resources = LoadLibrary("OrgRes.dll");
    ASSERT_EQ(ToolInit(nullptr, nullptr, nullptr, 0, resources, nullptr, nullptr, 0), 0);
    started_ = true;
  }
  void Stop() {
    if (started_) ToolEnd(0);
    started_ = false;
  }
  void Restart() {
    Stop();
    Start();
  }
  // Host paths of the organizer's files.
  std::string GlobalFile() const { return app_.Host("Global.org"); }
  std::string StasheryFile() const { return app_.Host("ORGANIZE/janesmit.h1"); }

  // A new item (kind, flags, name) appended to parent (0: the current root).
  QelWord Add(QelWord parent, const char* name, uint32_t flags = 0, uint16_t kind = 5) {
    QelWord item = Org(MSG_ORG_NEW_ITEM, kind, flags, name);
    EXPECT_EQ(Org(MSG_ORG_APPEND_CHILD, parent, item), 1u) << name;
    return item;
  }
  std::string Name(QelWord item) { return NameOf(item); }
  // The names of the children of parent, in order.
  std::vector<std::string> Children(QelWord parent) {
    std::vector<std::string> out;
    for (QelWord c = Org(MSG_ORG_NTH_CHILD, parent, 0); c != 0; c = Org(MSG_ORG_NEXT, c)) out.push_back(Name(c));
    return out;
  }
  QelWord Find(const char* path) { return Org(MSG_ORG_FIND_PATH, 0, path); }

  TempFolder app_;
  bool started_ = false;
};

}  // namespace orgtest
