// Archive member lists through the install: after two bytes that give the
// unpacked size the host announces (in units of 64 bytes), the input
// describes members, each [flags, name length, name, size (2 bytes),
// declared size (4 bytes when flag 0x1)]; flag 0x2 repeats the member (with
// numbered names) so that long lists need little input. A stored zip
// archive is written from them (every CRC right, a declared size in place
// of the real one when given) and installed as the last component download
// of a session. Many members, names of one file in other cases, folders,
// unsafe names and sizes declared far beyond the data all reach the
// install's checks. Seeds: tests/fuzz/bridge/seeds/members/.
//
// After each input nothing may lie outside the install folder and QELTEMP,
// QELTEMP holds no staged file, and a stored component record lists at most
// what a record can hold.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge_internal.h"
#include "headless_bridge.h"

namespace {

namespace fs = std::filesystem;
using namespace qelbridge;

void Le16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v));
  out->push_back(static_cast<char>(v >> 8));
}
void Le32(std::string* out, uint32_t v) {
  Le16(out, v & 0xFFFF);
  Le16(out, v >> 16);
}

struct Member {
  std::string name;
  std::string data;
  uint32_t declared;
};

// A zip archive of stored members (no compression).
std::string Zip(const std::vector<Member>& members) {
  std::string body, directory;
  for (const Member& m : members) {
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
    const uint32_t offset = static_cast<uint32_t>(body.size());
    std::string head;
    Le32(&head, 0x04034B50);
    Le16(&head, 20);
    Le16(&head, 0);  // flags
    Le16(&head, 0);  // stored
    Le32(&head, 0);  // time and date
    Le32(&head, crc);
    Le32(&head, static_cast<uint32_t>(m.data.size()));
    Le32(&head, m.declared);
    Le16(&head, static_cast<uint32_t>(m.name.size()));
    Le16(&head, 0);
    body += head + m.name + m.data;
    Le32(&directory, 0x02014B50);
    Le16(&directory, 20);
    Le16(&directory, 20);
    Le16(&directory, 0);
    Le16(&directory, 0);
    Le32(&directory, 0);
    Le32(&directory, crc);
    Le32(&directory, static_cast<uint32_t>(m.data.size()));
    Le32(&directory, m.declared);
    Le16(&directory, static_cast<uint32_t>(m.name.size()));
    Le32(&directory, 0);  // extra and comment lengths
    Le32(&directory, 0);  // disk and internal attributes
    Le32(&directory, 0);  // external attributes
    Le32(&directory, offset);
    directory += m.name;
  }
  std::string end;
  Le32(&end, 0x06054B50);
  Le32(&end, 0);
  Le16(&end, static_cast<uint32_t>(members.size()));
  Le16(&end, static_cast<uint32_t>(members.size()));
  Le32(&end, static_cast<uint32_t>(directory.size()));
  Le32(&end, static_cast<uint32_t>(body.size()));
  Le16(&end, 0);
  return body + directory + end;
}

std::vector<Member> Members(const uint8_t* data, size_t size) {
  std::vector<Member> members;
  size_t at = 0;
  while (at + 4 <= size && members.size() < 65535) {
    const uint8_t flags = data[at];
    const size_t nameLength = data[at + 1] % 48;
    at += 2;
    if (at + nameLength + 2 > size) break;
    Member m;
    m.name.assign(reinterpret_cast<const char*>(data + at), nameLength);
    at += nameLength;
    const size_t length = (data[at] | data[at + 1] << 8) % 4096;
    at += 2;
    m.data.assign(length, static_cast<char>('a' + members.size() % 26));
    m.declared = static_cast<uint32_t>(length);
    if ((flags & 0x1) != 0 && at + 4 <= size) {
      m.declared = data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
      at += 4;
    }
    // A repeated member: the list grows without more input.
    const size_t copies = (flags & 0x2) != 0 ? 1 + flags % 64 : 1;
    for (size_t i = 0; i < copies; ++i) {
      members.push_back(m);
      if (copies > 1) members.back().name += std::to_string(i);
    }
  }
  return members;
}

bool OnlyBelow(const fs::path& root, const std::vector<fs::path>& allowed) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    const fs::path p = it->path();
    bool ok = false;
    for (const fs::path& a : allowed) {
      const auto rel = p.lexically_relative(a);
      ok = ok || (!rel.empty() && *rel.begin() != "..");
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzbridge::HeadlessBridge* bridge = new fuzzbridge::HeadlessBridge;
  if (size < 2) return 0;
  bridge->Restart();
  const uint32_t announced = static_cast<uint32_t>(data[0] | data[1] << 8) * 64;
  const std::string archive = bridge->dir() + "/QELTEMP/in.zip";
  const std::string install = bridge->dir() + "/install";
  std::error_code ec;
  fs::create_directories(install, ec);
  const std::string bytes = Zip(Members(data + 2, size - 2));
  std::ofstream(archive, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  ExSession* s = FindOrMakeSession(31);
  ExAppEntry* e = FindOrAppendEntry(s, 7);
  e->record = new ExAppRecord{};
  e->record->id = 7;
  CopyField(e->record->installFolder, (bridge->win() + "\\install").c_str());
  e->listSlot = OpenComponentList(7, true);
  ExComponent* c = AppendComponent(e);
  c->componentId = 501;
  c->fileId = 0x3301;
  c->archiveSize = static_cast<uint32_t>(bytes.size());
  c->unpackedSize = announced;
  c->flags = COMP_MUST_DOWNLOAD;
  c->record = new ExComponentRecord{};
  c->record->componentId = 501;
  c->archivePath = bridge->win() + "\\QELTEMP\\in.zip";
  e->inWork = c;
  s->current = e;
  s->state = STATE_RECEIVING;
  g.current = s;
  uint32_t rc = 0;
  ToolFileHandler(FILE_EVENT_COMPLETE, &rc, 0, nullptr);

  // What the install left: files only where they belong, no staging left
  // behind, and a component record it can store.
  const fs::path root = bridge->dir();
  if (!OnlyBelow(root, {root / "install", root / "QELTEMP", root / "IDB", root / "WINDOWS", root / "runtime"})) {
    abort();
  }
  for (const auto& entry : fs::directory_iterator(root / "QELTEMP", ec)) {
    if (entry.path().filename() != "in.zip") abort();
  }
  if (ExSession* left = FindSession(31)) {
    for (ExAppEntry* x = left->first; x != nullptr; x = x->next) {
      for (ExComponent* y = x->first; y != nullptr; y = y->next) {
        if (y->record != nullptr && 1497 + 307 * y->record->files.size() > 0xFFFF) abort();
      }
    }
    CloseComponentLists(left);
    RemoveSession(left);
  }
  if (const uint16_t slot = OpenComponentList(7, false)) {
    List_Delete(slot, 501);
    List_Close(slot);
  }
  fs::remove_all(root / "install", ec);
  fs::remove_all(root / "QELTEMP", ec);
  fs::create_directories(root / "QELTEMP", ec);
  return 0;
}
