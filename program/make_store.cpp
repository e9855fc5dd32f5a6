// qel-make-store <application folder>: writes an empty main store
// ("IDB\main.idx" with its index) as the installer would, with the first
// connection set-up of a new installation, its scheme table and the mail
// preferences it starts with. Exit 0
// when the store was made or already exists (it is then left as it is), 1
// otherwise.
#include <cstdio>
#include <cstring>

#include "qel/database.h"

namespace {

// The first set-up is left the way an installer leaves an older client's
// set-up for the connectivity tool to take over at the first start (the
// old location list 32-239 and the number of its current entry in
// 20-0-46): one location "Home" whose connection goes through the network
// device (network code 5 is one of the network device's codes), so that a
// member can sign on at once. The list is converted and removed at that
// start; the member's later changes are never touched again.
constexpr uint32_t kOldLocationList = 0x002000EF;  // 32-239
constexpr uint32_t kOldCurrentEntry = 0x1400002E;  // 20-0-46
constexpr uint32_t kFirstEntryKey = 0x7A000001;
constexpr uint32_t kOldRecordSize = 338;
constexpr int16_t kNetworkCode = 5;
// The scheme table (20-0-94): its keys and values as zero-terminated texts
// one after the other. "$keyword" names the token that asks the host for a
// keyword, so that a place given by keyword reaches the host.
constexpr uint32_t kSchemeTable = 0x1400005E;
constexpr char kSchemes[] = "$keyword\0Kw";
// The mail preferences a new installation starts with (4-byte big-endian
// values): a compose window closes once its mail is stored or sent
// (20-0-41), the member is told that a mail has been sent (20-0-75), and a
// copy of every mail the member sends is filed in the Stashery (Mail You've
// Sent, 20-0-77). Copies of mail read (20-0-76) stay the member's choice:
// filed on their own, a saved mail would find its copy there and be saved
// no more.
struct Preset {
  uint32_t gid;
  uint32_t value;
};
constexpr Preset kMailPresets[] = {{0x14000029, 1}, {0x1400004B, 1}, {0x1400004D, 1}};

void PutI16(uint8_t* record, uint32_t at, int16_t value) {
  record[at] = static_cast<uint8_t>(value & 0xFF);
  record[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

bool WriteFirstSetup(const char* appDir) {
  if (!DatabaseInit(appDir)) return false;
  uint8_t record[kOldRecordSize] = {};
  std::memcpy(record, "Home", 4);  // the name, in a 24-byte slot at 0
  PutI16(record, 24, 1);           // tone dialling
  PutI16(record, 126, kNetworkCode);
  PutI16(record, 128, kNetworkCode);
  PutI16(record, 334, 1);  // tries of the two numbers
  PutI16(record, 336, 1);
  bool ok = List_Create(nullptr, kOldLocationList, 0) != 0;
  if (ok) {
    const uint16_t slot = List_Open(kOldLocationList);
    ok = slot != 0 && List_Put(slot, kFirstEntryKey, record, kOldRecordSize) != 0;
    List_Close(slot);
  }
  const uint8_t first[4] = {0, 0, 0, 1};  // a database value: big-endian
  ok = ok && DB_Put(kOldCurrentEntry, first, sizeof first) != 0;
  ok = ok && DB_Put(kSchemeTable, kSchemes, sizeof kSchemes) != 0;
  for (const Preset& p : kMailPresets) {
    const uint8_t value[4] = {static_cast<uint8_t>(p.value >> 24), static_cast<uint8_t>(p.value >> 16),
                              static_cast<uint8_t>(p.value >> 8), static_cast<uint8_t>(p.value)};
    ok = ok && DB_Put(p.gid, value, sizeof value) != 0;
  }
  DatabaseTerminate();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qel-make-store <application folder>\n");
    return 2;
  }
  if (DatabaseCreateMainStore(argv[1])) {
    if (WriteFirstSetup(argv[1])) return 0;
    std::fprintf(stderr, "qel-make-store: cannot write the first connection set-up in %s\n", argv[1]);
    return 1;
  }
  // An existing store is fine: it opens.
  if (DatabaseInit(argv[1])) {
    DatabaseTerminate();
    return 0;
  }
  std::fprintf(stderr, "qel-make-store: cannot write the main store in %s\n", argv[1]);
  return 1;
}
