// The form and variable service: stored forms (atom streams kept under a
// record id, in memory or as files of the "FORMS" folder) opened as child
// streams of the stream that invokes them, values
// kept under record ids, and variables kept per form object.
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "prime_internal.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/gid_names.h"
#include "qel/loader.h"
#include "qel/services.h"
#include "qelprime.h"
#include "windows.h"

namespace {

struct Variable {
  uint32_t type = 0;
  std::vector<uint8_t> bytes;  // with a 0 byte after the value
};

struct FormsState {
  std::map<uint32_t, std::vector<uint8_t>> forms;
  std::map<uint32_t, QelWord> values;
  std::map<std::pair<QelWord, uint32_t>, Variable> variables;
  std::map<std::pair<QelWord, uint32_t>, QelWord> handled;  // MSG_FORMS_HAS_EVENT
};

FormsState& Forms() {
  static FormsState state;
  return state;
}

// The SID range of the client's own streams.
void StoreBuiltIns() {
  QelprimeSetValue(GID_SID_RANGE_LOW, QELPRIME_SID_LOW);
  QelprimeSetValue(GID_SID_RANGE_HIGH, QELPRIME_SID_HIGH);
}

// A form file larger than this is taken as damaged, not read.
constexpr DWORD kMaxFormBytes = 1u << 20;

enum class FormFile { Missing, Damaged, Read };

// The form file of gid in the application's "FORMS" folder: its name is
// the GID in eight hex digits, its bytes the atom stream.
FormFile ReadFormFile(uint32_t gid, std::vector<uint8_t>* atoms) {
  char path[MAX_PATH];
  const int n = std::snprintf(path, sizeof path, "%s\\FORMS\\%08X", LoaderGetAppPath(), gid);
  if (n < 0 || n >= static_cast<int>(sizeof path)) return FormFile::Missing;
  HANDLE file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FormFile::Missing;
  // The file must hold as many bytes as it says, and some.
  const DWORD size = GetFileSize(file, nullptr);
  FormFile state = FormFile::Damaged;
  if (size != INVALID_FILE_SIZE && size > 0 && size <= kMaxFormBytes) {
    atoms->resize(size);
    DWORD read = 0;
    if (ReadFile(file, atoms->data(), size, &read, nullptr) && read == size) state = FormFile::Read;
  }
  CloseHandle(file);
  return state;
}

// Opens the stored form gid as a child stream of parentSid and runs its
// atoms. The answer code tells the invoking stream what happened: held when
// the child still waits, an error when it failed, a value when it ran; 0
// (nothing done) when no such form is stored.
QelWord OpenForm(uint32_t* result, uint32_t nargs, const QelWord* args) {
  const uint32_t gid = nargs > 0 ? static_cast<uint32_t>(args[0]) : 0;
  const QelWord object = nargs > 1 ? args[1] : 0;
  const QelWord value = nargs > 2 ? args[2] : 0;
  const uint32_t parentSid = nargs > 3 ? static_cast<uint32_t>(args[3]) : 0;
  if (gid == 0) return 0;
  // The stream runs from a copy: a handler may store another form meanwhile.
  std::vector<uint8_t> atoms;
  auto it = Forms().forms.find(gid);
  if (it != Forms().forms.end()) {
    atoms = it->second;
  } else {
    switch (ReadFormFile(gid, &atoms)) {
      case FormFile::Missing:
        return 0;
      case FormFile::Damaged:
        *result = ATOM_RC_ERROR;
        return 0;
      case FormFile::Read:
        break;
    }
  }
  const uint32_t sid = GetSid();
  if (sid == 0) {
    *result = ATOM_RC_ERROR;
    return 0;
  }
  uint32_t status = 0;
  AtomizerStream(atoms.data(), object, value, parentSid, static_cast<uint32_t>(atoms.size()), 0, 0, object,
                 &status, sid);
  StreamSlot* child = AtomizerGetSIDPointer(nullptr, sid);
  if (child != nullptr && child->open != 0 && child->held != 0) {
    *result = ATOM_RC_HOLD;
  } else if (status == ATOM_RC_ERROR) {
    *result = ATOM_RC_ERROR;
  } else {
    *result = ATOM_RC_VALUE;
  }
  return gid;
}

QelWord SetVar(uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (nargs < 5) return 0;
  const uint32_t varId = static_cast<uint32_t>(args[0]);
  const QelWord object = args[2];
  const auto* value = reinterpret_cast<const uint8_t*>(args[3]);
  const uint32_t type = static_cast<uint32_t>(args[4]) >> 16;
  const uint32_t length = static_cast<uint32_t>(args[4]) & 0xFFFFu;
  Variable v;
  v.type = type;
  v.bytes.assign(length + 1, 0);
  if (value != nullptr && length != 0) std::memcpy(v.bytes.data(), value, length);
  Forms().variables[{object, varId}] = std::move(v);
  *result = 1;
  return 1;
}

const Variable* FindVar(uint32_t nargs, const QelWord* args) {
  if (nargs < 3) return nullptr;
  auto it = Forms().variables.find({args[2], static_cast<uint32_t>(args[0])});
  return it == Forms().variables.end() ? nullptr : &it->second;
}

}  // namespace

