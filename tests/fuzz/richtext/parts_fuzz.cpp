// The rich-text tool's parsers of outside bytes: the member's preferences
// record, picture parts found in markup (by id and all of them), the line
// ends of markup handed out, and a file read for a viewer. The first byte
// chooses the parser; the rest is its input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qel/mem.h"
#include "rich_tool.h"
#include "text_insert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  data++;
  size--;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  switch (choice % 4) {
    case 0: {  // the preferences record, exactly as long as stored
      RichEntryState& s = RichEntry_();
      s.prefs = static_cast<uint8_t*>(std::malloc(size ? size : 1));
      std::memcpy(s.prefs, data, size);
      s.prefsLength = static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size);
      uint32_t v = 0;
      for (uint32_t offset = 0; offset <= 28; offset += 4) RichPrefWord(offset, &v);
      char face[32];
      RichPrefFace(face, sizeof face);
      if (std::strlen(face) >= sizeof face) std::abort();
      std::free(s.prefs);
      s.prefs = nullptr;
      s.prefsLength = 0;
      break;
    }
    case 1: {  // parts by id: the id is the text before the first zero
      const size_t zero = bytes.find('\0');
      const std::string id = zero == std::string::npos ? "a" : bytes.substr(0, zero);
      const std::string markup = zero == std::string::npos ? bytes : bytes.substr(zero + 1);
      uint32_t found = 0;
      const char* at = RichFindDataSection(markup.data(), id.c_str(), static_cast<uint32_t>(markup.size()), &found);
      if (at && (at < markup.data() || at + found > markup.data() + markup.size())) std::abort();
      RichPartsTotalSize(markup.data(), static_cast<uint32_t>(markup.size()));
      break;
    }
    case 2: {  // line ends of markup handed out
      std::string copy = bytes;
      copy.push_back('\0');
      uint32_t length = static_cast<uint32_t>(bytes.size());
      RichReturnsToDelPacked(copy.data(), &length);
      if (length > bytes.size()) std::abort();
      RichVisibleLength(bytes.data(), static_cast<uint32_t>(bytes.size()));
      break;
    }
    default: {  // a file read for the viewer
      char path[] = "/tmp/qel-rich-fuzz-XXXXXX";
      const int fd = mkstemp(path);
      if (fd < 0) return 0;
      if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        unlink(path);
        return 0;
      }
      close(fd);
      const std::string win = std::string("C:") + path;
      RichView* view = RichNewView(0);
      if (view && RichReadFile(win.c_str(), view) && view->pendingLength != size) std::abort();
      RichFileVisibleLength(win.c_str());
      RichFreeView(view);
      unlink(path);
      break;
    }
  }
  return 0;
}
