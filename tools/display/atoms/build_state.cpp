// The build state of each stream, and what the tool does when a stream
// closes: the form it made under a matching response id is announced, a
// form marked by its index is announced, and the stream's state goes.
#include <new>

#include "display_internal.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/wait_state.h"
#include "qelform.h"

namespace display {

StreamBuild* BuildFor(uint32_t sid) {
  BuildState& b = D().build;
  if (b.lastBuild != nullptr && b.lastSid == sid) return b.lastBuild;
  auto it = b.streams.find(sid);
  StreamBuild* build = nullptr;
  if (it != b.streams.end()) {
    build = it->second.get();
  } else {
    build = new (std::nothrow) StreamBuild;
    if (build == nullptr) return nullptr;
    b.streams.emplace(sid, build);
  }
  b.lastSid = sid;
  b.lastBuild = build;
  return build;
}

QelWord AnswerText(uint32_t sid, const char* text) {
  if (text == nullptr) return 0;
  StreamBuild* build = BuildFor(sid);
  if (build == nullptr) return 0;
  auto* kept = new (std::nothrow) StreamBuild::AnsweredText;
  if (kept == nullptr) return 0;
  build->answered.emplace_back(kept);
  ++D().build.answeredTexts;
  kept->text = text;
  return QelWordOf(kept->text.c_str());
}

AtomScope::AtomScope(uint32_t nargs, const QelWord* args) {
  BuildState& b = D().build;
  if (b.atomDepth++ != 0 || b.answeredTexts == 0 || args == nullptr || nargs < ATOM_MSG_ARG_COUNT) return;
  auto it = b.streams.find(static_cast<uint32_t>(args[ATOM_MSG_SID]));
  if (it == b.streams.end()) return;
  const QelWord value = args[ATOM_MSG_VALUE];
  // The stream may also have saved a text as its saved result, which it can
  // make its value again and read later: that text stays as well (freeing it
  // left the restored value pointing at freed memory).
  QelWord saved = 0;
  if (const StreamSlot* slot = AtomizerGetSIDPointer(nullptr, static_cast<uint32_t>(args[ATOM_MSG_SID])))
    if (slot->savedValueKind == STREAM_VALUE_CLIENT) saved = slot->savedValue;
  auto& answered = it->second->answered;
  b.answeredTexts -= static_cast<uint32_t>(std::erase_if(answered, [&](const std::unique_ptr<StreamBuild::AnsweredText>& t) {
    const QelWord kept = QelWordOf(t->text.c_str());
    return kept != value && kept != saved;
  }));
}

AtomScope::~AtomScope() { --D().build.atomDepth; }

void StreamClosed(uint32_t sid) {
  BuildState& b = D().build;
  b.lastPresetFormId = 0;  // whichever stream set it
  auto it = b.streams.find(sid);
  if (it == b.streams.end()) return;
  // Taken out first: a handler of the announcements may build again.
  std::unique_ptr<StreamBuild> build = std::move(it->second);
  b.streams.erase(it);
  if (b.lastBuild == build.get()) b.lastBuild = nullptr;
  b.answeredTexts -= static_cast<uint32_t>(build->answered.size());
  if (FormObject* pending = QelformCheck(QelWordOf(build->pendingForm))) {
    uint32_t result = TOOL_RC_PASS;
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_FORM_READY, &result, 1, pending);
    TurnWaitOff();
  } else if (FormObject* indexed = QelformCheck(QelWordOf(build->indexedForm))) {
    ToolPostMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_INDEXED_FORM_READY, 2, QelWord{build->indexedFormIndex},
                indexed);
  }
}

}  // namespace display