namespace qelprime {

QelWord FormsHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (args == nullptr) nargs = 0;
  RecordCall(SVC_FORMS, static_cast<uint16_t>(msg), nargs, args);
  switch (msg) {
    case MSG_FORMS_OPEN:
      return OpenForm(result, nargs, args);
    case MSG_FORMS_GET_VALUE: {
      if (nargs < 1) return 0;
      auto it = Forms().values.find(static_cast<uint32_t>(args[0]));
      if (it == Forms().values.end()) return 0;
      *result = 1;
      return it->second;
    }
    case MSG_FORMS_SET_VAR:
      return SetVar(result, nargs, args);
    case MSG_FORMS_GET_STRING: {
      const Variable* v = FindVar(nargs, args);
      if (nargs >= 4 && args[3] != 0) *reinterpret_cast<uint32_t*>(args[3]) = v ? uint32_t(v->bytes.size() - 1) : 0;
      if (v == nullptr) return 0;
      *result = 1;
      return QelWordOf(v->bytes.data());
    }
    case MSG_FORMS_CONVERT_TEXT:
      *result = 1;
      return QelWordOf(ConvertQuotedText(nargs > 0 ? reinterpret_cast<const char*>(args[0]) : nullptr,
                                         nargs > 1 ? static_cast<uint32_t>(args[1]) : 0));
    case MSG_FORMS_GET_LONG: {
      const Variable* v = FindVar(nargs, args);
      if (v == nullptr || v->bytes.size() < 5) return 0;
      *result = 1;
      uint32_t value = 0;
      std::memcpy(&value, v->bytes.data(), 4);
      return value;
    }
    case MSG_FORMS_HAS_EVENT: {
      if (nargs < 2) return 0;
      auto it = Forms().handled.find({args[0], static_cast<uint32_t>(args[1])});
      *result = 1;
      return it == Forms().handled.end() ? 0 : it->second;
    }
    default:
      return 0;
  }
}

void FormsReset() {
  FormsState& f = Forms();
  f.forms.clear();
  f.values.clear();
  f.variables.clear();
  f.handled.clear();
  StoreBuiltIns();
}

}  // namespace qelprime

uint32_t QelprimeStoreForm(uint32_t gid, const uint8_t* atoms, uint32_t length) {
  if (gid == 0 || atoms == nullptr || length == 0) return 0;
  Forms().forms[gid].assign(atoms, atoms + length);
  return 1;
}

void QelprimeSetValue(uint32_t gid, QelWord value) { Forms().values[gid] = value; }

void QelprimeSetEventHandled(QelWord object, uint32_t event, QelWord answer) {
  Forms().handled[{object, event}] = answer;
}
