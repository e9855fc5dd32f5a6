// Thin calls of the services the tool uses: the organizer's item store, the
// display tool's forms and the forms service.
#include <cstring>

#include "link_internal.h"
#include "qel/bus.h"
#include "qel/mem.h"
#include "qel/services.h"

namespace qellink {

namespace {

// Message numbers of the organizer service. They are an agreement with that service, so the values
// are fixed and the gaps are not free for use; the set-up store declares further numbers of the
// same service for itself.
enum : uint16_t {
  MSG_ORG_NEW_ITEM = 0,
  MSG_ORG_WRITE_DATA = 1,
  MSG_ORG_READ_DATA = 2,
  MSG_ORG_GET_KIND = 6,
  MSG_ORG_FIND_PATH = 7,
  MSG_ORG_COUNT_CHILDREN = 14,
  MSG_ORG_NEXT = 15,
  MSG_ORG_PARENT = 17,
  MSG_ORG_NTH_CHILD = 18,
  MSG_ORG_SET_DATA0 = 24,
  MSG_ORG_GET_NAME = 29,
  MSG_ORG_SIBLING_INDEX = 51,
  MSG_ORG_FLUSH = 81,
};

// Message numbers of the display tool, which acts on forms that are already open. Opening a form
// goes through the forms service instead.
enum : uint16_t {
  MSG_DISPLAY_FIND_BY_GID = 42,
  MSG_DISPLAY_CLOSE = 232,
  MSG_DISPLAY_APPEND_TEXT = 233,
  MSG_DISPLAY_SET_TEXT = 240,
  MSG_DISPLAY_BRING_TO_FRONT = 298,
};
// First argument of the addressed display messages. It tells how many words of address follow:
// ADDR_FORM is followed by the GID alone, ADDR_OBJECT by GID, RID and child number.
enum : uint32_t { ADDR_FORM = 3, ADDR_OBJECT = 7 };

}  // namespace

// The size includes the terminator, so "abc" takes 4 bytes. The caller owns the copy and releases
// it with Mem_Free2.
char* NewText(const std::string& text) {
  auto* copy = static_cast<char*>(Mem_StdAlloc2(text.size() + 1, MEM_REQUIRED));
  memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Common path of the organizer calls. The argument count comes from the list itself, so it cannot
// disagree with the words passed; pointers must be cast to QelWord by the caller. The bus result
// code is dropped here, and callers see just the returned word.
QelWord Org(uint16_t msg, std::initializer_list<QelWord> args) {
  uint32_t rc = 0;
  return ToolSendList(TOOL_CLASS_MSG, SVC_ORGANIZER, msg, &rc, static_cast<uint32_t>(args.size()), args.begin());
}

OrgItem OrgNewItem(uint16_t kind, uint32_t flags2, const char* name) {
  return reinterpret_cast<OrgItem>(Org(MSG_ORG_NEW_ITEM, {kind, flags2, reinterpret_cast<QelWord>(name)}));
}

uint32_t OrgWriteData(OrgItem item, const void* data, uint32_t length) {
  return static_cast<uint32_t>(
      Org(MSG_ORG_WRITE_DATA, {reinterpret_cast<QelWord>(item), reinterpret_cast<QelWord>(data), length}));
}

// The service reports the size through the third argument. A null result always comes with length
// 0, and a non-null block belongs to the caller, who frees it with Mem_Free2.
uint8_t* OrgReadData(OrgItem item, uint32_t* length) {
  uint32_t n = 0;
  auto* data = reinterpret_cast<uint8_t*>(
      Org(MSG_ORG_READ_DATA, {reinterpret_cast<QelWord>(item), 0, reinterpret_cast<QelWord>(&n)}));
  *length = data != nullptr ? n : 0;
  return data;
}

// Kind 0 stands for a null item, so callers can compare the kind of a failed lookup without a null
// check of their own.
uint16_t OrgKind(OrgItem item) {
  return item != nullptr ? static_cast<uint16_t>(Org(MSG_ORG_GET_KIND, {reinterpret_cast<QelWord>(item)})) : 0;
}

// Unlike its neighbours this passes a null base on, which is how "$Connectivity" is looked up from
// the top.
OrgItem OrgFindPath(OrgItem base, const char* path) {
  return reinterpret_cast<OrgItem>(Org(MSG_ORG_FIND_PATH, {reinterpret_cast<QelWord>(base), reinterpret_cast<QelWord>(path)}));
}

// Positions count from 0. A negative one is refused before the cast to an unsigned word could turn
// -1 into a huge index.
OrgItem OrgNthChild(OrgItem parent, int32_t n) {
  if (parent == nullptr || n < 0) return nullptr;
  return reinterpret_cast<OrgItem>(Org(MSG_ORG_NTH_CHILD, {reinterpret_cast<QelWord>(parent), static_cast<QelWord>(n)}));
}

uint32_t OrgCountChildren(OrgItem parent) {
  return parent != nullptr ? static_cast<uint32_t>(Org(MSG_ORG_COUNT_CHILDREN, {reinterpret_cast<QelWord>(parent)})) : 0;
}

OrgItem OrgNext(OrgItem item) {
  return item != nullptr ? reinterpret_cast<OrgItem>(Org(MSG_ORG_NEXT, {reinterpret_cast<QelWord>(item)})) : nullptr;
}

OrgItem OrgParent(OrgItem item) {
  return item != nullptr ? reinterpret_cast<OrgItem>(Org(MSG_ORG_PARENT, {reinterpret_cast<QelWord>(item)})) : nullptr;
}

// The service's string is copied and then released here, so callers have nothing to free. A null
// item and an item without a name both give an empty string.
std::string OrgName(OrgItem item) {
  if (item == nullptr) return "";
  auto* name = reinterpret_cast<char*>(Org(MSG_ORG_GET_NAME, {reinterpret_cast<QelWord>(item), 0}));
  std::string out = name != nullptr ? name : "";
  Mem_Free2(name);
  return out;
}

// Gives -1 for a null item, the same value that the current-location lookup uses for "none".
int32_t OrgPosition(OrgItem item) {
  if (item == nullptr) return -1;
  return static_cast<int32_t>(Org(MSG_ORG_SIBLING_INDEX, {reinterpret_cast<QelWord>(item)}));
}

void OrgSetData0(OrgItem item, QelWord value) {
  if (item != nullptr) Org(MSG_ORG_SET_DATA0, {reinterpret_cast<QelWord>(item), value});
}

void OrgFlush(OrgItem item) {
  if (item != nullptr) Org(MSG_ORG_FLUSH, {reinterpret_cast<QelWord>(item)});
}

// The result is the form's object, or 0 when no form with this GID is open, which is the test
// FormOpen makes.
QelWord FormObject(uint32_t gid) {
  uint32_t rc = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_FIND_BY_GID, &rc, 1, gid);
}

bool FormOpen(uint32_t gid) { return FormObject(gid) != 0; }

void OpenForm(uint32_t gid) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, &rc, 3, gid, 0, 0);
}

void CloseForm(uint32_t gid) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_CLOSE, &rc, 2, ADDR_FORM, gid);
}

void BringToFront(uint32_t gid) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_BRING_TO_FRONT, &rc, 2, ADDR_FORM, gid);
}

// The object is addressed by GID and RID (words 1 and 2; word 3, the child
// number, is unused); the text is the message's own argument in word 4.
void AppendFormText(uint32_t gid, uint32_t rid, const char* text) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_APPEND_TEXT, &rc, 5, ADDR_OBJECT, gid, rid, 0, text);
}

void SetFormText(uint32_t gid, uint32_t rid, const char* text) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_SET_TEXT, &rc, 5, ADDR_OBJECT, gid, rid, 0, text);
}

// Sent as a broadcast event, not to one service; the object travels in the third of four words and
// the others are 0.
void FormEvent(QelWord object, uint16_t event) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, event, &rc, 4, 0, 0, object, 0);
}

}  // namespace qellink
