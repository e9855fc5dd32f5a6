// The file service's file lists of forms (SVC_FILE 73 and 74): the files a
// compose form attaches, kept per form as fields of 260 bytes, each a path
// padded with zeros.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "keeper_internal.h"
#include "qel/bus.h"
#include "qel/display.h"
#include "qel/services.h"
#include "qel/timer_event.h"

namespace qelkeeper {

namespace {

constexpr uint32_t kField = 260;

std::map<QelWord, std::vector<uint8_t>>& Lists() {
  static std::map<QelWord, std::vector<uint8_t>> lists;
  return lists;
}

}  // namespace

// 74 (form, names, length): the form's list becomes the names in the first
// length bytes of names, read as fields of 260 bytes; each name is read only
// up to its terminator, so a single name shorter than its field is never
// read past its end. No names (or none but empty ones) forget the form's list.
QelWord FileListSet(const QelWord* a, uint32_t) {
  const QelWord form = a[0];
  const auto* names = reinterpret_cast<const char*>(a[1]);
  const auto length = static_cast<uint32_t>(a[2]);
  std::vector<uint8_t> list;
  for (uint32_t at = 0; names != nullptr && at < length; at += kField) {
    const uint32_t room = length - at < kField ? length - at : kField;
    const size_t n = strnlen(names + at, room);
    if (n == 0) continue;
    const size_t start = list.size();
    list.resize(start + kField, 0);
    std::memcpy(list.data() + start, names + at, n < kField ? n : kField - 1);
  }
  if (list.empty()) {
    Lists().erase(form);
    return 0;
  }
  list.push_back(0);  // the block ends with a zero byte after its fields
  Lists()[form] = std::move(list);
  return 1;
}

// 73 (form, count out): the form's list (the service's block, valid until
// the list changes) and the length of its fields in bytes (the block holds
// one zero byte more); 0 and a count of 0 without one.
QelWord FileListGet(const QelWord* a, uint32_t) {
  auto* count = reinterpret_cast<uint32_t*>(a[1]);
  auto it = Lists().find(a[0]);
  if (count != nullptr) *count = it != Lists().end() ? static_cast<uint32_t>(it->second.size() - 1) : 0;
  return it != Lists().end() ? reinterpret_cast<QelWord>(it->second.data()) : 0;
}

void FileListsReset() { Lists().clear(); }

// ---- Attaching a file to a compose form ------------------------------------
//
// The compose form's Attach button runs atom 1 of the file service's atom
// protocol on the form, as the service's forms run their own scripts: the
// member picks a file in the open dialog, and its path becomes the text of
// the form's objects 20 (shown) and 10 (the attached file the mail tool
// sends) and the form's file list. The dialog comes once the button's
// stream is over; the form is found again by its GID, so a form closed in
// between is left alone.

namespace {

constexpr uint32_t kRidFileKept = 10, kRidFileShown = 20;
constexpr char kAttachTitle[] = "Attach File";

struct Attach {
  std::vector<uint32_t> forms;  // GIDs of forms waiting for their dialog
  uint32_t timer = 0;
};
Attach& Attaching() {
  static Attach attach;
  return attach;
}

QelWord Display(uint16_t msg, uint32_t flags, uint32_t gid, uint32_t rid, QelWord argument = 0) {
  uint32_t rc = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, msg, &rc, 5, QelWord{flags}, QelWord{gid}, QelWord{rid},
                     QelWord{0}, argument);
}

void PickForForms(uint32_t, QelWord) {
  Attach& a = Attaching();
  a.timer = 0;
  std::vector<uint32_t> forms;
  forms.swap(a.forms);
  for (uint32_t gid : forms) {
    const char* chosen = PickFileToOpen(kAttachTitle);
    if (chosen == nullptr) continue;
    const std::string path = chosen;
    // The form went while the dialog was up: nothing to attach to.
    const QelWord form = Display(MSG_DISPLAY_FIND, DISPLAY_ADDR_GID, gid, 0);
    if (form == 0) continue;
    for (uint32_t rid : {kRidFileKept, kRidFileShown})
      Display(MSG_DISPLAY_SET_TEXT, DISPLAY_ADDR_GID | DISPLAY_ADDR_RID | DISPLAY_ADDR_UPDATE, gid, rid,
              reinterpret_cast<QelWord>(path.c_str()));
    const QelWord list[] = {form, reinterpret_cast<QelWord>(path.c_str()), QelWord{path.size() + 1}};
    FileListSet(list, 3);
    Display(MSG_DISPLAY_UPDATE, DISPLAY_ADDR_GID, gid, 0);
  }
}

}  // namespace

QelWord FileAtomHandler(uint32_t atom, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (atom != kFileAtomAttach || args == nullptr || nargs < 6) return 0;
  const QelWord object = args[4];
  uint32_t rc = 0;
  const QelWord form = object != 0 ? ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_GET_TOP_LEVEL, &rc, 1, object) : 0;
  rc = 0;
  const auto gid = static_cast<uint32_t>(
      ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_GET_GID, &rc, 1, form != 0 ? form : object));
  if (gid == 0) return args[5];
  Attach& a = Attaching();
  a.forms.push_back(gid);
  if (a.timer == 0) a.timer = CreateTimerEvent(0, 1, 0, PickForForms);
  return args[5];
}

void FileAtomsStop() {
  Attach& a = Attaching();
  if (a.timer != 0) DeleteTimerEvent(a.timer);
  a = Attach{};
}

}  // namespace qelkeeper
