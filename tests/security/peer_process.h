// A peer program (the host simulator's handshake server) run as a child
// process and talked to line by line over its standard input and output.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

class PeerProcess {
 public:
  // Starts argv[0] with the arguments; the test fails when it cannot.
  explicit PeerProcess(const std::vector<std::string>& argv);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Writes the line, reads the answer (empty after 20 s of silence or when
  // the peer has ended).
  std::string Ask(const std::string& line);
  // Reads one line the peer writes on its own (empty after 20 s).
  std::string ReadLine();

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string pending_;
};

// "key=value key=value" into a map.
std::map<std::string, std::string> Words(const std::string& line);
