// A list of new mail stored into the temporary folder "%newmail", then the
// same list again, beside the organizer making as many plain items in the
// same run. The organizer, Qelprime and Qelkeeper are loaded by the real
// loader from a temporary application folder; the mail tool runs in the
// program. Prints the times and each list's ratio to the plain items
// (target: at most 2).
//
// usage: mail_bench [mails]   (5000 by default)
#include <chrono>
#include <cstdio>
#include <string>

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

double Ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double StoreList(const std::string& packet) {
  const auto start = std::chrono::steady_clock::now();
  mail::MipAction(47, 0, 0);
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TOKEN_ATOMS_SID2, &rc, 2, packet.data(), packet.size());
  return Ms(start);
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 5000;
  const std::string dir = headless::StartMail("qel-mail-bench", true);

  // The organizer alone: n plain items appended to a temporary folder.
  const QelWord plainFolder = Org(MSG_ORG_NEW_ITEM, 11, 0x1009F, "plain");
  Org(MSG_ORG_ADD_TO_ROOT, plainFolder);
  auto start = std::chrono::steady_clock::now();
  for (uint32_t i = 1; i <= n; ++i) {
    const std::string name = "12/17/2023\tsender@example.com\tSubject number " + std::to_string(i);
    const QelWord item = Org(MSG_ORG_NEW_ITEM, 12, 0x200088, name.c_str());
    Org(MSG_ORG_APPEND_CHILD, plainFolder, item);
  }
  const double plain = Ms(start);

  const std::string packet = ListPacket(3000, n);
  const double first = StoreList(packet);
  const double again = StoreList(packet);
  const QelWord folder = Org(MSG_ORG_FIND_PATH, QelWord{0}, "%newmail");
  const auto stored = static_cast<uint32_t>(Org(MSG_ORG_COUNT_CHILDREN, folder));

  std::printf("mails %u, stored %u\n", n, stored);
  std::printf("plain items     %9.2f ms  (%.2f us/item)\n", plain, plain * 1000 / n);
  std::printf("list, new       %9.2f ms  ratio %.2f (target at most 2)\n", first, first / plain);
  std::printf("the same again  %9.2f ms  ratio %.2f (target at most 2)\n", again, again / plain);
  headless::StopMail(dir);
  return stored == n ? 0 : 1;
}
