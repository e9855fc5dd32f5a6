// A store file from arbitrary bytes: opened, every item read (whole and
// into a small buffer), its tree loaded whole, then written to and freed
// from, which checks its free list first.
#include "fuzz_env.h"
#include "items.h"
#include "qel/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = orgfuzz::WriteInput("store.org", data, size);
  VmStore* store = VMOpenFile(path.c_str());
  if (store == nullptr) return 0;
  for (uint32_t item = 0; item < 600; ++item) {
    uint32_t length = 0;
    void* whole = VMRead(store, item, nullptr, &length);
    if (whole != nullptr) Mem_Free2(whole);
    uint8_t small[16];
    VMReadSized(store, item, small, sizeof small, &length);
  }
  org::Item* root = org::LoadRoot(store, nullptr, true);
  org::ForgetStore(store, root);
  org::FreeTree(root);
  static const uint8_t kBytes[300] = {1, 2, 3};
  VMWrite(store, 3, kBytes, sizeof kBytes);
  VMWrite(store, 5000, kBytes, 40);
  VMFree(store, 2);
  VMWrite(store, VMAlloc(store), kBytes, 126);
  VMCloseFile(store);
  return 0;
}
