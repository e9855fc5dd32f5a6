// Stored records: the input read as an application record, a component
// record of either layout and a transfer record, then stored in the
// application list and a component list and put through the conversions
// of older records, as a damaged list would be at start.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "headless_bridge.h"
#include "records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzbridge::HeadlessBridge* bridge = new fuzzbridge::HeadlessBridge;
  using namespace qelbridge;
  const uint32_t length = static_cast<uint32_t>(size);
  ExAppRecord app;
  ReadAppRecord(data, length, &app);
  ExComponentRecord component;
  ReadComponentRecord(data, length, &component);
  ReadOldComponentRecord(data, length, &component);
  XferRecord transfer;
  XferRecordRead(data, length, &transfer);
  // The same bytes as an older application record naming component list 1,
  // and as a record of that list, converted at the next start.
  std::vector<uint8_t> old(data, data + size);
  if (old.size() >= 20) {
    old.resize(EXAPP_RECORD_OLD_SIZE);
    old[16] = 3, old[17] = 0, old[18] = 0, old[19] = 0x15;
  }
  const uint16_t apps = List_Open(LIST_APPS);
  List_Put(apps, 5, old.data(), static_cast<uint32_t>(old.size()));
  List_Create("APP1.LST", 0x15000003, 0);
  List_Put(List_Open(0x15000003), 9, data, length);
  bridge->Restart();
  List_Delete(apps, 5);
  List_Destroy(0x15000003);
  return 0;
}
