// Reading atom messages, and the strings of the tool.
#include "atom_call.h"

#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/trace.h"
#include "qelform.h"
#include "qellocale.h"

namespace display {

uint32_t AtomCall::NumberAt(uint16_t offset) const {
  if (offset >= length) return 0;
  const uint16_t n = static_cast<uint16_t>(length - offset);
  return GetAtomBytes(data, offset, n < 4 ? n : 4);
}

bool AtomBool(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length == 0) return false;
  return (GetAtomBytes(data, 0, static_cast<uint16_t>(length < 4 ? length : 4)) & 0xFFFFu) != 0;
}

std::string AtomCall::HostText() const {
  if (codePage != 0) {
    if (char* converted = QellocaleFromHost(reinterpret_cast<const char*>(data), length, codePage)) {
      std::string text(converted);
      Mem_Free2(converted);
      return text;
    }
  }
  return Text();
}

AtomCall ReadAtomCall(uint32_t atom, uint32_t* result, uint32_t nargs, const QelWord* args) {
  AtomCall c;
  static uint32_t spare = 0;
  c.result = result != nullptr ? result : &spare;
  *c.result = ATOM_RC_VALUE;
  c.atom = static_cast<uint16_t>(atom);
  if (args == nullptr || nargs < ATOM_MSG_ARG_COUNT) return c;
  c.data = reinterpret_cast<const uint8_t*>(args[ATOM_MSG_DATA]);
  c.length = c.data != nullptr ? static_cast<uint16_t>(args[ATOM_MSG_LENGTH] & 0xFFFF) : 0;
  static const uint8_t kNoData[1] = {0};
  if (c.data == nullptr) c.data = kNoData;
  c.sid = static_cast<uint32_t>(args[ATOM_MSG_SID]);
  // The engine's word is only a candidate: an object is taken when the
  // store holds it live.
  c.object = QelformCheck(args[ATOM_MSG_OBJECT]);
  c.value = args[ATOM_MSG_VALUE];
  c.codePage = static_cast<uint16_t>(args[ATOM_MSG_CODE_PAGE]);
  c.answer = c.value;
  return c;
}

QelWord FinishAtomCall(AtomCall& call) {
  if (*call.result == ATOM_RC_PASS) *call.result = ATOM_RC_VALUE;
  return call.answer;
}

std::string ToolString(uint32_t id) {
  char text[1024] = "";
  LoadString(D().module, id, text, sizeof text);
  return text;
}

// The text is the format itself: a "%s" item would be cut to 78 characters,
// and the tool's own strings hold no other items.
void ShowToolError(uint32_t id) { ErrorMsg(ToolString(id).c_str()); }

}  // namespace display
