// Actions of stored forms: pressing a control of a form that ships in the
// application's "FORMS" folder may run a short atom stream kept for it.
//
// A form's actions are the file "<GID in eight hex digits>.ACT" beside the
// form's own file: records of a little-endian u32 RID, a little-endian u16
// length and that many bytes of atoms. Each record is the stream that
// pressing the form's object of that RID runs, as a new stream whose object
// is the form window object, the way the form service runs a stored form.
// The file is read at each press, so it is the one the forms folder holds.
//
// A form without such a file (a form the host sent) runs what the pressed
// control carries itself: its blob (attribute 164), a u16 length in machine
// order and that many bytes of atoms, given by the host when it made the
// control.
#include <cstdio>
#include <span>
#include <vector>

#include "qel/atoms.h"
#include "qel/byte_io.h"
#include "qel/loader.h"
#include "qel/trace.h"
#include "store_internal.h"

namespace qelform {

namespace {

// An actions file larger than this is taken as damaged, not read.
constexpr DWORD kMaxActionBytes = 1u << 20;

enum class ActionFile { Missing, Damaged, Read };

ActionFile ReadActionFile(uint32_t gid, std::vector<uint8_t>* bytes) {
  const char* app = LoaderGetAppPath();
  char path[MAX_PATH];
  const int n = std::snprintf(path, sizeof path, "%s\\FORMS\\%08X.ACT", app != nullptr ? app : ".", gid);
  if (n < 0 || n >= static_cast<int>(sizeof path)) return ActionFile::Missing;
  HANDLE file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ActionFile::Missing;
  const DWORD size = GetFileSize(file, nullptr);
  ActionFile state = ActionFile::Damaged;
  if (size != INVALID_FILE_SIZE && size > 0 && size <= kMaxActionBytes) {
    bytes->resize(size);
    DWORD read = 0;
    if (ReadFile(file, bytes->data(), size, &read, nullptr) && read == size) state = ActionFile::Read;
  }
  CloseHandle(file);
  return state;
}

// The atoms kept for rid; false when the records do not fill the file
// exactly or one is empty (the whole file is then refused: what follows a
// damaged record cannot be told apart from it).
bool FindAction(std::span<const uint8_t> file, uint32_t rid, std::span<const uint8_t>* atoms) {
  *atoms = {};
  for (std::span<const uint8_t> rest = file; !rest.empty();) {
    qel::ByteReader r(rest);
    const uint32_t recordRid = r.u32le();
    const uint16_t length = r.u16le();
    if (!r.ok() || recordRid == 0 || length == 0 || rest.size() - r.pos() < length) return false;
    if (recordRid == rid && atoms->empty()) *atoms = rest.subspan(r.pos(), length);
    rest = rest.subspan(r.pos() + length);
  }
  return true;
}

// The atoms of a control's own blob; empty when it has none or its length
// does not fit what the attribute holds (a damaged blob runs nothing rather
// than bytes beyond it).
std::span<const uint8_t> BlobAction(FormObject* control) {
  uint32_t size = 0;
  const auto* blob = static_cast<const uint8_t*>(QelformGetAttr(control, FORM_ATTR_BLOB, &size));
  if (blob == nullptr || size < 2) return {};
  const uint32_t length = FormBlockGet16(blob, 0);
  if (length == 0 || length > size - 2) return {};
  return {blob + 2, length};
}

// Runs atoms as a new stream whose object is the form window object.
uint32_t RunOnForm(FormObject* form, uint32_t rid, std::span<const uint8_t> atoms) {
  const uint32_t sid = GetSid();
  if (sid == 0) {
    WarningMsg("No stream is free for the action of object %u of form %g.", rid, form->gid);
    return 0;
  }
  const QelWord object = reinterpret_cast<QelWord>(form);
  uint32_t status = 0;
  AtomizerStream(atoms.data(), object, 0, 0, static_cast<uint32_t>(atoms.size()), 0, 0, object, &status, sid);
  return 1;
}

}  // namespace

uint32_t RunAction(FormObject* control) {
  if (!IsLive(control) || control->rid == 0 || QelformTestFlag(control, FORM_FLAG_DISABLED)) return 0;
  FormObject* form = QelformGetTopLevel(control);
  if (form == nullptr || form == control) return 0;
  std::vector<uint8_t> file;
  const uint32_t actionsId = QelformGetAttrLong(form, FORM_ATTR_STORE_ACTIONS_ID, form->gid);
  switch (actionsId != 0 ? ReadActionFile(actionsId, &file) : ActionFile::Missing) {
    case ActionFile::Missing: {
      // The stream runs from a copy: its handlers may close the form, and
      // the control and its blob with it.
      const std::span<const uint8_t> own = BlobAction(control);
      if (own.empty()) return 0;
      const std::vector<uint8_t> atoms(own.begin(), own.end());
      return RunOnForm(form, control->rid, atoms);
    }
    case ActionFile::Damaged:
      ErrorMsg("The actions of form %g cannot be read.", actionsId);
      return 0;
    case ActionFile::Read:
      break;
  }
  std::span<const uint8_t> atoms;
  if (!FindAction(file, control->rid, &atoms)) {
    ErrorMsg("The actions of form %g are damaged; none is run.", actionsId);
    return 0;
  }
  if (atoms.empty()) return 0;
  // The stream runs from the copy just read; its handlers may close the
  // form, and the button with it.
  return RunOnForm(form, control->rid, atoms);
}

}  // namespace qelform
