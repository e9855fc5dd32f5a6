// The atoms of protocol 26: the host describes install sessions (their
// applications and components), asks for installed versions, and has the
// tool version, launch and uninstall applications. One table of rows
// through the atom kit.
#include <cstring>

#include "bridge_internal.h"
#include "qel/atoms.h"
#include "qel/wait_state.h"

namespace qelbridge {

namespace {

// Turns the host's atoms for installs, launches and uninstalls into changes of session state. The
// table kRows leads each atom to a handler, which finds its session anew through the session id in
// the stream's context. The session points to a current entry and the entry to a current
// component, so the atoms carry no reference to what they fill and their order matters.
// SessionItem or BeginInstall chooses the entry, ComponentBegin to ComponentEnd brackets a
// component, and BeginInstall to EndInstall brackets the application's record. An atom outside its
// bracket ends the session and closes the stream.
BridgeContext* Ctx(AtomKitContext* kit) { return reinterpret_cast<BridgeContext*>(kit); }

// Ends the stream's session with a failure text and closes the stream.
void Fail(AtomKitContext* kit, const char* text) {
  // The session is aborted by its id, so this also serves callers that found no session under it.
  AbortSession(Ctx(kit)->sessionId, text);
  kit->result = ATOM_RC_CLOSE;
}

// Looked up by id on each call instead of keeping a pointer, because a session can end and be
// freed between two atoms.
ExSession* SessionOf(AtomKitContext* kit) { return FindSession(Ctx(kit)->sessionId); }

// Null both when the session is gone and when no SessionItem or BeginInstall has chosen an entry
// yet.
ExAppEntry* CurrentEntry(AtomKitContext* kit) {
  ExSession* s = SessionOf(kit);
  return s != nullptr ? s->current : nullptr;
}

// The component the component atoms fill; null (the stream failed with the
// atom's text) when there is none.
ExComponent* Component(AtomKitContext* kit, const char* failure) {
  // The failure has already been reported when this returns null, so callers only have to return.
  ExAppEntry* e = CurrentEntry(kit);
  if (e == nullptr || e->current == nullptr) {
    Fail(kit, failure);
    return nullptr;
  }
  return e->current;
}

// The install block of the current entry, or null (the stream failed).
ExAppRecord* InstallBlock(AtomKitContext* kit) {
  ExAppEntry* e = CurrentEntry(kit);
  // A record alone is not enough: SessionItem also loads one, but only BeginInstall opens the
  // block that allows changing it.
  if (e == nullptr || !e->installBlock || e->record == nullptr) {
    Fail(kit, "ACSF : No Install Block");
    return nullptr;
  }
  return e->record;
}

// Missing data reads as an empty text. Other data must end in a zero, since no length comes with
// it; InstallData takes a length for that reason.
std::string DataText(const uint8_t* data) { return data != nullptr ? reinterpret_cast<const char*>(data) : ""; }

// Names the host gives for folders and programs are joined below the
// install, shared, system or temporary folder: anything but a plain
// relative name could make the tool write or start something elsewhere,
// so the session ends instead.
bool PlainName(AtomKitContext* kit, const std::string& name, bool allowEmpty, const char* failure) {
  if (IsPlainRelative(name, allowEmpty)) return true;
  Fail(kit, failure);
  return false;
}

// Makes the application the current entry, adding it to the session at its first mention. An
// application named again keeps the record and the list it already has.
void SessionItem(AtomKitContext* kit, uint32_t appId) {
  ExSession* s = SessionOf(kit);
  if (s == nullptr) return Fail(kit, "ABV : No session context");
  ExAppEntry* e = FindOrAppendEntry(s, appId);
  s->current = e;
  Ctx(kit)->appId = appId;
  if (e->record == nullptr) e->record = LoadAppRecord(appId);
  // The component list is opened only for an application with a stored record. Without one the
  // slot stays 0 until EndInstall opens the list.
  if (e->record != nullptr && e->listSlot == 0) e->listSlot = OpenComponentList(appId, false);
}

void ComponentBegin(AtomKitContext* kit) {
  ExAppEntry* e = CurrentEntry(kit);
  // Components do not nest: the one before must have had its ComponentEnd, or its remaining values
  // would land in the new one.
  if (e == nullptr || e->current != nullptr) return Fail(kit, "ACB : ComponentBegin inside Component");
  e->current = AppendComponent(e);
}

void ComponentFile(AtomKitContext* kit, uint32_t fileId) {
  ExComponent* c = Component(kit, "ACSF : No Current Component");
  if (c == nullptr) return;
  ExAppEntry* e = CurrentEntry(kit);
  c->fileId = fileId;
  // The file id serves as the first key, because a component's stored record can be listed under
  // the file id of its transfer. ComponentId later moves it or tries the other key.
  if (c->record == nullptr) c->record = LoadComponentRecord(e->listSlot, fileId);
  // Tells ComponentId that a record found by now is listed under the file id and has to change its
  // key.
  e->flags |= ENTRY_REKEY;
}

void ComponentFileSize(AtomKitContext* kit, uint32_t n) {
  if (ExComponent* c = Component(kit, "ACSFS : No Current Component")) c->archiveSize = n;
}
void ComponentRequestValue(AtomKitContext* kit, uint32_t n) {
  if (ExComponent* c = Component(kit, "ACSCFD : No Current Component")) c->requestValue = n;
}
void ComponentValue37(AtomKitContext* kit, uint32_t n) {
  if (ExComponent* c = Component(kit, "ACSFL : No Current Component")) c->value37 = n;
}
void ComponentTotalSize(AtomKitContext* kit, uint32_t n) {
  if (ExComponent* c = Component(kit, "ACSTFS : No Current Component")) c->unpackedSize = n;
}
void ComponentFlags(AtomKitContext* kit, uint32_t n) {
  // Replaces the whole word, including the COMP_HAS_VERSION bit that ComponentSysVersion sets, so
  // the flags have to come before the version.
  if (ExComponent* c = Component(kit, "ACSF : No Current Component")) c->flags = n;
}

void ComponentText(AtomKitContext* kit, const uint8_t* data) {
  ExComponent* c = Component(kit, "ACSO : No Current Component");
  // An empty folder is allowed here, whereas the system file and the setup program must have a
  // name. The null test comes first so that a stream that has failed is not failed a second time.
  if (c == nullptr || !PlainName(kit, DataText(data), true, "ACSO : Component Folder Not Allowed")) return;
  c->subfolder = DataText(data);
}

void ComponentSysFile(AtomKitContext* kit, const uint8_t* data) {
  ExComponent* c = Component(kit, "ACSF : ComponentSysFile Memory Failure");
  if (c == nullptr || !PlainName(kit, DataText(data), false, "ACSF : System File Name Not Allowed")) return;
  c->sysFile = DataText(data);
}

void ComponentSysVersion(AtomKitContext* kit, const uint8_t* data) {
  ExComponent* c = Component(kit, "ACSF : ComponentSysVer Memory Failure");
  if (c == nullptr) return;
  c->sysVersion = DataText(data);
  c->flags |= COMP_HAS_VERSION;
}

void ComponentSetupApp(AtomKitContext* kit, const uint8_t* data) {
  ExComponent* c = Component(kit, "ACSF : ComponentSetupApp Memory Failure");
  if (c == nullptr || !PlainName(kit, DataText(data), false, "ACSF : Setup Program Name Not Allowed")) return;
  c->setupApp = DataText(data);
}

void ComponentEnd(AtomKitContext* kit) {
  ExAppEntry* e = CurrentEntry(kit);
  if (e == nullptr || e->current == nullptr) return Fail(kit, "ACE : No Current Component");
  // Only the cursor is cleared; the component stays with its entry for versioning and download.
  e->current = nullptr;
}

void CloseAppList(AtomKitContext* kit) {
  if (ExAppEntry* e = CurrentEntry(kit)) {
    if (e->listSlot != 0) List_Close(e->listSlot);
  }
}

// Settles the key of the component's stored record. With file id 700 and component id 12, a record
// found by ComponentFile under 700 is listed under 12 afterwards; if none was found, 12 itself is
// looked up.
void ComponentId(AtomKitContext* kit, uint32_t id) {
  ExComponent* c = Component(kit, "ACSID : No Current Component");
  if (c == nullptr) return;
  // Not null here, since Component has just found a component through this entry.
  ExAppEntry* e = CurrentEntry(kit);
  c->componentId = id;
  if (c->record != nullptr && (e->flags & ENTRY_REKEY) != 0) {
    // The record was found under the file id of its transfer: it moves to
    // its component id.
    const uint32_t oldKey = c->record->xfer.fileId;
    c->record->componentId = id;
    // Deleting comes before storing: were both ids equal, the opposite order would remove the
    // record just written.
    if (e->listSlot != 0) List_Delete(e->listSlot, oldKey);
    PutComponentRecord(e->listSlot, id, *c->record);
    e->flags &= ~ENTRY_REKEY;
  } else if (c->record == nullptr) {
    c->record = LoadComponentRecord(e->listSlot, id);
  }
}

// Opens the install block. A stream that has not selected a session gets session 1, and the
// context takes that id so that the following atoms find it.
void BeginInstall(AtomKitContext* kit, uint32_t appId) {
  BridgeContext* ctx = Ctx(kit);
  ExSession* s = SessionOf(kit);
  if (s == nullptr) {
    s = FindOrMakeSession(1);
    ctx->sessionId = 1;
  }
  ExAppEntry* e = FindOrAppendEntry(s, appId);
  s->current = e;
  // A record loaded earlier is reused, so fields that no install atom sets keep their stored
  // values; a new one starts zeroed.
  if (e->record == nullptr) e->record = new ExAppRecord{};
  e->record->id = appId;
  e->installBlock = true;
  ctx->appId = appId;
}

void InstallData(AtomKitContext* kit, const uint8_t* data, uint16_t length) {
  ExAppRecord* r = InstallBlock(kit);
  if (r == nullptr) return;
  // At most 259 bytes and a zero: a full 260 would leave the 260-byte field
  // without its terminator, and every path later joined from it would read
  // past the field.
  std::string text(data != nullptr ? reinterpret_cast<const char*>(data) : "", data != nullptr ? length : 0);
  // Cuts at the first zero, so the name that is checked is the same one that CopyField stores.
  text = text.substr(0, strnlen(text.c_str(), text.size()));
  if (text.size() > sizeof r->subfolder - 1) text.resize(sizeof r->subfolder - 1);
  if (!PlainName(kit, text, true, "ACSF : Install Folder Not Allowed")) return;
  CopyField(r->subfolder, text.c_str());
}

void InstallValue46(AtomKitContext* kit, uint32_t n) {
  // Kept as the application's version, which GetInfo reports once EndInstall has stored the
  // record.
  if (ExAppRecord* r = InstallBlock(kit)) r->version = n;
}
void InstallValue56(AtomKitContext* kit, uint32_t n) {
  if (ExAppRecord* r = InstallBlock(kit)) r->flags = n;
}
void InstallText47(AtomKitContext* kit, const uint8_t* data) {
  ExAppRecord* r = InstallBlock(kit);
  if (r != nullptr && PlainName(kit, DataText(data), true, "ACSF : Program Name Not Allowed")) {
    CopyField(r->program, DataText(data).c_str());
  }
}
void InstallText48(AtomKitContext* kit, const uint8_t* data) {
  if (ExAppRecord* r = InstallBlock(kit)) CopyField(r->title, DataText(data).c_str());
}
void InstallText53(AtomKitContext* kit, const uint8_t* data) {
  if (ExAppRecord* r = InstallBlock(kit)) CopyField(r->text53, DataText(data).c_str());
}
void InstallText61(AtomKitContext* kit, const uint8_t* data) {
  ExAppRecord* r = InstallBlock(kit);
  if (r != nullptr && PlainName(kit, DataText(data), true, "ACSF : Uninstall Program Name Not Allowed")) {
    CopyField(r->uninstall, DataText(data).c_str());
  }
}

// Closes the install block: opens the component list, then stores the record. Until this succeeds,
// the values of the install atoms exist only in memory.
void EndInstall(AtomKitContext* kit) {
  ExAppRecord* r = InstallBlock(kit);
  if (r == nullptr) return;
  ExAppEntry* e = CurrentEntry(kit);
  const uint16_t slot = OpenComponentList(r->id, true);
  if (slot == 0) {
    Box(Text(1009), 1003, 0);
    kit->result = ATOM_RC_CLOSE;
    // Compared before the abort, while the session can still be found by its id.
    if (g.current == SessionOf(kit)) g.current = nullptr;
    AbortSession(Ctx(kit)->sessionId, "EndInstall : Database Error");
    return;
  }
  // Set before the record is stored so that the stored copy names its list. Application 5 gets
  // 0x15000002 + 5 = 0x15000007.
  r->listId = LIST_APP_COMPONENTS + r->id;
  e->listSlot = slot;
  StoreAppRecord(*r);
  // Further install atoms now fail until another BeginInstall.
  e->installBlock = false;
}

// Answers for unknown applications too, with version 0. The needs no session, and the loaded
// record is deleted here because no entry takes it over.
void GetInfo(AtomKitContext*, uint32_t appId) {
  uint32_t version = 0;
  if (ExAppRecord* r = LoadAppRecord(appId)) {
    // The stored version counts only while the component list file exists, unless the record's
    // flags say that a missing application is to be located.
    if (List_FileExists(r->listId) != 0 || (r->flags & EXAPP_LOCATE_WHEN_MISSING) != 0) version = r->version;
    delete r;
  }
  // High byte first, whatever the machine's own order: application 258 (0x0102) goes out as 00 00
  // 01 02, followed by the version.
  const uint8_t data[8] = {static_cast<uint8_t>(appId >> 24),   static_cast<uint8_t>(appId >> 16),
                           static_cast<uint8_t>(appId >> 8),    static_cast<uint8_t>(appId),
                           static_cast<uint8_t>(version >> 24), static_cast<uint8_t>(version >> 16),
                           static_cast<uint8_t>(version >> 8),  static_cast<uint8_t>(version)};
  const QelWord request = RequestNew();
  RequestAddNumber(request, EXAPI_INFO_REQUEST, EXAPI_OUT_INFO);
  RequestAddData(request, data, sizeof data, EXAPI_OUT_INFO_DATA);
  RequestSend(request);
}

void LaunchAppAtom(AtomKitContext* kit, uint32_t appId) {
  const uint32_t id = Ctx(kit)->sessionId;
  if (SessionOf(kit) == nullptr) return Fail(kit, "ALA : Session Not Found");
  PerformVersioning(Ctx(kit));
  // Versioning can end the session, so the pointer is fetched again by the id saved before the
  // call.
  ExSession* s = FindSession(id);
  if (s == nullptr) {
    Trace("ALA : Session Not Found");
    kit->result = ATOM_RC_CLOSE;
    return;
  }
  // Noted before the test below, so that a postponed launch still knows its application.
  s->launchAppId = appId;
  // A download, an install or a setup program under way: the launch waits
  // for the end of the install.
  if ((s->runtime & (RUN_DOWNLOAD_STARTED | RUN_NOTHING_LEFT)) != 0 || s->state == STATE_SETUP) {
    s->launchPending = 1;
    return;
  }
  TurnWaitOff();
  LaunchApp(s);
}

void SessionText59(AtomKitContext* kit, const uint8_t* data) {
  if (ExSession* s = SessionOf(kit)) s->launchText = DataText(data);
}
void SessionText67(AtomKitContext* kit, const uint8_t* data) {
  if (ExSession* s = SessionOf(kit)) s->windowText = DataText(data);
}
void UninstallAtom(AtomKitContext* kit, uint32_t appId) { Uninstall(Ctx(kit), appId); }
void SelectSession(AtomKitContext* kit, uint32_t id) {
  // Creates the session if the id is new, so the atoms that follow have one to work on.
  FindOrMakeSession(id);
  Ctx(kit)->sessionId = id;
}
void SetSessionFlags(AtomKitContext* kit, uint32_t flags) {
  if (ExSession* s = SessionOf(kit)) s->flags = flags;
}
void PerformVersioningAtom(AtomKitContext* kit) { PerformVersioning(Ctx(kit)); }
void SetCount(AtomKitContext*, uint32_t n) {
  g.aliveInterval = n;
  // Restarts the count, so that ticks gathered under the old interval do not shorten the first new
  // one.
  g.aliveTicks = 0;
}

const AtomKitRow kRows[] = {
    AtomKitRowNumber(EXAPI_SESSION_ITEM, ATOM_ARG_NUMBER, SessionItem),
    AtomKitRowNone(EXAPI_COMPONENT_BEGIN, ComponentBegin),
    AtomKitRowNumber(EXAPI_COMPONENT_FILE, ATOM_ARG_NUMBER, ComponentFile),
    AtomKitRowNumber(EXAPI_COMPONENT_FILE_SIZE, ATOM_ARG_NUMBER, ComponentFileSize),
    AtomKitRowNumber(EXAPI_COMPONENT_REQUEST_VALUE, ATOM_ARG_NUMBER, ComponentRequestValue),
    AtomKitRowData(EXAPI_COMPONENT_TEXT, ComponentText),
    AtomKitRowNumber(EXAPI_COMPONENT_VALUE_37, ATOM_ARG_NUMBER, ComponentValue37),
    AtomKitRowData(EXAPI_COMPONENT_SYS_FILE, ComponentSysFile),
    AtomKitRowData(EXAPI_COMPONENT_SYS_VERSION, ComponentSysVersion),
    AtomKitRowNone(EXAPI_COMPONENT_END, ComponentEnd),
    AtomKitRowNone(EXAPI_CLOSE_APP_LIST, CloseAppList),
    AtomKitRowNumber(EXAPI_BEGIN_INSTALL, ATOM_ARG_NUMBER, BeginInstall),
    AtomKitRowDataLen(EXAPI_INSTALL_DATA, InstallData),
    AtomKitRowNumber(EXAPI_INSTALL_VALUE_46, ATOM_ARG_NUMBER, InstallValue46),
    AtomKitRowData(EXAPI_INSTALL_TEXT_47, InstallText47),
    AtomKitRowData(EXAPI_INSTALL_TEXT_48, InstallText48),
    AtomKitRowNone(EXAPI_END_INSTALL, EndInstall),
    AtomKitRowNumber(EXAPI_GET_INFO, ATOM_ARG_NUMBER, GetInfo),
    AtomKitRowNumber(EXAPI_LAUNCH_APP, ATOM_ARG_NUMBER, LaunchAppAtom),
    AtomKitRowNumber(EXAPI_COMPONENT_TOTAL_SIZE, ATOM_ARG_NUMBER, ComponentTotalSize),
    AtomKitRowData(EXAPI_INSTALL_TEXT_53, InstallText53),
    AtomKitRowData(EXAPI_COMPONENT_SETUP_APP, ComponentSetupApp),
    AtomKitRowNumber(EXAPI_COMPONENT_FLAGS, ATOM_ARG_NUMBER, ComponentFlags),
    AtomKitRowNumber(EXAPI_INSTALL_VALUE_56, ATOM_ARG_NUMBER, InstallValue56),
    AtomKitRowNumber(EXAPI_COMPONENT_ID, ATOM_ARG_NUMBER, ComponentId),
    AtomKitRowData(EXAPI_SESSION_TEXT_59, SessionText59),
    AtomKitRowNumber(EXAPI_UNINSTALL, ATOM_ARG_NUMBER, UninstallAtom),
    AtomKitRowData(EXAPI_INSTALL_TEXT_61, InstallText61),
    AtomKitRowNumber(EXAPI_SELECT_SESSION, ATOM_ARG_NUMBER, SelectSession),
    AtomKitRowNumber(EXAPI_SET_SESSION_FLAGS, ATOM_ARG_NUMBER, SetSessionFlags),
    AtomKitRowNone(EXAPI_PERFORM_VERSIONING, PerformVersioningAtom),
    AtomKitRowData(EXAPI_SESSION_TEXT_67, SessionText67),
    AtomKitRowNumber(EXAPI_SET_COUNT, ATOM_ARG_NUMBER, SetCount),
    AtomKitRowEnd(),
};
// A row added or dropped without changing this number stops the build.
static_assert(sizeof kRows / sizeof kRows[0] == 34, "33 rows and the end");

}  // namespace

const AtomKitRow* ExapiRows() { return kRows; }
// The size of the whole BridgeContext, because Ctx casts the kit's context to that type.
uint16_t ExapiContextSize() { return sizeof(BridgeContext); }

}  // namespace qelbridge
