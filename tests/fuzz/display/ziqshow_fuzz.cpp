// The picture player on any input: the information record, then a player
// fed the input whole and in pieces whose size the first byte chooses. A
// stream may fail, never crash, hang or leak, and a finished picture is
// whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "qel/mem.h"
#include "ziqshow.h"

namespace {

void Play(const uint8_t* data, size_t size, size_t piece, uint32_t bits) {
  ZiqshowSettings s{};
  s.size = sizeof s;
  s.outputBits = bits;
  s.transparentIndex = 0xFFFF;
  ZiqshowPlayer* p = nullptr;
  if (ZiqshowCreate(&p, &s) != 0) return;
  if (ZiqshowStart(p) == 0) {
    for (size_t at = 0; at < size; at += piece)
      if (ZiqshowInput(p, data + at, static_cast<uint32_t>(std::min(piece, size - at))) != 0) break;
    const uint32_t finished = ZiqshowFinish(p);
    PackedDib* dib = nullptr;
    const uint32_t got = ZiqshowGetImage(p, &dib);
    if (finished == 0 && (got != 0 || dib == nullptr)) __builtin_trap();
    if (dib != nullptr) Mem_EasyFree2(dib);
    ZiqshowStatus status{};
    status.size = sizeof status;
    ZiqshowGetStatus(p, &status);
  }
  ZiqshowDestroy(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  ZiqshowInfo info{};
  info.size = sizeof info;
  ZiqshowGetInfo(data + 1, static_cast<uint32_t>(size - 1), &info);
  Play(data + 1, size - 1, size - 1 == 0 ? 1 : size - 1, 24);
  Play(data + 1, size - 1, 1 + data[0] % 61, data[0] & 0x80 ? 8 : 24);
  return 0;
}
