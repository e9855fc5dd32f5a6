// The deframer over any bytes, fed in chunks whose sizes come from the
// input: every packet it delivers must be a sound frame's packet (framed
// again, it is found again), and nothing it keeps leaks past the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qelwire.h"

namespace {

std::vector<std::vector<uint8_t>> g_packets;
void Collect(void*, const uint8_t* p, uint32_t n) { g_packets.emplace_back(p, p + n); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  g_packets.clear();
  QelwireDeframer d = {};
  const size_t step = 1 + data[0] % 64;
  for (size_t at = 1; at < size; at += step) {
    const size_t n = at + step <= size ? step : size - at;
    QelwireDeframerFeed(&d, data + at, static_cast<uint32_t>(n), Collect, nullptr);
  }
  QelwireDeframerFree(&d);
  // Every packet delivered is a sound frame's: framed again, it comes back whole.
  const std::vector<std::vector<uint8_t>> packets = g_packets;
  for (const auto& p : packets) {
    if (p.size() < QELWIRE_PACKET_MIN || p.size() > QELWIRE_PACKET_MAX) abort();
    std::vector<uint8_t> frame(p.size() + QELWIRE_FRAME_OVERHEAD);
    if (QelwireFramePacket(p.data(), static_cast<uint32_t>(p.size()), frame.data(),
                           static_cast<uint32_t>(frame.size())) != frame.size()) {
      abort();
    }
    g_packets.clear();
    QelwireDeframer again = {};
    QelwireDeframerFeed(&again, frame.data(), static_cast<uint32_t>(frame.size()), Collect, nullptr);
    QelwireDeframerFree(&again);
    if (g_packets.size() != 1 || g_packets[0] != p) abort();
  }
  return 0;
}
