// The visitor: a tool loaded into the real client that makes the demo visit
// the way a member would, one step after the other, each step through the
// client's own bus, and writes what it saw to the file QEL_VISIT_LOG (one
// line a step: "ok <step> [detail]" or "failed <step> <why>", then "done").
// QEL_VISIT names the plan: "visit" (sign on, mail, the page, the
// newsgroup, sign off), "refused" (a refused sign-on) or "signon" (sign on
// and stay, for a snapshot of the signed-on screen). The sign-on itself
// is the session's sign-on at start (QEL_SIGNON). Snapshots of the page
// and the newsgroup go into the folder QEL_VISIT_DIR.
//
// A fresh application folder whose store has no location gets one whose
// connection uses the network device, as a member sets it up. A host
// button is pressed as the form store presses it: the atoms its blob holds
// run as a stream whose object is the button's form.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dice_devcmd.h"
#include "plat/operator.h"
#include "plat/resources.h"
#include "plat/snapshot.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/form_object.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/timer_event.h"
#include "qelform.h"
#include "qellink.h"
#include "qelpost.h"
#include "qelwire.h"
#include "../support/operator_log.h"

namespace {

constexpr auto kToolInfo = QelToolInfo(991, QEL_KIND_TOOL, 0, "Visitor");
constexpr QelVersionDesc kVersionDesc = {{1, 0, 0, 1}, {1, 0, 0, 1}, VFT_DLL, {{"CompanyName", "Qelora"}}};
QEL_VERSION_BYTES(kVersion, kVersionDesc);
constexpr QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
};

// Organizer messages (the organizer's service).
enum : uint16_t { MSG_ORG_FIND_PATH = 7, MSG_ORG_FIND_CHILD = 10, MSG_ORG_COUNT_CHILDREN = 14,
                  MSG_ORG_FIRE_EVENT3 = 64 };

// The demo host's forms and the client's.
constexpr uint32_t kMainScreen = 0x00300001, kPage = 0x00300002, kNews = 0x00300003;
constexpr uint32_t kMailbox = 0x00291497;
// Record 20-255-21: a mail with pictures opens without the question first.
constexpr uint32_t kNoPictureQuestion = 0x14FF0015;
enum : uint32_t { kMailButton = 1, kPageButton = 2, kNewsButton = 3, kSignOffButton = 4 };
constexpr uint32_t kSchemes = 0x1400005E;
// A step that has not come about after this many ticks (50 ms each, on a
// loaded machine) has failed.
constexpr int kStepTicks = 1200;

GlobalEnv* g_env = nullptr;
bool g_signedOn = false, g_offline = false;
uint32_t g_timer = 0;

