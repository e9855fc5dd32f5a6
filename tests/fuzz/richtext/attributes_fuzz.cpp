// Attribute lists and keyword values of tags, the binary section routed in
// pieces to a waiting picture, "DB:" picture records and dropped link
// records. The first byte chooses; the rest is the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "binary_parts.h"
#include "fuzz_view.h"
#include "links.h"
#include "markup_attributes.h"
#include "markup_reader.h"
#include "pictures.h"
#include "qel/mem.h"
#include "rich_tool.h"
#include "textengine.h"
#include "windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  richfuzz::StartEngine();
  if (size < 2) return 0;
  const uint8_t choice = data[0];
  const uint8_t step = data[1];
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  switch (choice % 4) {
    case 0: {  // a tag's attributes
      const int n = SplitAttributes(bytes.c_str());
      if (n < 0 || n > kMaxAttributes) std::abort();
      for (const char* name : {"FACE", "SIZE", "COLOR", "BGCOLOR", "DATASIZE", "ID"}) {
        const char* value = FindAttribute(name, n);
        ParseColorOrNumber(value, 1002);
        ParseShortNumber(nullptr, value);
        ParseSizeValue(nullptr, value);
      }
      FreeAttributes(n);
      for (const char* keyword : {"HREF=", "ID=", "SRC=", "M=", ">"}) {
        Mem_Free2(CopyAttrValue(bytes.c_str(), keyword));
        Mem_Free2(CopyQuotedAttrValue(bytes.c_str(), keyword, 0));
      }
      break;
    }
    case 1: {  // a binary section in pieces, for a picture that waits
      HWND hwnd = nullptr;
      RichView* v = richfuzz::MakeView(&hwnd);
      if (!v) return 0;
      const std::string head = "<HTML><IMG ID=\"a\" WIDTH=4 HEIGHT=4 DATASIZE=\"300\"></HTML><BINARY>";
      AppendMarkup(v, hwnd, head.data(), static_cast<uint32_t>(head.size()), 0, 1);
      const size_t piece = step % 64 + 1;
      richfuzz::FeedInPieces(v, hwnd, bytes.data(), bytes.size(), piece);
      richfuzz::CheckPicturesBounded(v);
      RichFreeView(v);
      DestroyWindow(hwnd);
      break;
    }
    case 2: {  // a "DB:" record's block
      const uint8_t* picture = nullptr;
      uint32_t n = 0;
      const auto* block = reinterpret_cast<const uint8_t*>(bytes.data());
      if (RichDatabasePictureBytes(block, static_cast<uint32_t>(bytes.size()), &picture, &n) &&
          (picture < block || picture + n > block + bytes.size()))
        std::abort();
      break;
    }
    case 3: {  // a dropped link record (the address runs to its zero)
      HWND hwnd = nullptr;
      RichView* v = richfuzz::MakeView(&hwnd);
      if (!v) return 0;
      v->allowLinks = 1;
      std::string record(sizeof(WindowDropRecord), '\0');
      std::memcpy(record.data(), bytes.data(), std::min(record.size(), bytes.size()));
      if (bytes.size() > record.size()) record.append(bytes.substr(record.size()));
      record.push_back('\0');
      auto* r = reinterpret_cast<WindowDropRecord*>(record.data());
      r->value = 0;
      RichDropDisplayLink(v->object, step % 3, r);
      RichFreeView(v);
      DestroyWindow(hwnd);
      break;
    }
  }
  return 0;
}
