// Host packets of form, attribute and protocol-0 atoms through the
// communications library and the atom-stream engine into the display tool
// and its form store. The input is a series of packets, each a big-endian
// 16-bit length and that many bytes (a token, its SID bytes, atoms); each
// packet is handed over in a block of exactly its length. Afterwards every
// stream is closed and the forms are taken down, so nothing stays behind.
// Built with FORMS_FUZZ_RENDER (target fuzz_display_forms_render), every
// form window the packets built is also rendered headless (laid out, its
// windows made) and its window destroyed before the forms go.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "headless_tool.h"
#include "plat/operator.h"
#include "qelwire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  headless::StartDisplayTool();
  size_t pos = 0;
  while (pos + 2 <= size) {
    size_t length = (size_t(data[pos]) << 8) | data[pos + 1];
    pos += 2;
    if (length > size - pos) length = size - pos;
    const std::vector<uint8_t> packet(data + pos, data + pos + length);
    pos += length;
    QelwireDeliverPacket(packet.data(), static_cast<uint32_t>(packet.size()));
  }
  DispatchPostMsgHandler();
#ifdef FORMS_FUZZ_RENDER
  std::vector<FormObject*> forms;
  for (FormObject* o = QelformNextOfKind(nullptr, nullptr, FORM_KIND_FORM); o != nullptr;
       o = QelformNextOfKind(nullptr, o, FORM_KIND_FORM))
    if (!QelformTestFlag(o, FORM_FLAG_ROOT_OBJECT)) forms.push_back(o);
  for (FormObject* form : forms) {
    if (!QelformIsLive(QelWordOf(form))) continue;
    display::UpdateObject(form);
    if (QelformIsLive(QelWordOf(form)) && form->hwnd != nullptr) DestroyWindow(form->hwnd);
  }
  DispatchPostMsgHandler();
#endif
  headless::Notify(NOTIFY_CLOSING);
  DispatchPostMsgHandler();
  headless::TakeDownForms();
  // The boxes the operator answered are logged for tests; the log would
  // only grow here.
  QelOperatorLogClear();
  return 0;
}