void Log(const std::string& line) {
  const char* path = std::getenv("QEL_VISIT_LOG");
  if (path == nullptr) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

QelWord Send(uint16_t service, uint16_t msg, std::vector<QelWord> args) {
  uint32_t rc = 0;
  return ToolSendList(TOOL_CLASS_MSG, service, msg, &rc, static_cast<uint32_t>(args.size()), args.data());
}
template <typename T>
QelWord W(T* p) {
  return reinterpret_cast<QelWord>(p);
}
char* Copy(const char* text) {
  auto* out = static_cast<char*>(Mem_StdAlloc2(std::strlen(text) + 1, 1));
  std::strcpy(out, text);
  return out;
}

// ---- what the visit looks at ---------------------------------------------------

FormObject* Form(uint32_t gid) {
  FormObject* f = QelformFindByGid(gid, nullptr);
  return f != nullptr && f->kind == FORM_KIND_FORM && f->hwnd != nullptr ? f : nullptr;
}
// The reading window opened since the step began: the newest form window
// with a Reply button (object 30), as the reading form has and the compose
// forms have not (its caption is the mail's subject).
uint32_t g_mark = 0;
FormObject* Reading() {
  FormObject* newest = nullptr;
  for (FormObject* f = nullptr; (f = QelformNextOfKind(QelformGetRoot(), f, FORM_KIND_FORM)) != nullptr;) {
    if (f->hwnd != nullptr && f->number > g_mark && QelformFindByRid(30, f) != nullptr &&
        (newest == nullptr || f->number > newest->number))
      newest = f;
  }
  return newest;
}
uint32_t Newest() {
  uint32_t n = 0;
  for (FormObject* f = nullptr; (f = QelformNextOfKind(QelformGetRoot(), f, FORM_KIND_FORM)) != nullptr;)
    n = f->number > n ? f->number : n;
  return n;
}
FormObject* g_compose = nullptr;  // the compose window a reply or forward opened
QelWord Folder(const char* path) { return Send(SVC_ORGANIZER, MSG_ORG_FIND_PATH, {0, W(path)}); }
QelWord ListedMail(uint32_t id) {
  const QelWord folder = Folder("%newmail");
  return folder != 0 ? Send(SVC_ORGANIZER, MSG_ORG_FIND_CHILD, {folder, 0, id}) : 0;
}
bool MailIdle() { return Send(SVC_MIP, MSG_MIP_IS_BUSY, {}) == 0; }
// Opens a listed mail as a member does (its item's open event); the
// reading window it opens is a new one.
void OpenMail(uint32_t id) {
  g_mark = Newest();
  Send(SVC_ORGANIZER, MSG_ORG_FIRE_EVENT3, {ListedMail(id)});
}

// Runs atoms as a stream whose object is the form (a button's action, a
// form's command).
void RunOn(FormObject* form, const std::vector<uint8_t>& atoms) {
  const uint32_t sid = GetSid();
  uint32_t status = 0;
  AtomizerStream(atoms.data(), W(form), 0, 0, static_cast<uint32_t>(atoms.size()), 0, 0, W(form), &status, sid);
}
void Atom(std::vector<uint8_t>& out, uint32_t protocol, uint32_t atom, const void* data, uint32_t length) {
  out.push_back(static_cast<uint8_t>(protocol));
  out.push_back(static_cast<uint8_t>(atom));
  out.push_back(static_cast<uint8_t>(length));
  const auto* bytes = static_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + length);
}
// A mail command (MIP_ACTION) on a mail form.
void MailCommand(FormObject* form, uint32_t command) {
  std::vector<uint8_t> atoms;
  const uint8_t number[4] = {0, 0, 0, static_cast<uint8_t>(command)};
  Atom(atoms, 0, UNI_START_STREAM, nullptr, 0);
  Atom(atoms, 17, 29, number, 4);
  Atom(atoms, 0, UNI_END_STREAM, nullptr, 0);
  RunOn(form, atoms);
}
// Presses a button the host sent: its blob holds the action.
bool Press(uint32_t formGid, uint32_t rid) {
  FormObject* form = Form(formGid);
  FormObject* button = form != nullptr ? QelformFindByRid(rid, form) : nullptr;
  uint32_t size = 0;
  const auto* blob = static_cast<const uint8_t*>(QelformGetAttr(button, FORM_ATTR_BLOB, &size));
  if (blob == nullptr || size < 2) return false;
  const uint32_t length = FormBlockGet16(blob, 0);
  if (length + 2 > size) return false;
  RunOn(form, std::vector<uint8_t>(blob + 2, blob + 2 + length));
  return true;
}
// Types text into a control's window as keys.
void Type(FormObject* form, uint32_t rid, const char* text) {
  FormObject* field = form != nullptr ? QelformFindByRid(rid, form) : nullptr;
  if (field == nullptr || field->hwnd == nullptr) return;
  SetFocus(field->hwnd);
  for (const char* c = text; *c != 0; ++c) SendMessage(field->hwnd, WM_CHAR, static_cast<uint8_t>(*c), 1);
}
// The snapshot of a form's window holds a pixel of (about) that colour;
// it is saved as the file in QEL_VISIT_DIR.
bool ShowsColour(FormObject* form, uint32_t rgb, const char* file) {
  plat::SnapshotImage image;
  if (form == nullptr || !plat::SnapshotWindow(form->hwnd, &image)) return false;
  bool found = false;
  // Near the colour: a picture's colours may come back a little off.
  auto near = [rgb](uint32_t pixel) {
    for (int shift : {0, 8, 16}) {
      const int a = static_cast<int>((pixel >> shift) & 0xFF), b = static_cast<int>((rgb >> shift) & 0xFF);
      if (a - b > 16 || b - a > 16) return false;
    }
    return true;
  };
  for (size_t i = 0; i < image.pixels.size() && !found; ++i) found = near(image.pixels[i]);
  if (file != nullptr) {
    if (const char* dir = std::getenv("QEL_VISIT_DIR")) plat::SnapshotSavePng(image, std::string(dir) + "/" + file);
  }
  return found;
}
// The titles of the open form windows, for a step that failed.
std::string Windows() {
  std::string all;
  for (FormObject* f = nullptr; (f = QelformNextOfKind(QelformGetRoot(), f, FORM_KIND_FORM)) != nullptr;) {
    const char* t = QelformGetAttrString(f, FORM_ATTR_TITLE);
    all += "[" + std::string(t != nullptr ? t : "") + (f->hwnd != nullptr ? "" : " (no window)") + "] ";
  }
  return all + (MailIdle() ? "mail idle" : "mail busy");
}
std::string Boxes() { return OperatorLogText(); }

