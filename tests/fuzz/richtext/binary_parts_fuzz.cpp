// The binary section behind markup fed in pieces, as a host's stream
// brings it: after "<HTML>...<BINARY>" the input's text arrives again and
// again in pieces of a chosen size, so that a section with no "<DATA " tag,
// or a tag with no ">", grows long. Byte 0 chooses the piece size, byte 1
// how often the text is sent (1 to 256 times), byte 2 whether the view takes
// pictures and which pictures wait for parts; the rest is the text.
//
// Run with the memory limit: what the reader keeps pending, and the time
// it takes to search it again for every piece, must stay bounded however
// much text comes. Seeds: tests/fuzz/richtext/seeds/binary_parts/
// (no_data_tag: 4,000 bytes without a "<DATA " tag sent 16 times, one byte
// a piece).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "binary_parts.h"
#include "fuzz_view.h"
#include "markup_reader.h"
#include "pictures.h"
#include "rich_tool.h"
#include "textengine.h"
#include "windows.h"

namespace {

const char* const kHeads[] = {
    "<HTML><IMG ID=\"a\" WIDTH=4 HEIGHT=4 DATASIZE=\"300\"></HTML><BINARY>",
    "<HTML><IMG ID=\"a\" DATASIZE=\"20\"><IMG ID=\"b\" DATASIZE=\"70000\"></HTML><BINARY>",
    "<HTML>text</HTML><BINARY>",
    "<BINARY>",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  richfuzz::StartEngine();
  if (size < 4) return 0;
  const size_t piece = data[0] % 128 + 1;
  const size_t times = data[1] + 1u;
  const uint8_t mode = data[2];
  const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  HWND hwnd = nullptr;
  RichView* v = richfuzz::MakeView(&hwnd, (mode & 0x80) == 0);
  if (!v) return 0;
  const std::string head = kHeads[mode % (sizeof kHeads / sizeof kHeads[0])];
  AppendMarkup(v, hwnd, head.data(), static_cast<uint32_t>(head.size()), 0, 1);
  std::string stream;
  stream.reserve(text.size() * times);
  for (size_t round = 0; round < times; ++round) stream += text;
  richfuzz::FeedInPieces(v, hwnd, stream.data(), stream.size(), piece);
  richfuzz::CheckPicturesBounded(v);
  RichFreeView(v);
  DestroyWindow(hwnd);
  return 0;
}
