// Decoding and delivering a realistic form stream: a few hundred packets of
// form atoms (short forms, texts, a few long records, prefixes), each its own
// "AT" token, delivered to a handler that reads every byte. Beside it, a
// plain memcpy of the same bytes, packet by packet; the two take turns.
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "../common/ratio_timer.h"
#include "qel/atoms.h"
#include "qel/bus.h"

namespace {

uint64_t g_sum;

QelWord ReadAtom(uint32_t, uint32_t* result, uint32_t, const QelWord* args) {
  const auto* data = reinterpret_cast<const uint8_t*>(args[ATOM_MSG_DATA]);
  const uint32_t length = args[ATOM_MSG_LENGTH] & 0xFFFF;
  for (uint32_t i = 0; i < length; ++i) g_sum += data[i];
  *result = ATOM_RC_VALUE;
  return length;
}

struct FormStream {
  std::vector<std::vector<uint8_t>> packets;  // payloads after the token
  size_t atoms = 0;
  size_t bytes = 0;
};

// One form: a start with protocol 1, then atoms as a form builder sends
// them, cut into packets of about 500 bytes, then the end.
const FormStream& Stream() {
  static FormStream s;
  if (!s.packets.empty()) return s;
  std::mt19937 rng(7);
  std::vector<uint8_t> cur;
  auto open = [&] {
    cur.assign({0x01, 0x2C});  // SID 300
  };
  auto close = [&] {
    cur.push_back(0);  // the trailing byte of a token
    s.bytes += cur.size();
    s.packets.push_back(cur);
    open();
  };
  open();
  cur.insert(cur.end(), {0x00, 0x01, 0x01, 0x01});  // UNI_START_STREAM, protocol 1
  ++s.atoms;
  for (int i = 0; i < 20000; ++i) {
    const int kind = static_cast<int>(rng() % 10);
    if (kind < 4) {
      cur.push_back(static_cast<uint8_t>(0x60 | (rng() % 32)));  // bare atom
    } else if (kind < 6) {
      cur.push_back(static_cast<uint8_t>(0xA0 | (rng() % 32)));  // flag 0/1
    } else if (kind < 9) {
      const uint8_t n = static_cast<uint8_t>(4 + rng() % 36);      // a text
      cur.push_back(static_cast<uint8_t>(0x80 | (rng() % 32)));
      cur.push_back(n);
      for (uint8_t k = 0; k < n; ++k) cur.push_back(static_cast<uint8_t>('a' + k % 26));
    } else {
      cur.push_back(0xE2);  // atom prefix 32 for one record
      const uint16_t n = static_cast<uint16_t>(130 + rng() % 200);
      cur.insert(cur.end(), {0x01, static_cast<uint8_t>(rng() % 32), static_cast<uint8_t>(0x80 | (n >> 8)),
                             static_cast<uint8_t>(n)});
      for (uint16_t k = 0; k < n; ++k) cur.push_back(static_cast<uint8_t>(k));
    }
    ++s.atoms;
    if (cur.size() > 500) close();
  }
  cur.insert(cur.end(), {0x00, 0x02, 0x00});  // UNI_END_STREAM
  ++s.atoms;
  close();
  s.packets.pop_back();  // the empty packet opened last
  return s;
}

void DeliverStream(const FormStream& s) {
  for (const auto& p : s.packets) {
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TOKEN_ATOMS_SID2, &rc, 2, p.data(), p.size());
  }
}

uint8_t* volatile g_copyTo;

void CopyStream(const FormStream& s, std::vector<uint8_t>& out) {
  for (const auto& p : s.packets) {
    std::memcpy(out.data(), p.data(), p.size());
    g_copyTo = out.data();  // the copy is kept
  }
}

}  // namespace

int main() {
  ToolRegister(TOOL_CLASS_ATOM, 1, ReadAtom, "bench", 0);
  const FormStream& s = Stream();
  std::vector<uint8_t> out(1024);
  std::printf("a form stream: %zu packets, %zu atoms, %zu bytes\n", s.packets.size(), s.atoms, s.bytes);
  ratiobench::PrintHeader("memcpy");
  ratiobench::PrintRow("decode and deliver / memcpy of the bytes",
                       ratiobench::Interleaved([&] { DeliverStream(s); }, [&] { CopyStream(s, out); }));
  if (g_sum == 0) std::printf("no byte was delivered\n");
  return 0;
}
