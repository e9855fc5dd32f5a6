// The modem database and profile files: a reader and writer of their
// INI-like text held as one buffer, the bare model name of a device name,
// the set-up string with its speaker command, and the caret conversion.
#include <strings.h>

#include <cctype>
#include <cstring>

#include "modem_files.h"
#include "qel/loader.h"
#include "qelport.h"
#include "windows.h"

namespace qelport {

namespace {

std::string AppPath(const char* file) {
  char path[MAX_PATH * 2] = {};
  LoaderMakeAppFileSpec(path, file);
  return path;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Case-blind search of needle in text[from, to).
size_t FindBlind(const std::string& text, const std::string& needle, size_t from, size_t to) {
  if (needle.empty() || to > text.size() || to < needle.size()) return std::string::npos;
  for (size_t i = from; i + needle.size() <= to; ++i) {
    if (strncasecmp(text.c_str() + i, needle.c_str(), needle.size()) == 0) return i;
  }
  return std::string::npos;
}

// The header "[section]" of the section: where it begins.
size_t FindHeader(const std::string& text, const char* section) {
  if (!ProfileNameAllowed(section)) return std::string::npos;
  return FindBlind(text, std::string("[") + section + "]", 0, text.size());
}

// Where the text that follows the section's body begins: the next '[' or
// the end of the file.
size_t NextHeader(const std::string& text, size_t from) {
  const size_t at = text.find('[', from);
  return at == std::string::npos ? text.size() : at;
}

}  // namespace

bool ProfileLoad(const char* file, std::string* text) {
  text->clear();
  if (file == nullptr) return false;
  HANDLE h = CreateFile(AppPath(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const DWORD size = GetFileSize(h, nullptr);
  bool ok = size != INVALID_FILE_SIZE && size <= PROFILE_FILE_MAX;
  if (ok) {
    text->resize(size);
    DWORD read = 0;
    ok = size == 0 || (ReadFile(h, text->data(), size, &read, nullptr) && read == size);
  }
  CloseHandle(h);
  if (!ok) text->clear();
  return ok;
}

bool ProfileStore(const char* file, const std::string& text) {
  if (file == nullptr || text.size() > PROFILE_FILE_MAX) return false;
  HANDLE h = CreateFile(AppPath(file).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = text.empty() || (WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                                   written == text.size());
  CloseHandle(h);
  return ok;
}

bool ProfileNameAllowed(const char* name) {
  // A name written into a header must stay one header: with a bracket or a
  // line end in it, a name coming from the host or the member could close
  // the header early and write entries of its own into the file.
  return name != nullptr && name[0] != 0 && strpbrk(name, "[]\r\n") == nullptr;
}

bool ProfileFindSection(const std::string& text, const char* section, size_t* begin, size_t* end) {
  size_t at = FindHeader(text, section);
  if (at == std::string::npos) return false;
  at += strlen(section) + 2;
  // Line ends, blanks and ']' after the header, and any bracketed text
  // directly behind it.
  for (;;) {
    while (at < text.size() && (IsLineEnd(text[at]) || IsBlank(text[at]) || text[at] == ']')) ++at;
    if (at < text.size() && text[at] == '[') {
      const size_t close = text.find(']', at);
      if (close == std::string::npos) break;
      at = close + 1;
      continue;
    }
    break;
  }
  size_t stop = NextHeader(text, at);
  while (stop > at && (IsLineEnd(text[stop - 1]) || IsBlank(text[stop - 1]) || text[stop - 1] == ';')) --stop;
  *begin = at;
  *end = stop;
  return true;
}

bool ProfileFindKey(const std::string& text, size_t begin, size_t end, const char* key, size_t* keyAt,
                    size_t* valueAt, size_t* valueEnd) {
  if (key == nullptr || key[0] == 0) return false;
  const size_t n = strlen(key);
  for (size_t at = begin; (at = FindBlind(text, key, at, end)) != std::string::npos; ++at) {
    // Only where the key begins a line and is followed by blanks and '='.
    if (at == 0 || text[at - 1] != '\n') continue;
    size_t p = at + n;
    while (p < end && IsBlank(text[p])) ++p;
    if (p >= end || text[p] != '=') continue;
    while (p < end && (IsBlank(text[p]) || text[p] == '=')) ++p;
    size_t stop = p;
    while (stop < end && text[stop] != '\r' && text[stop] != '\n') ++stop;
    while (stop > p && IsBlank(text[stop - 1])) --stop;
    *keyAt = at;
    *valueAt = p;
    *valueEnd = stop;
    return true;
  }
  return false;
}

uint32_t ProfileRead(const char* file, const char* section, const char* key, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = 0;
  std::string text;
  if (!ProfileLoad(file, &text)) return 0;
  for (const char* s : {section, "Default"}) {
    size_t begin = 0, end = 0, keyAt = 0, value = 0, valueEnd = 0;
    if (!ProfileFindSection(text, s, &begin, &end) || !ProfileFindKey(text, begin, end, key, &keyAt, &value, &valueEnd)) {
      continue;
    }
    const size_t n = std::min<size_t>(valueEnd - value, size - 1);
    memcpy(buffer, text.data() + value, n);
    buffer[n] = 0;
    return static_cast<uint32_t>(n);
  }
  return 0;
}

uint32_t ProfileReadDefault(const char* file, const char* section, const char* key, const char* def, char* buffer,
                            uint32_t size) {
  const uint32_t n = ProfileRead(file, section, key, buffer, size);
  if (n != 0 || def == nullptr || size == 0) return n;
  snprintf(buffer, size, "%s", def);
  return static_cast<uint32_t>(strlen(buffer));
}

bool ProfileSectionExists(const char* file, const char* section) {
  std::string text;
  size_t begin = 0, end = 0;
  return ProfileLoad(file, &text) && ProfileFindSection(text, section, &begin, &end);
}

bool ProfileWriteKey(const char* file, const char* section, const char* key, const char* value) {
  if (!ProfileNameAllowed(section) || !ProfileNameAllowed(key) || strchr(key, '=') != nullptr) return false;
  // A value is one line of the file.
  const std::string v = value != nullptr ? std::string(value, strcspn(value, "\r\n")) : "";
  std::string text;
  ProfileLoad(file, &text);
  size_t begin = 0, end = 0, keyAt = 0, valueAt = 0, valueEnd = 0;
  std::string out;
  if (ProfileFindSection(text, section, &begin, &end)) {
    if (ProfileFindKey(text, begin, end, key, &keyAt, &valueAt, &valueEnd)) {
      out = text.substr(0, keyAt) + key + "=" + v + text.substr(valueEnd);
    } else {
      out = text.substr(0, end) + "\r\n" + key + "=" + v + text.substr(end);
    }
  } else {
    out = text + (text.empty() ? "[" : "\r\n\r\n;\r\n[") + section + "]\r\n\r\n" + key + "=" + v;
  }
  return ProfileStore(file, out);
}

bool ProfileWriteBody(const char* file, const char* section, const std::string& body) {
  if (!ProfileNameAllowed(section)) return false;
  std::string text;
  ProfileLoad(file, &text);
  size_t begin = 0, end = 0;
  std::string out;
  if (ProfileFindSection(text, section, &begin, &end)) {
    out = text.substr(0, begin) + body + text.substr(end);
  } else {
    out = text + (text.empty() ? "" : "\r\n\r\n;\r\n") + "[" + section + "]\r\n\r\n" + body;
  }
  return ProfileStore(file, out);
}

bool ProfileDeleteSection(const char* file, const char* section) {
  std::string text;
  if (!ProfileLoad(file, &text)) return false;
  size_t at = FindHeader(text, section);
  if (at == std::string::npos) return false;
  const size_t stop = NextHeader(text, at + strlen(section) + 2);
  // The separator before the header goes with it.
  size_t from = at;
  while (from > 0 && (IsLineEnd(text[from - 1]) || IsBlank(text[from - 1]) || text[from - 1] == ';')) --from;
  std::string out = text.substr(0, from);
  if (stop < text.size()) out += (from == 0 ? "" : "\r\n\r\n;\r\n") + text.substr(stop);
  return ProfileStore(file, out);
}

bool ProfileCopyModel(const char* model) {
  if (!ProfileNameAllowed(model)) return false;
  std::string source;
  if (!ProfileLoad(MODEMS_DATABASE, &source)) return false;
  size_t dBegin = 0, dEnd = 0, mBegin = 0, mEnd = 0;
  const bool hasDefault = ProfileFindSection(source, "DEFAULT", &dBegin, &dEnd);
  const bool hasModel = ProfileFindSection(source, model, &mBegin, &mEnd);
  if (!hasDefault) {
    return hasModel && ProfileWriteBody(MODEMS_CUSTOM, model, source.substr(mBegin, mEnd - mBegin));
  }
  if (!ProfileWriteBody(MODEMS_CUSTOM, model, source.substr(dBegin, dEnd - dBegin))) return false;
  if (!hasModel) return true;
  // Each key of the model's section over the default's values.
  for (size_t line = mBegin; line < mEnd;) {
    size_t stop = source.find('\n', line);
    if (stop == std::string::npos || stop > mEnd) stop = mEnd;
    const std::string entry = source.substr(line, stop - line);
    line = stop + 1;
    const size_t eq = entry.find('=');
    if (entry.empty() || entry[0] == ';' || eq == std::string::npos) continue;
    std::string key = entry.substr(0, eq);
    while (!key.empty() && IsBlank(key.back())) key.pop_back();
    if (key.empty()) continue;
    char value[512];
    size_t k = 0, v = 0, ve = 0;
    if (!ProfileFindKey(source, mBegin, mEnd, key.c_str(), &k, &v, &ve)) continue;
    snprintf(value, sizeof value, "%.*s", static_cast<int>(ve - v), source.c_str() + v);
    if (!ProfileWriteKey(MODEMS_CUSTOM, model, key.c_str(), value)) return false;
  }
  return true;
}

std::string BareModelName(const char* name) {
  if (name == nullptr) return "";
  std::string s = name;
  const size_t prefix = s.find(MODEM_NAME_PREFIX);
  if (prefix != std::string::npos) s = s.substr(prefix + strlen(MODEM_NAME_PREFIX));
  const size_t port = s.find(MODEM_NAME_PORT);
  if (port != std::string::npos) s.resize(port);
  return s;
}

namespace {

std::string SetupStringOf(const std::string& model, uint16_t speaker, bool copied) {
  char setup[256] = {};
  ProfileRead(MODEMS_CUSTOM, model.c_str(), "Setup", setup, sizeof setup);
  std::string s = setup;
  const size_t cr = s.find("^M");
  if (cr != std::string::npos) {
    static const struct {
      uint16_t speaker;
      const char* command;
    } kSpeaker[] = {{MODEM_SPEAKER_OFF, "M0^M"}, {MODEM_SPEAKER_LOW, "L1^M"}, {MODEM_SPEAKER_HIGH, "L3^M"}};
    for (const auto& k : kSpeaker) {
      if (k.speaker == speaker) s = s.substr(0, cr) + k.command;
    }
    return s;
  }
  if (s.size() >= 4 && s[0] == 'A') return s + "^M";
  // The model's section is copied again; when it was not there at all, the
  // string the copy brings is the one to use (an empty one would leave the
  // first attempt without a set-up).
  if (!ProfileCopyModel(model.c_str()) || copied || !s.empty()) return s;
  return SetupStringOf(model, speaker, true);
}

}  // namespace

std::string SetupString(const char* deviceName, uint16_t speaker) {
  return SetupStringOf(BareModelName(deviceName), speaker, false);
}

void CaretConvert(char* text) {
  if (text == nullptr) return;
  char* out = text;
  for (const char* in = text; *in != 0; ++in) {
    if (*in != '^') {
      *out++ = *in;
      continue;
    }
    if (in[1] == 0) break;  // a caret at the end is dropped
    ++in;
    const unsigned char c = static_cast<unsigned char>(*in);
    *out++ = isalpha(c) ? static_cast<char>(toupper(c) - 64) : static_cast<char>(c);
  }
  *out = 0;
}

std::string CaretConverted(const std::string& text) {
  std::string copy = text;
  CaretConvert(copy.data());
  copy.resize(strlen(copy.c_str()));
  return copy;
}

}  // namespace qelport
