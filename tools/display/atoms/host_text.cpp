// Host texts given to objects: conversion from the stream's code page, the
// odd byte of a two-byte text carried over to the next atom, and texts cut
// on a character boundary.
#include <cstring>
#include <string>

#include "display_internal.h"
#include "qel/mem.h"
#include "qelform.h"
#include "qellocale.h"

namespace display {

char* ConvertHostText(FormObject* object, const uint8_t* data, uint32_t length, uint16_t codePage) {
  if (!QelformIsLive(QelWordOf(object)) || data == nullptr) return nullptr;
  if (QelformTestFlag(object, FORM_FLAG_SELF_PAINTING_IMAGE) || codePage == 0 || length == 0) return nullptr;
  if (object->ownerTool != 0 && object->ownerTool != DISPLAY_OWNER_RICHTEXT) return nullptr;
  std::string text(reinterpret_cast<const char*>(data), length);
  if (QellocaleHostNumber(codePage) >= QELLOCALE_HOST_TWO_BYTE) {
    // A two-byte text may be split between atoms at an odd byte: that byte
    // waits in the object for the next atom.
    const bool odd = (length & 1u) != 0;
    if (object->carryPending) {
      text.insert(text.begin(), static_cast<char>(object->carryByte));
      if (odd) {
        object->carryPending = 0;
      } else {
        object->carryByte = static_cast<uint8_t>(text.back());
        text.pop_back();
      }
    } else if (odd) {
      object->carryByte = static_cast<uint8_t>(text.back());
      object->carryPending = 1;
      text.pop_back();
    }
    // A lone byte kept for the next atom leaves nothing to show now (the
    // caller would otherwise append the raw byte, and again later).
    if (text.empty()) {
      auto* none = static_cast<char*>(Mem_StdAlloc2(1, 0));
      return none;
    }
  }
  return QellocaleFromHost(text.data(), static_cast<uint32_t>(text.size()), codePage);
}

void RecordCodePage(FormObject* object, uint16_t codePage) {
  uint32_t size = 0;
  void* record = QelformGetAttr(object, FORM_ATTR_HOST_TEXT, &size);
  if (record != nullptr && size >= FORM_HOST_TEXT_SIZE) FormBlockSet16(record, FORM_HOST_TEXT_CODE_PAGE, codePage);
}

void CutText(char* text, size_t size) {
  if (text == nullptr || size == 0) return;
  size_t at = 0;
  while (text[at] != 0) {
    const bool lead = IsDBCSLeadByte(static_cast<BYTE>(text[at])) != 0;
    // A first byte whose second was cut away already goes too.
    if (lead && text[at + 1] == 0) break;
    const size_t step = lead ? 2 : 1;
    if (at + step > size - 1) break;
    at += step;
  }
  text[at] = 0;
}

}  // namespace display
