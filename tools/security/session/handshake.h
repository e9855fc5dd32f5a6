// The client side of a session's handshake.
//
// Messages are a type byte, a little-endian u16 body length and the body.
// The client offers the 13 suites and a random value; the server answers
// with its random value, the chosen suite and its certificates; the client
// sends a premaster secret enciphered with the server's RSA key; both derive
// MAC secrets and write keys from it and prove the exchange with a Finished
// message (an HMAC over every message so far). A received type with bit 7
// set is handled by its low 7 bits and kept out of the Finished MACs.
#pragma once

#include <cstdint>
#include <vector>

#include "byte_buffer.h"
#include "sec_object.h"

class SecGuardSession;
class SecSuiteKeys;

enum : uint8_t {
  SEC_HS_ALERT = 1,
  SEC_HS_CLIENT_HELLO = 2,
  SEC_HS_SERVER_HELLO = 3,
  SEC_HS_CERTIFICATES = 4,
  SEC_HS_CERT_REQUEST = 5,
  SEC_HS_HELLO_DONE = 6,
  SEC_HS_KEY_EXCHANGE = 7,
  SEC_HS_FINISHED = 8,
  SEC_HS_IDENTITY = 9,
};

class SecHandshake : public SecServiceProvider {
 public:
  // States.
  enum : uint8_t { Created = 0, HelloSent = 2, ServerHello = 3, Certificates = 4, FinishedSent = 5, Complete = 6 };

  explicit SecHandshake(SecGuardSession* session) : session_(session) {}
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  // CLSID_SecKeyExchange: the server's RSA public key.
  int QueryService(const SecIid& clsid, const SecIid& iid, SecUnknown** out) override;

  // Sends the client hello (0x80001 unless created).
  int Start();
  // Takes bytes from the peer and handles every message they complete.
  int Input(const unsigned char* bytes, size_t count);
  // Sends alert (2, 2) when the session's handshake is pending.
  void Abort();

  uint8_t state() const { return state_; }
  bool complete() const { return complete_; }
  int error() const { return error_; }
  uint16_t suite() const { return suite_; }
  void Detach() { session_ = nullptr; }

 protected:
  ~SecHandshake() override;

 private:
  int Handle(uint8_t type, const SecByteBuffer& body);
  int Send(uint8_t type, const SecByteBuffer& body);
  int SendAlert(uint8_t level, uint8_t description);
  int SendClientHello();
  int FinishKeyExchange();
  int FinishedMac(bool sending, size_t messages, SecByteBuffer& out);

  SecGuardSession* session_;
  std::vector<SecByteBuffer> transcript_;
  SecByteBuffer partial_;
  int error_ = 0;
  uint8_t state_ = Created;
  bool certificateRequested_ = false;
  bool complete_ = false;
  bool lastKept_ = false;  // the last message received entered the transcript
  SecByteBuffer clientRandom_, serverRandom_, sessionId_;
  SecByteBuffer premaster_;  // the two version bytes and 46 random bytes
  uint16_t suite_ = 0;
  SecSuiteKeys* keys_ = nullptr;
};
