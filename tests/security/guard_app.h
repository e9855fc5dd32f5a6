// A temporary application folder with the security tool loaded by the core
// loader, and what stands around it in the tests: the line to the host (the
// packets the tool sends are kept; host packets are delivered as the
// communications library delivers them), the request service (atoms the
// tool sends are kept), the main program's hook messages, the broadcasts
// the tool posts and the boxes it shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "oracle.h"
#include "peer_process.h"
#include "qel/core_types.h"

// A host token as a handler sees it: its word, and its data with the length
// it was handed (the trailing byte of the line counted).
struct SeenToken {
  uint16_t word;
  Bytes data;
};

struct SentAtom {
  uint16_t token;
  uint16_t atom;
  Bytes data;
};

class GuardApp {
 public:
  GuardApp();
  ~GuardApp();
  GuardApp(const GuardApp&) = delete;
  GuardApp& operator=(const GuardApp&) = delete;

  // Loads the tool through the loader (its id, 0 on failure) and unloads it.
  uint32_t Load();
  void Unload();

  // Packets the tool handed to the line since the last call.
  std::vector<Bytes> TakePackets();
  // The data of the packets with that token, joined.
  Bytes TakeJoined(const char* token);
  // A host packet: the token, the data and the trailing byte of the line.
  void Deliver(const char* token, const Bytes& data);
  // Atoms the tool sent through the request service since the last call.
  std::vector<SentAtom> TakeAtoms();
  // Atom SEC_IP_DATA from the host for the session of the handle.
  void IpData(uint32_t handle, const Bytes& bytes);
  // Tokens seen on the bus since the last call (other than those the test
  // delivered itself).
  std::vector<SeenToken> TakeTokens();
  // SVC_SECURITY message.
  void Message(uint16_t msg, std::vector<QelWord> args = {});
  // A broadcast to every tool; the answer left in the result word.
  uint32_t Broadcast(uint16_t code);
  // Delivers posted messages; the number of NOTIFY_SECURITY_READY so far.
  int Ready();
  // Boxes shown since the last call: "title|text".
  std::vector<std::string> TakeBoxes();
  // The hooks the tool added and removed through SVC_MAIN.
  int hookAdds() const;
  int hookRemoves() const;
  QelWord hook() const;

  std::string win() const { return win_; }

 private:
  std::string host_, win_;
  uint32_t toolId_ = 0;
};

// The host's handshake peer (host/handshake.py serve).
std::vector<std::string> HostPeerArgs(const std::vector<std::string>& extra);
// Runs the host session's handshake: "Wh" packets to the peer, its answer
// back in "Wk" tokens of at most piece bytes; the peer's last words.
std::map<std::string, std::string> DriveHost(GuardApp& app, PeerProcess& peer, size_t piece);
// The same for an IP session: SEC_IP_OUTPUT atoms to the peer, its answer
// back as SEC_IP_DATA atoms.
std::map<std::string, std::string> DriveIp(GuardApp& app, PeerProcess& peer, uint32_t handle, size_t piece);
