// Helpers for the cryptographic library's tests: byte strings, a scratch
// folder, running the independent peers (openssl, nettle-hash, python3) and
// driving algorithm objects in one call.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ck.h"

using Bytes = std::vector<unsigned char>;

Bytes FromHex(const std::string& hex);
std::string ToHex(const Bytes& b);
Bytes RandomBytes(std::mt19937& rng, size_t n);

// A fresh temporary folder removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

void WriteFile(const std::string& path, const Bytes& data);
Bytes ReadFile(const std::string& path);
// Runs a shell command; returns its standard output and fails the test when
// the command fails.
std::string RunCommand(const std::string& command);
// Runs independent command lines, a few at a time.
void RunParallel(const std::vector<std::string>& commands, const std::string& scratchDir);
// Files made once per build folder, for test processes that run side by
// side: {file, command that makes it} rows; under a lock on the folder
// (which is created), the commands whose file is missing run in parallel.
// A command must make its file last (by renaming), so a file that exists
// is whole.
struct MadeFile {
  std::string file, command;
};
void MakeFilesOnce(const std::string& folder, const std::vector<MadeFile>& files);
// Hex argument for the shell.
std::string Hex(const Bytes& b);

// Algorithm drivers: set a parameter, start, feed in one piece, finish.
struct CkResult {
  int code;
  Bytes out;
};
CkResult Digest(CkSelector kind, const Bytes& data);
CkResult Cipher(bool encrypt, CkSelector kind, const void* param, CkSelector keyKind, const void* keyValue,
                const Bytes& in, CkAlgorithm* random = nullptr);
// A started, seeded generator (freed by the caller).
CkAlgorithm* NewGenerator(const std::string& seed);
