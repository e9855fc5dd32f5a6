// A store file from arbitrary bytes compacted by copying or by sliding its
// blocks (the first byte chooses): every item that read before reads the
// same after.
#include <cstring>
#include <map>
#include <vector>

#include "compaction.h"
#include "fuzz_env.h"
#include "plat/disk.h"
#include "qel/mem.h"

namespace {

std::map<uint32_t, std::vector<uint8_t>> ReadAll(const std::string& path) {
  std::map<uint32_t, std::vector<uint8_t>> out;
  VmStore* s = VMOpenFile(path.c_str());
  if (s == nullptr) return out;
  for (uint32_t item = 1; item < 600; ++item) {
    uint32_t length = 0;
    uint8_t* data = static_cast<uint8_t*>(VMRead(s, item, nullptr, &length));
    if (data == nullptr) continue;
    out[item] = std::vector<uint8_t>(data, data + length);
    Mem_Free2(data);
  }
  VMCloseFile(s);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string path = orgfuzz::WriteInput("janesmit.h1", data + 1, size - 1);
  auto before = ReadAll(path);
  if (data[0] & 1) {
    QelDiskSetFreeBytes('C', 1000);
  } else {
    QelDiskClearFreeBytes('C');
  }
  org::CompactFile(path, "fuzz");
  auto after = ReadAll(path);
  for (const auto& [item, bytes] : before) {
    auto it = after.find(item);
    if (it == after.end() || it->second != bytes) __builtin_trap();
  }
  return 0;
}
