// Protected database records (SVC_SECURITY messages 3 and 4): the
// installation secret kept in the Windows directory, the volume serial of
// "C:\", and the output blocks the database takes over.
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "guard_internal.h"
#include "local_records.h"
#include "qel/mem.h"
#include "windows.h"

namespace {

// The secret's file in the Windows directory: a 4-byte mark and the secret.
const char kSecretFile[] = "QELGUARD.SEC";
const unsigned char kSecretMark[4] = {'Q', 'G', 'S', '1'};
constexpr size_t kSecretFileSize = sizeof kSecretMark + SEC_LOCAL_SECRET_BYTES;

// The host path of the file: "C:" is the host's root.
std::string SecretPath() {
  char dir[MAX_PATH] = "";
  UINT n = GetWindowsDirectory(dir, sizeof dir);
  if (n == 0 || n >= sizeof dir) return "";
  std::string path = dir;
  if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.empty() || path.back() != '/') path += '/';
  return path + kSecretFile;
}

enum class Load { Found, Missing, Unreadable };

Load ReadSecret(const std::string& path, SecByteBuffer& secret) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Load::Missing : Load::Unreadable;
  unsigned char bytes[kSecretFileSize + 1];
  ssize_t n = read(fd, bytes, sizeof bytes);
  close(fd);
  Load result = Load::Unreadable;
  if (n == ssize_t(kSecretFileSize) && std::memcmp(bytes, kSecretMark, sizeof kSecretMark) == 0) {
    secret = SecByteBuffer::WithCapacity(SEC_LOCAL_SECRET_BYTES);
    secret.MarkSecret();
    secret.Append(bytes + sizeof kSecretMark, SEC_LOCAL_SECRET_BYTES);
    result = Load::Found;
  }
  volatile unsigned char* p = bytes;
  for (size_t i = 0; i < sizeof bytes; ++i) p[i] = 0;
  return result;
}

// Makes the secret from the operating system's random source and writes it
// whole or not at all: a temporary file readable by the owner only, synced,
// then linked under its name (which fails when another process made it
// first; that one is then used).
Load CreateSecret(const std::string& path, SecByteBuffer& secret) {
  unsigned char bytes[kSecretFileSize];
  std::memcpy(bytes, kSecretMark, sizeof kSecretMark);
  if (getrandom(bytes + sizeof kSecretMark, SEC_LOCAL_SECRET_BYTES, 0) != ssize_t(SEC_LOCAL_SECRET_BYTES))
    return Load::Unreadable;
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && write(fd, bytes, sizeof bytes) == ssize_t(sizeof bytes) && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  volatile unsigned char* p = bytes;
  for (size_t i = 0; i < sizeof bytes; ++i) p[i] = 0;
  if (ok) ok = link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST;
  unlink(temp.c_str());
  if (!ok) return Load::Unreadable;
  const std::string dir = path.substr(0, path.rfind('/') + 1);
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return ReadSecret(path, secret);
}

// Appends the serial number of the volume "C:\" as 4 bytes, least
// significant first: 1, or 0 (the buffer as it was) when it cannot be read.
int ReadVolumeSerial(SecByteBuffer& buffer) {
  DWORD serial = 0;
  if (!GetVolumeInformation("C:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) return 0;
  const unsigned char b[4] = {uint8_t(serial), uint8_t(serial >> 8), uint8_t(serial >> 16), uint8_t(serial >> 24)};
  return buffer.Append(b, 4) ? 1 : 0;
}

// A new core block holding the bytes (at least one byte long, so that an
// empty result is still a block), handed to the caller.
void GiveBlock(const SecByteBuffer& bytes, QelWord outPointer, QelWord outLength) {
  void* block = Mem_StdAlloc2(bytes.length() ? bytes.length() : 1, 1);
  std::memcpy(block, bytes.data(), bytes.length());
  if (outPointer) *reinterpret_cast<void**>(outPointer) = block;
  else Mem_Free2(block);
  if (outLength) *reinterpret_cast<uint16_t*>(outLength) = bytes.length();
}

}  // namespace

int GuardSecret(bool create, SecByteBuffer& secret) {
  GuardState& g = Guard();
  if (!g.secret.empty()) {
    secret = g.secret;
    return SEC_OK;
  }
  const std::string path = SecretPath();
  if (path.empty()) return SEC_E_NO_LOCAL_SECRET;
  Load result = ReadSecret(path, secret);
  // Made at first use only: a secret that exists but cannot be read is not
  // replaced, since records under it would then be lost for good.
  if (result == Load::Missing && create) result = CreateSecret(path, secret);
  if (result != Load::Found) return SEC_E_NO_LOCAL_SECRET;
  g.secret = secret;
  return SEC_OK;
}

void GuardLocalRecord(bool encrypt, const QelWord* args, uint32_t nargs) {
  if (nargs < 4) return;
  const auto* data = reinterpret_cast<const unsigned char*>(args[0]);
  SecByteBuffer in(data, data ? uint16_t(args[1]) : 0);
  SecByteBuffer out, secret;
  int rc;
  if (encrypt) {
    rc = GuardSecret(true, secret);
    if (!rc) rc = SecLocalEncrypt(secret, Guard().random, in, out);
  } else {
    // Without a secret only records of the legacy form can be read.
    const bool haveSecret = GuardSecret(false, secret) == SEC_OK;
    // A volume whose serial cannot be read derives the key from the
    // constant alone.
    SecByteBuffer serial;
    ReadVolumeSerial(serial);
    rc = SecLocalDecrypt(haveSecret ? &secret : nullptr, serial, in, out);
  }
  if (rc) {
    GuardReport(encrypt ? "LocalEncrypt" : "LocalDecrypt", rc, nullptr);
    return;
  }
  GiveBlock(out, args[2], args[3]);
}
