// "Toolbar.lst" records through the apply: the input is a toolbar's whole
// record; the layout of its first entry's screen name is found and applied
// to a fresh toolbar of host buttons and a flexible group, as at the start
// of a form. Reading stays inside the record and the entry; the form is
// taken down after each input, so nothing stays behind.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "headless_tool.h"
#include "plat/operator.h"
#include "qelformmake.h"
#include "toolbar_internal.h"

namespace {

FormObject* FreshToolbar() {
  FormObject* form = QelformmakeCreate(FORM_KIND_FORM, 0);
  QelformAppendChild(QelformGetRoot(), form);
  QelformSetGid(form, 0x00212345);
  FormObject* toolbar = QelformmakeCreate(FORM_KIND_TOOLBAR, 0);
  QelformAppendChild(form, toolbar);
  auto item = [](FormObject* parent, uint32_t rid) {
    FormObject* o = QelformmakeCreate(FORM_KIND_ITEM, 0);
    QelformAppendChild(parent, o);
    QelformSetRid(o, rid);
    o->width = 20;
    o->height = 20;
    display::ItemStateOf(o);
    QelformSetFlag(o, FORM_FLAG_EDITABLE_TOOLBAR);
  };
  for (uint32_t rid = 1; rid <= 3; ++rid) item(toolbar, rid);
  FormObject* group = QelformmakeCreate(FORM_KIND_GROUP, 0);
  QelformAppendChild(toolbar, group);
  QelformSetRid(group, 20);
  display::ItemStateOf(group);
  QelformSetFlag(group, display::TB_FLAG_FLEXIBLE);
  item(group, 21);
  item(group, 22);
  display::CaptureToolbarDefaults(toolbar);
  return toolbar;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x20000) return 0;
  headless::StartDisplayTool();
  constexpr size_t kHead = 6, kName = 32, kEntryHead = 34;
  // The screen name of the first entry, when it has its zero.
  std::string name = "Pat Doe";
  if (size >= kHead + kName && std::memchr(data + kHead, 0, kName) != nullptr)
    name = reinterpret_cast<const char*>(data + kHead);
  FormObject* toolbar = FreshToolbar();
  const int32_t at = display::FindToolbarEntry(data, static_cast<uint32_t>(size), name.c_str());
  if (at >= 0) {
    const size_t offset = static_cast<size_t>(at);
    // A found entry lies whole inside the record.
    if (offset + kEntryHead > size) __builtin_trap();
    const uint32_t rest = uint32_t(data[offset + kName]) | uint32_t(data[offset + kName + 1]) << 8;
    if (offset + kEntryHead + rest > size) __builtin_trap();
    display::ApplyToolbarEntry(toolbar, data + offset + kEntryHead, rest);
  }
  DispatchPostMsgHandler();
  headless::TakeDownForms();
  QelOperatorLogClear();
  return 0;
}