// ---- set-up of a fresh folder -----------------------------------------------------

// A location "Demo" whose one connection uses the network device, made the
// current location, unless the current location connects through the
// network device already.
void EnsureLocation() {
  uint16_t index = 0, count = 0;
  if (Send(SVC_DICE, MSG_DICE_GET_CURRENT_LOCATION, {W(&index), W(&count)}) == 0 && index != 0xFFFF) {
    auto* r = reinterpret_cast<DiceConnectionRecord*>(Send(SVC_DICE, MSG_DICE_LOAD_BY_INDEX, {0, index}));
    const bool network = r != nullptr && r->deviceType == DEVICE_TYPE_NETWORK;
    if (r != nullptr) Send(SVC_DICE, MSG_DICE_FREE_CONNECTION, {W(r)});
    if (network) return;
  }
  if (Send(SVC_DICE, MSG_DICE_FIND_DEVICE, {W("Network")}) == 0) {
    auto* r = static_cast<DiceDeviceRecord*>(Mem_StdAlloc2(sizeof(DiceDeviceRecord), 1));
    r->deviceType = DEVICE_TYPE_NETWORK;
    r->name = Copy("Network");
    r->driverData = reinterpret_cast<void*>(QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_COPY_DEVICE_DATA, 0, 0));
    Send(SVC_DICE, MSG_DICE_SAVE_DEVICE, {W(r)});
    Send(SVC_DICE, MSG_DICE_FREE_DEVICE, {W(r)});
  }
  const QelWord item = Send(SVC_DICE, MSG_DICE_FIND_CONNECTION, {W("Demo"), W("Demo host"), 1});
  Send(SVC_DICE, MSG_DICE_SET_CONNECTION_DEVICE, {item, W("Network")});
  Send(SVC_DICE, MSG_DICE_SET_TRIES, {item, 1});
  Send(SVC_DICE, MSG_DICE_SELECT_LOCATION, {W("Demo")});
  Log("ok location Demo");
}

// The keyword requests of the host's buttons need the scheme table's
// "$keyword" entry; a store without one gets the demo host's token.
void EnsureKeywords() {
  uint32_t rc = 0;
  auto* value = reinterpret_cast<char*>(
      ToolSendMsg(TOOL_CLASS_MSG, SVC_KEYSTORE, MSG_KEY_GET, &rc, 2, QelWord{kSchemes}, W("$keyword")));
  if (value != nullptr) {
    Mem_Free2(value);
    return;
  }
  ToolSendMsg(TOOL_CLASS_MSG, SVC_KEYSTORE, MSG_KEY_PUT, &rc, 3, QelWord{kSchemes}, W("$keyword"), W("Kw"));
}

// ---- the plans ------------------------------------------------------------------------

struct Step {
  const char* name;
  std::function<void()> act;        // once, when the step begins
  std::function<bool()> done;       // asked every tick
  std::function<std::string()> detail;
};

std::vector<Step> g_plan;
size_t g_at = 0;
bool g_begun = false;
int g_ticks = 0;

// The sun of the harbour picture.
constexpr uint32_t kSun = 0xF9D648;

