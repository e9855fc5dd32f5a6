// Transfer packets into the engine: the input is a series of records
// [token, length, bytes...], the token byte choosing one of the protocol's
// tokens; begins, data, ends, questions and spool checks run against a
// download folder of their own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "headless_bridge.h"
#include "xfer_internal.h"

namespace {

const char* const kTokens[] = {"FF", "F8", "F7", "F9", "tf", "tT", "fX", "tN", "tj",
                               "tc", "ti", "tD", "ta", "td", "th", "tx", "xx"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzbridge::HeadlessBridge* bridge = [] {
    auto* b = new fuzzbridge::HeadlessBridge;
    const std::string folder = b->win() + "\\download";
    std::filesystem::create_directories(b->dir() + "/download");
    DB_Put(qelbridge::GID_DOWNLOAD_FOLDER, folder.c_str(), static_cast<uint32_t>(folder.size()));
    return b;
  }();
  bridge->Restart();
  qelbridge::XferRegister();
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t n = data[at + 1] < size - at - 2 ? data[at + 1] : size - at - 2;
    const std::string token = kTokens[data[at] % (sizeof kTokens / sizeof kTokens[0])];
    bridgetest::Deliver(token + std::string(reinterpret_cast<const char*>(data + at + 2), n));
    at += 2 + n;
  }
  qelbridge::XferCancel(false);
  qelbridge::XferUnregister();
  std::error_code ec;
  for (const char* sub : {"/download", "/spool", "/QELTEMP"}) {
    std::filesystem::remove_all(bridge->dir() + sub, ec);
  }
  std::filesystem::create_directories(bridge->dir() + "/download");
  return 0;
}
