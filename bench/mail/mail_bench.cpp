// A list of new mail stored into the temporary folder "%newmail" (a fresh
// folder each round), then the same list again, beside its anchor, the
// organizer appending as many plain items to a fresh temporary folder. The
// organizer, Qelprime and Qelkeeper are loaded by the real loader from a
// temporary application folder; the mail tool runs in the program. Each
// round times both sides on the same list, taking turns at going first;
// the rows print medians with their range and ours/anchor (lower is
// better; target: at most 2).
//
// usage: mail_bench [mails [rounds]]   (5000 mails, 7 rounds by default)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_rounds.h"
#include "headless_mail.h"
#include "mail_internal.h"
#include "organizer.h"
#include "qel/atoms.h"
#include "qel/bus.h"

namespace {

template <typename... A>
QelWord Org(uint16_t msg, A... args) {
  uint32_t rc = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_ORGANIZER, msg, &rc, sizeof...(A), args...);
}

void Atom(std::string& out, uint8_t protocol, uint8_t atom, const std::string& data) {
  out += static_cast<char>(protocol);
  out += static_cast<char>(atom);
  if (data.size() < 0x80) {
    out += static_cast<char>(data.size());
  } else {
    out += static_cast<char>(0x80 | (data.size() >> 8));
    out += static_cast<char>(data.size() & 0xFF);
  }
  out += data;
}

std::string Number(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

// The host's list of n new mails as one packet of stream sid.
std::string ListPacket(uint32_t sid, uint32_t n) {
  std::string p{static_cast<char>(sid >> 8), static_cast<char>(sid)};
  Atom(p, 0, UNI_START_STREAM, std::string(1, static_cast<char>(ATOM_PROTO_MIPLIST)));
  Atom(p, ATOM_PROTO_MIPLIST, 3, "");
  for (uint32_t i = 1; i <= n; ++i) {
    Atom(p, ATOM_PROTO_MIPLIST, 5, "12/17/2023\tsender" + std::to_string(i % 97) + "@example.com\tSubject number " +
                                       std::to_string(i));
    Atom(p, ATOM_PROTO_MIPLIST, 10, Number(100000 + i));
    Atom(p, ATOM_PROTO_MIPLIST, 27, Number(i % 4));
    Atom(p, ATOM_PROTO_MIPLIST, 6, "");
  }
  Atom(p, ATOM_PROTO_MIPLIST, 4, "");
  Atom(p, 0, UNI_END_STREAM, "");
  p += '\0';
  return p;
}

double StoreList(const std::string& packet) {
  const auto start = std::chrono::steady_clock::now();
  mail::MipAction(47, 0, 0);
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TOKEN_ATOMS_SID2, &rc, 2, packet.data(), packet.size());
  return benchrounds::MsSince(start);
}

// The organizer alone: n plain items appended to a fresh temporary folder.
double PlainItems(uint32_t n) {
  const QelWord old = Org(MSG_ORG_FIND_PATH, QelWord{0}, "%plain");
  if (old != 0) Org(MSG_ORG_DELETE, old);
  const QelWord folder = Org(MSG_ORG_NEW_ITEM, 11, 0x1009F, "plain");
  Org(MSG_ORG_ADD_TO_ROOT, folder);
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t i = 1; i <= n; ++i) {
    const std::string name = "12/17/2023\tsender@example.com\tSubject number " + std::to_string(i);
    const QelWord item = Org(MSG_ORG_NEW_ITEM, 12, 0x200088, name.c_str());
    Org(MSG_ORG_APPEND_CHILD, folder, item);
  }
  return benchrounds::MsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 5000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const std::string dir = headless::StartMail("qel-mail-bench", true);
  const std::string packet = ListPacket(3000, n);

  benchrounds::Row fresh{"list of new mail, into a new folder"};
  benchrounds::Row again{"the same list again"};
  uint32_t stored = 0;
  for (int round = 0; round < rounds; ++round) {
    double plain = 0, first = 0, second = 0;
    auto lists = [&] {
      const QelWord old = Org(MSG_ORG_FIND_PATH, QelWord{0}, "%newmail");
      if (old != 0) Org(MSG_ORG_DELETE, old);
      first = StoreList(packet);
      second = StoreList(packet);
      stored = static_cast<uint32_t>(Org(MSG_ORG_COUNT_CHILDREN, Org(MSG_ORG_FIND_PATH, QelWord{0}, "%newmail")));
    };
    if (round % 2 == 0) {
      plain = PlainItems(n);
      lists();
    } else {
      lists();
      plain = PlainItems(n);
    }
    fresh.Add(first, plain);
    again.Add(second, plain);
  }
  std::printf("mails %u, stored %u; %d rounds, sides taking turns; anchor: as many plain items appended\n", n, stored,
              rounds);
  fresh.Print("ms", 2);
  again.Print("ms", 2);
  headless::StopMail(dir);
  return stored == n ? 0 : 1;
}
