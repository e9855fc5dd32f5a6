// Old set-up records through the conversion: the input's first bytes choose
// the stored modem model and port, the rest is cut into 338-byte records
// (the last one padded) written to the old list store, which the
// conversion reads through Qelprime's key store.
// Run it with -len_control=0 -max_len=2100: each input costs a whole
// set-up, and at that speed libFuzzer's slow growth of input lengths keeps
// every input inside the first record for the whole of a short run (in two
// minutes the corpus stayed at 17 bytes; with whole lengths it reached the
// later records and many more paths of the conversion).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "headless_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzlink::HeadlessLink* link = new fuzzlink::HeadlessLink;
  if (size < 2) return 0;
  link->Reset();
  static const char* const kModels[] = {"Modem: Hayes (v2)", "Unknown", "", "Modem: Custom Modem Profile"};
  const char* model = kModels[data[0] & 3];
  DB_Put(0x14000048, model, static_cast<uint32_t>(strlen(model)));
  DB_Put(0x14000077, "|Unk|Modem: Mapped|Hay|Modem: Hayes|", 36);
  const uint8_t port[4] = {0, 0, 0, data[1]};
  DB_Put(0x14000015, port, 4);
  List_Create(nullptr, 0x002000EF, 0);
  const uint16_t slot = List_Open(0x002000EF);
  size_t at = 2;
  for (uint32_t i = 0; at < size && i < 6; ++i, at += 338) {
    std::vector<uint8_t> record(338, 0);
    memcpy(record.data(), data + at, size - at < 338 ? size - at : 338);
    List_Put(slot, 0x7A000001 + i, record.data(), 338);
  }
  fuzzlink::Dice(MSG_DICE_CONVERT_OLD_SETUP, {});
  // The conversion removes the list; a run that stopped early leaves it.
  if (List_Open(0x002000EF) != 0) List_Destroy(0x002000EF);
  return 0;
}
