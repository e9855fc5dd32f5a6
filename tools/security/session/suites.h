// The session cipher suites: the table the client offers, the
// pseudo-random function of the handshake, and the key set derived from a
// master secret for one suite (or, on request, for another suite of the
// table from the same secret and randoms).
#pragma once

#include <cstdint>

#include "byte_buffer.h"
#include "cipher_objects.h"
#include "session_members.h"

struct SecSuiteRow {
  uint16_t suite;
  SecSuiteCipherKey::Cipher cipher;
  uint16_t cipherCode;    // SEC_CIPHER_*
  uint16_t keyBytes;      // taken from the key block (0: the randoms alone)
  bool exportable;        // write keys made by the export step
  uint32_t parameter;     // RC2 effective bits, RC5 rounds, else 0
  uint32_t macKind;       // 0 HMAC-MD5, 1 HMAC-SHA-1
  uint16_t macLength;     // 16 or 20
};

// The 13 suites in the order of the client hello.
extern const SecSuiteRow kSecSuites[13];
// The row of a suite number, or null.
const SecSuiteRow* SecFindSuite(uint16_t suite);
// Strength in bits of a suite's cipher (0 for a number not in the table).
uint16_t SecSuiteStrength(uint16_t suite);

// out := PRF(secret, a, b) of out's capacity: blocks MD5(secret ||
// MD5("A" x 1 || secret || a || b)), then "BB", "CCC" ... The buffer is
// filled to its capacity and marked secret.
int SecPrf(const SecByteBuffer& secret, const SecByteBuffer& a, const SecByteBuffer& b, SecByteBuffer& out);

// The key set of a completed key exchange (client role): the four objects of
// its suite, made from the master secret and the two randoms. Asked for
// another suite of the table, it derives that suite's four objects the same
// way and answers with a key set of its own.
class SecSuiteKeys : public SecKeySet {
 public:
  // master: the 48-byte master secret. 0x80009 for a suite not in the table.
  static int Derive(uint16_t suite, const SecByteBuffer& master, const SecByteBuffer& clientRandom,
                    const SecByteBuffer& serverRandom, SecSuiteKeys** out);
  // The master secret from the 46 random premaster bytes.
  static int MasterSecret(const SecByteBuffer& premasterRandom, const SecByteBuffer& clientRandom,
                          const SecByteBuffer& serverRandom, SecByteBuffer& master);

  uint16_t suite() const { return suite_; }
  // The key set of another suite (a new reference); this set's own suite
  // answers this set. 0x80009 for a number not in the table.
  int ForSuite(uint16_t suite, SecSuiteKeys** out);

 protected:
  ~SecSuiteKeys() override = default;

 private:
  SecSuiteKeys(SecUnknown* objects[4], uint16_t suite, const SecByteBuffer& master, const SecByteBuffer& clientRandom,
               const SecByteBuffer& serverRandom);

  uint16_t suite_;
  SecByteBuffer master_, clientRandom_, serverRandom_;
};

// Makes the keys of any suite from a session's master secret; found on the
// context stack as (CLSID_SecSuiteKeys, IID_SecSuiteKeys).
class SecSuiteKeySource : public SecServiceProvider {
 public:
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  int QueryService(const SecIid& clsid, const SecIid& iid, SecUnknown** out) override;
  // The key set of that suite (a new reference).
  virtual int ForSuite(uint16_t suite, SecSuiteKeys** out) = 0;
};

// A session's source: the installed key set of the session (0x80005 before
// keys are installed).
class SecSessionSuiteKeys : public SecSuiteKeySource {
 public:
  explicit SecSessionSuiteKeys(SecSession* session) : session_(session) {}
  int ForSuite(uint16_t suite, SecSuiteKeys** out) override;
  // The negotiated suite, 0 before keys are installed.
  uint16_t negotiated() const;
  void Detach() { session_ = nullptr; }

 protected:
  ~SecSessionSuiteKeys() override = default;

 private:
  SecSession* session_;
};

// A limit put over a session's source while content is unwrapped: keys of a
// suite stronger than the limit's suite, or than the suite the session
// negotiated, are refused with 0x70002.
class SecStrengthLimit : public SecSuiteKeySource {
 public:
  SecStrengthLimit(uint16_t limit, SecSessionSuiteKeys* below);
  int ForSuite(uint16_t suite, SecSuiteKeys** out) override;

 protected:
  ~SecStrengthLimit() override;

 private:
  uint16_t limit_;
  SecSessionSuiteKeys* below_;
};

// MD5 of the concatenated parts into out (16 bytes appended).
int SecMd5(const SecByteBuffer* parts, size_t count, SecByteBuffer& out);
