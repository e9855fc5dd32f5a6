// A headless organizer for the fuzz targets: a record database in a
// private folder (in memory when /dev/shm is there, so that the saves'
// flushes cost nothing), the organizer started on it for a screen name that
// is online, stand-ins for the services it asks (each answers 0, the key
// store a small scheme table), and a fixture tree made again for every
// input: a folder with a permanent item, one its owner keeps and a folder
// inside, an item of the global tree, a favourite place, and a view with
// its window over the folder.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "files.h"
#include "org_atoms.h"
#include "plat/clock.h"
#include "plat/operator.h"
#include "qel/bus.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/timer_event.h"
#include "service.h"
#include "views.h"

namespace orgfuzz {

class HeadlessOrganizer {
 public:
  HeadlessOrganizer() {
    std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/qelorgfuzzXXXXXX";
    folder_ = mkdtemp(pattern.data());
    std::filesystem::create_directories(folder_ + "/WINDOWS");
    setenv("QEL_WINDIR", (folder_ + "/WINDOWS").c_str(), 1);
    QelClockSetManual(1000, 0);
    const std::string win = "C:" + folder_;
    DatabaseCreateMainStore(win.c_str());
    DatabaseInit(win.c_str());
    LoaderUseAppDirectory(win.c_str());
    static uint32_t timers = 0;
    InitTimerSystem(&timers);
    for (int16_t s : {SVC_SESSION, SVC_FORMS, SVC_DISPLAY, SVC_FILE, SVC_XFER, SVC_MIP, SVC_REQUEST, SVC_MAIN}) {
      ToolRegister(TOOL_CLASS_MSG, s, Answer, "fuzz", 1);
    }
    ToolRegister(TOOL_CLASS_MSG, SVC_KEYSTORE, Keys, "fuzz", 1);
    SetLastname("Fuzz Name");
    ToolInit(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0);
    uint32_t result = 0;
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_START_STAGE1, &result, 0);
    Org(MSG_ORG_SET_TYPE_CALLBACK, 5, KeepMine);
    frame_ = CreateWindowEx(0, "STATIC", "", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    // The organizer ends with the process, so that nothing it holds reads
    // as lost to the leak check at exit: after the first fixture, so that
    // its tables (made on first use) are still there when it ends.
    Reset();
    std::atexit([] { ToolEnd(0); });
  }

  // The fixture tree again, and the view over it; the view's form object.
  QelWord Reset() {
    QelOperatorReset();
    org::CheckScreenName();
    if (QelWord old = Org(MSG_ORG_FIND_PATH, 0, "Box")) Org(MSG_ORG_DELETE, old);
    if (QelWord old = Org(MSG_ORG_FIND_PATH, 0, "$Devices")) Org(MSG_ORG_DELETE, old);
    QelWord box = Add(0, "Box", ORG_FLAG_FOLDER | ORG_FLAG_OPEN, ORG_KIND_FOLDER);
    Add(box, "Keep", ORG_FLAG_PERMANENT, 5);
    Add(box, "Mine", 0, 5);
    QelWord old = Add(box, "Old", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
    Add(old, "Inner", 0, 5);
    Org(MSG_ORG_NEW_NAMED, box, "Place", "qel://place", 0, 0);
    QelWord devices = Add(0, "Devices", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
    Org(MSG_ORG_UNLINK, devices);
    Org(MSG_ORG_ADD_TO_SESSION_ROOT, devices);
    Add(devices, "Modem", 0, 5);
    org::View* view = org::MakeView(Object());
    view->root = org::LiveItem(box);
    if (view->tree == nullptr) org::CreateViewWindow(Object(), frame_, nullptr, 0, 0, 300, 200);
    if ((view = org::FindView(Object())) != nullptr) org::ReloadView(view);
    return Object();
  }

  // The view's form object: a word of writable memory the engine accepts.
  QelWord Object() { return reinterpret_cast<QelWord>(&object_); }

  template <typename... A>
  static QelWord Org(uint16_t msg, A... args) {
    uint32_t result = 0;
    return ToolSendMsg(TOOL_CLASS_MSG, SVC_ORGANIZER, msg, &result, sizeof...(A), args...);
  }

 private:
  static QelWord Add(QelWord parent, const char* name, uint32_t flags, uint16_t kind) {
    QelWord item = Org(MSG_ORG_NEW_ITEM, kind, flags, name);
    Org(MSG_ORG_APPEND_CHILD, parent, item);
    return item;
  }
  static QelWord Answer(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
    *result = 1;
    return msg == MSG_SESSION_IS_ONLINE ? 1 : 0;
  }
  static QelWord Keys(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
    static const std::map<std::string, std::string> schemes = {
        {"qel", "Ab"}, {"news", "PASS"}, {"x", "X"}, {"*", "St"}, {"$keyword", "Kw"}};
    *result = 1;
    if (msg != MSG_KEY_GET || nargs < 2 || args[1] == 0 || args[0] != 0x1400005E) return 0;
    auto it = schemes.find(reinterpret_cast<const char*>(args[1]));
    if (it == schemes.end()) return 0;
    // The answer is a copy the caller wipes and frees, as the key store's is.
    auto* copy = static_cast<char*>(Mem_StdAlloc2(it->second.size() + 1, 0));
    std::memcpy(copy, it->second.c_str(), it->second.size() + 1);
    return reinterpret_cast<QelWord>(copy);
  }
  static QelWord KeepMine(QelWord, QelWord, QelWord event, QelWord, QelWord) {
    return event == ORG_EVENT_MAY_DELETE ? 1 : 0;
  }

  std::string folder_;
  HWND frame_ = nullptr;
  uint64_t object_[32] = {};
};

}  // namespace orgfuzz
