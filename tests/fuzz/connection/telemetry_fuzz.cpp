// Usage telemetry against damaged input: the input's first byte picks how
// it is used. 0: the rest is the crash report file ("ph.ph"), read at start
// stage 4 and made into a packet. 1: the rest is a series of records
// [which, length, bytes...] written over the telemetry records with any
// size, then a packet is made, the queue sent and cleared by type. 2: the
// rest is a list of access-number entries taken offline and online.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "headless_link.h"
#include "qel/atoms.h"

namespace {

// The telemetry records: queue, state, common, online, attempt, the three
// limits, offline, crash, start counter, switches, last form, stamp, time.
const uint32_t kRecords[] = {0x14000078, 0x14000079, 0x1400007A, 0x1400007B, 0x1400007C, 0x1400007D,
                             0x1400007E, 0x14000096, 0x14000094, 0x14000095, 0x14000097, 0x14000098,
                             0x14000099, 0x1400009A, 0x1400009C, 0x1400009D};

// One atom with a text of at most 127 bytes.
void SendDice(uint8_t atom, const std::string& text) {
  const size_t n = text.size() < 0x7F ? text.size() : 0x7F;
  std::vector<uint8_t> atoms{0xE8, 57 & 0x1F, atom, static_cast<uint8_t>(n)};
  atoms.insert(atoms.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  fuzzlink::SendDicePacket(atoms, 9);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzlink::HeadlessLink* link = new fuzzlink::HeadlessLink;
  link->Reset();
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 3;
  ++data;
  --size;
  if (mode == 0) {
    char path[MAX_PATH] = {};
    LoaderMakeAppFileSpec(path, "ph.ph");
    // Through the platform's file calls, which map the Windows path into
    // the app folder (a plain ofstream would make a file named like the
    // Windows path in the current folder).
    const HFILE file = _lcreat(path, 0);
    if (file == HFILE_ERROR) return 0;
    _lwrite(file, reinterpret_cast<const char*>(data), static_cast<UINT>(size));
    _lclose(file);
    fuzzlink::Broadcast(NOTIFY_START_STAGE4);
    return 0;
  }
  if (mode == 1) {
    size_t at = 0;
    while (at + 2 <= size) {
      const uint32_t gid = kRecords[data[at] % (sizeof kRecords / sizeof kRecords[0])];
      const size_t n = data[at + 1] * 16u < size - at - 2 ? data[at + 1] * 16u : size - at - 2;
      DB_Put(gid, data + at + 2, static_cast<uint32_t>(n));
      at += 2 + n;
    }
    fuzzlink::Dice(MSG_DICE_PHONEHOME_PACKET, {static_cast<QelWord>(2 + size % 3), 253 + size % 3});
    SendDice(DICE_PHONE_REQUEST, "");
    fuzzlink::Dice(MSG_DICE_PHONEHOME_STATE, {size % 5});
    return 0;
  }
  const std::string entries(reinterpret_cast<const char*>(data), size);
  SendDice(29, entries);
  SendDice(24, entries);
  SendDice(34, entries);
  SendDice(33, entries);
  return 0;
}
