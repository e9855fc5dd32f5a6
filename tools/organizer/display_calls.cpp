// The organizer's calls of the display service.
#include "display_calls.h"
#include "qel/display.h"

#include <vector>

#include "qel/bus.h"

namespace org {

namespace {

// Builds word lists for the display service and sends them as tool messages. The callers below
// choose the address words, Send appends the arguments, and the caller gets ToolSendList's return
// value. The form queries first find the top-level form, then send it a second message.
QelWord Send(uint16_t msg, std::initializer_list<QelWord> address, std::initializer_list<QelWord> args) {
  std::vector<QelWord> words(address);
  words.insert(words.end(), args.begin(), args.end());
  uint32_t result = 0;
  return ToolSendList(TOOL_CLASS_MSG, SVC_DISPLAY, msg, &result, static_cast<uint32_t>(words.size()), words.data());
}

}  // namespace

QelWord DisplayAtObject(uint16_t msg, QelWord object, std::initializer_list<QelWord> args) {
  // With one argument, message 231 sends two words, the object and the argument; message 232 sends
  // four address words and then the argument.
  if (msg < 232) {
    // Messages below the addressed range take the object in word 0.
    std::vector<QelWord> words{object};
    words.insert(words.end(), args.begin(), args.end());
    uint32_t result = 0;
    return ToolSendList(TOOL_CLASS_MSG, SVC_DISPLAY, msg, &result, static_cast<uint32_t>(words.size()), words.data());
  }
  return Send(msg, {DISPLAY_ADDR_OBJECT, object, 0, 0}, args);
}

QelWord DisplayNoObject(uint16_t msg, std::initializer_list<QelWord> args) { return Send(msg, {DISPLAY_ADDR_NONE}, args); }

QelWord DisplayAtRecord(uint16_t msg, uint32_t gid, uint32_t rid, std::initializer_list<QelWord> args) {
  // The record id counts only when its flag is set, so rid 0 addresses the form itself.
  QelWord flags = DISPLAY_ADDR_GID | (rid != 0 ? uint32_t{DISPLAY_ADDR_RID} : 0u);
  return Send(msg, {flags, gid, rid, 0}, args);
}

QelWord TopLevelForm(QelWord object) { return object != 0 ? DisplayAtObject(MSG_DISPLAY_GET_TOP_LEVEL, object) : 0; }

uint32_t FormRecordOf(QelWord object) {
  QelWord form = TopLevelForm(object);
  // Zero also stands for an object without a form.
  return form != 0 ? static_cast<uint32_t>(DisplayAtObject(MSG_DISPLAY_GET_GID, form)) : 0;
}

bool FormHasFlag(QelWord object, uint32_t flag) {
  QelWord form = TopLevelForm(object);
  return form != 0 && DisplayAtObject(MSG_DISPLAY_TEST_FLAG, form, {flag}) != 0;
}

}  // namespace org