std::vector<Step> Visit() {
  return {
      {"signed-on", [] {}, [] { return g_signedOn; }, nullptr},
      {"main-screen", [] {}, [] { return Form(kMainScreen) != nullptr; }, nullptr},
      {"mailbox", [] { Press(kMainScreen, kMailButton); },
       [] {
         const QelWord folder = Folder("%newmail");
         return Form(kMailbox) != nullptr && folder != 0 && Send(SVC_ORGANIZER, MSG_ORG_COUNT_CHILDREN, {folder}) == 4 &&
                MailIdle();
       },
       nullptr},
      {"read", [] { OpenMail(1004); }, [] { return Reading() != nullptr && MailIdle(); }, nullptr},
      {"reply",
       [] {
         MailCommand(Reading(), 0);
         g_compose = QelformGetActive();
         Type(g_compose, 12, "Noon is fine, see you there. ");
         MailCommand(g_compose, 24);
       },
       [] { return MailIdle(); }, nullptr},
      {"deleted", [] { MailCommand(Reading(), 16); }, [] { return ListedMail(1004) == 0 && MailIdle(); }, nullptr},
      {"forward", [] { OpenMail(1003); }, [] { return Reading() != nullptr && MailIdle(); }, nullptr},
      {"forwarded",
       [] {
         MailCommand(Reading(), 1);
         g_compose = QelformGetActive();
         FormObject* to = g_compose != nullptr ? QelformFindByRid(3, g_compose) : nullptr;
         if (to != nullptr && to->hwnd != nullptr) SetWindowText(to->hwnd, "rosa.marin@example.com");
         MailCommand(g_compose, 24);
       },
       [] { return MailIdle(); }, nullptr},
      {"postcard", [] { OpenMail(1002); }, [] { return Reading() != nullptr && MailIdle(); }, nullptr},
      {"page", [] { Press(kMainScreen, kPageButton); },
       [] { return ShowsColour(Form(kPage), kSun, "page.png"); }, nullptr},
      {"news", [] { Press(kMainScreen, kNewsButton); },
       [] { return Form(kNews) != nullptr && ShowsColour(Form(kNews), 0x000000, "news.png"); }, nullptr},
      {"signed-off", [] { Press(kMainScreen, kSignOffButton); }, [] { return g_offline; }, nullptr},
  };
}

// Signs on and stays (a snapshot of the signed-on screen is the client's
// own, at QEL_EXIT_AFTER_MS).
std::vector<Step> SignOnOnly() {
  return {
      {"signed-on", [] {}, [] { return g_signedOn; }, nullptr},
      {"main-screen", [] {}, [] { return Form(kMainScreen) != nullptr; }, nullptr},
  };
}

std::vector<Step> Refused() {
  return {
      {"refused", [] {},
       [] { return Boxes().find("Incorrect screen name or password") != std::string::npos && g_offline; },
       [] { return Boxes(); }},
  };
}

bool g_stay = false;  // the plan leaves the client running

void Finish() {
  Log("boxes " + std::to_string(QelOperatorLogCount()));
  Log("done");
  DeleteTimerEvent(g_timer);
  g_timer = 0;
  if (g_env != nullptr && !g_stay) PostMessage(g_env->hwndFrame, WM_CLOSE, 0, 0);
}

void Tick(uint32_t, QelWord) {
  if (g_at >= g_plan.size()) return;
  Step& s = g_plan[g_at];
  if (!g_begun) {
    g_begun = true;
    g_ticks = 0;
    s.act();
    return;
  }
  if (s.done()) {
    Log(std::string("ok ") + s.name + (s.detail ? " " + s.detail() : ""));
    ++g_at;
    g_begun = false;
    if (g_at == g_plan.size()) Finish();
    return;
  }
  if (++g_ticks > kStepTicks) {
    Log(std::string("failed ") + s.name + " (not done in time)");
    Log("windows: " + Windows());
    Log("boxes: " + Boxes());
    g_at = g_plan.size();
    Finish();
  }
}

QelWord Broadcast(uint32_t msg, uint32_t*, uint32_t, const QelWord*) {
  if (msg == NOTIFY_SIGNED_ON) g_signedOn = true;
  if (msg == NOTIFY_OFFLINE) g_offline = true;
  if (msg == NOTIFY_START_STAGE3) {
    EnsureLocation();
    EnsureKeywords();
    const uint8_t on[4] = {0, 0, 0, 1};
    DB_Put(kNoPictureQuestion, on, sizeof on);
  }
  if (msg == NOTIFY_START_STAGE4 && g_timer == 0) {
    const std::string plan = std::getenv("QEL_VISIT") != nullptr ? std::getenv("QEL_VISIT") : "visit";
    g_stay = plan == "signon";
    g_plan = plan == "refused" ? Refused() : plan == "signon" ? SignOnOnly() : Visit();
    g_timer = CreateTimerEvent(1, 50, 0, Tick);
  }
  return 0;
}

}  // namespace

QEL_MODULE_RESOURCES_NO_STRINGS(kResources);

extern "C" __attribute__((visibility("default"))) int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE,
                                                                 GlobalEnv* env, ToolRecord*, QelWord) {
  g_env = env;
  ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Broadcast, "Visitor", 0);
  return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t ToolEnd(QelWord) {
  if (g_timer != 0) DeleteTimerEvent(g_timer);
  ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Broadcast);
  return 0;
}
