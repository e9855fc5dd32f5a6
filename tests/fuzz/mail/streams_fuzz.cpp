// Mail and mail-list streams from arbitrary bytes, through the mail tool's
// handlers in any state of the tool, beside the organizer (loaded by the
// real loader from a temporary application folder). Each input is one
// stream, closed afterwards; the temporary folders are emptied. The member
// is offline, so no Stashery file is opened: the lists go to the
// temporary folders, which live in memory, and inputs run fast.
//   byte 0: the tool's state (modulo 13); bit 7 asks for a cancel
//   byte 1: bit 0 the list protocol instead of the mail protocol; bits 1-2
//           the list being stored (new, old, sent mail); bit 3 a mail being
//           sent (the host's MIP_SEND_ATTACHMENT and MIP_DONE act on it)
//   then:   the stream's atoms as the host encodes them
#include <cstring>
#include <string>

#include "headless_mail.h"
#include "mail_internal.h"
#include "plat/operator.h"
#include "qel/atoms.h"
#include "qel/bus.h"

namespace {

struct World {
  World() : dir(headless::StartMail("qel-fuzz-mail", false)) {}
  std::string dir;
  uint32_t sid = 1000;
};

const char* const kKeys[] = {"newmail", "oldmail", "outmail", "newmail"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 2) return 0;
  mail::MailTool& t = mail::T();
  t.state = static_cast<int16_t>(data[0] % 13);
  t.cancelRequested = (data[0] & 0x80) != 0 ? 1 : 0;
  t.list.folderKey = kKeys[(data[1] >> 1) & 3];
  if ((data[1] & 0x08) != 0) {
    t.outgoing = mail::RecordFromArguments("ann@example.com, bob@example.com", "cy@example.com", "Fuzz", nullptr,
                                           "text <A HREF=\"x\">link</A> <BINARY>\x01</BINARY>");
  }
  const uint8_t protocol = (data[1] & 1) != 0 ? ATOM_PROTO_MIPLIST : ATOM_PROTO_MIP;
  const uint32_t sid = ++world.sid & 0x7FFF;
  std::string packet;
  packet += static_cast<char>(sid >> 8);
  packet += static_cast<char>(sid);
  packet += std::string("\x00\x01\x01", 3);
  packet += static_cast<char>(protocol);
  packet.append(reinterpret_cast<const char*>(data) + 2, size - 2);
  packet += '\0';
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TOKEN_ATOMS_SID2, &rc, 2, packet.data(), packet.size());
  AtomizerCloseStream(nullptr, sid);
  // A stream the input renamed stays open: the records go all the same.
  mail::StreamDropAll();
  mail::DropOutgoing();
  mail::ReleaseFolders();
  QelOperatorLogClear();  // the boxes the input made
  t.state = mail::MAIL_STATE_IDLE;
  t.cancelRequested = 0;
  return 0;
}
