// Wrapped data: the stages that wrap a caller's bytes into protected
// contents and host packets, and unwrap what the host sends, joined into
// chains and run by a small scheduler.
//
// The content format (both ends write and read exactly this):
//
//   ContentInfo ::= SEQUENCE {              -- indefinite length when streamed
//     contentType OBJECT IDENTIFIER,        -- pkcs7-data, or the two below
//     content [0] EXPLICIT ANY }
//
//   type 1, 2.25.164975786987987496712242576211760095042.1 (wrapped data):
//     SEQUENCE {
//       version INTEGER (0),
//       macAlgorithm AlgorithmIdentifier,  -- the MAC key's own identifier
//                                          -- (HMAC with MD5 or SHA-1) whose
//                                          -- parameter, an OCTET STRING, is a
//                                          -- fresh 16-byte prefix
//       encryptedContent SEQUENCE {
//         contentType OBJECT IDENTIFIER,   -- pkcs7-data
//         contentEncryptionAlgorithm AlgorithmIdentifier,  -- the suite's
//                                          -- cipher with a fresh IV (RC5:
//                                          -- its parameters)
//         [0] IMPLICIT OCTET STRING },     -- constructed: one piece per
//                                          -- cipher update, the last the
//                                          -- final padded block
//       mac OCTET STRING }                 -- HMAC(MAC secret, prefix ||
//                                          -- plaintext)
//
//   type 2, 2.25.164975786987987496712242576211760095042.2 (selector-wrapped):
//     SEQUENCE {
//       version INTEGER (0),
//       suite INTEGER,                     -- the keys of that suite
//       ContentInfo }                      -- of type 1, under those keys
//
//   type 0, pkcs7-data: an OCTET STRING of plain data. It is read, but a
//   session takes no content that was not enciphered and MACed.
//
// The plaintext of a content the client wraps is
//   SEQUENCE { INTEGER sequence number, SEQUENCE { the caller's bytes } }
// (written 30 80 INTEGER 30 80 ... 00 00 00 00), and of a content the
// client unwraps
//   SEQUENCE { INTEGER sequence number, OCTET STRING inner packet }.
// An inner packet is one whole host packet as the line carries it: its two
// token characters, its data and the trailing byte; it is put back on the
// bus as that token. Sequence numbers start at 1 on both ends; each session
// refuses a number it has seen (a window of 32).
//
// Host packets of a wrapped stream carry a token (the first-packet token on
// the first packet, the next-packet token after it), a 15-bit stream number
// with bit 15 set on the last packet (both high byte first) and up to 115
// bytes of the encoded content; incoming "Wc" data has no token.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "ber_reader.h"
#include "session_members.h"

class SecCipherObject;
class SecHmacObject;
class SecKeySet;
class SecStageChain;

// The object identifiers of content types 1 and 2.
extern const unsigned char kSecOidWrapped[21];
extern const unsigned char kSecOidSelectorWrapped[21];

// A step of a chain: takes buffers from the stage before it and hands
// buffers to the next, and is run by the chain's scheduler when it has
// input or has been told that input ended.
class SecStage {
 public:
  explicit SecStage(const char* name) : name_(name) {}
  virtual ~SecStage();
  SecStage(const SecStage&) = delete;
  SecStage& operator=(const SecStage&) = delete;
  const char* name() const { return name_; }

  // Called once when the chain starts (the context stack reaches the
  // session then).
  virtual int Begin() { return SEC_OK; }
  // Handles what is queued; the default hands each buffer to OnInput and,
  // once the queue is empty after end of input, calls OnEnd.
  virtual int Run();

  void TakeInput(const SecByteBuffer& buffer);
  void TakeEnd();

 protected:
  virtual int OnInput(const SecByteBuffer& buffer) = 0;
  // End of input: finish and pass the end on (OutputEnd).
  virtual int OnEnd() { return OutputEnd(); }
  void Output(const SecByteBuffer& buffer);
  int OutputEnd();
  SecStageChain* chain() const { return chain_; }

  std::deque<SecByteBuffer> queue_;
  bool endPending_ = false;

 private:
  friend class SecStageChain;
  const char* name_;
  SecStageChain* chain_ = nullptr;
  SecStage* next_ = nullptr;
  bool ready_ = false;
  bool ended_ = false;
};

// What a chain found in the contents it decoded: one entry per type 1
// content.
struct SecAlgorithmUse {
  uint16_t cipherCode, cipherBits;
  uint32_t macKind, macBits;
};

class SecStageChain : public SecChannelChain {
 public:
  SecStageChain() = default;
  // The first stage attached is the tail, the last the head (which takes
  // the caller's input). The chain owns its stages.
  void Attach(SecStage* stage);
  int Start() override;
  int Input(const SecByteBuffer& data) override;
  int EndOfInput() override;

  // Puts a stage on the ready list.
  void Ready(SecStage* stage);
  std::vector<SecAlgorithmUse>& algorithms() { return algorithms_; }
  // Whether a cipher and a MAC protected what was decoded.
  bool Protected() const;
  int error() const { return error_; }

 protected:
  ~SecStageChain() override;

 private:
  int RunReady();

  std::vector<SecStage*> stages_;  // in the order attached
  std::deque<SecStage*> ready_;
  std::vector<SecAlgorithmUse> algorithms_;
  int error_ = 0;
  bool started_ = false;
};

// ---- Stages -----------------------------------------------------------------------------------

// "SendData": cuts the encoded content into host packets of at most 119
// bytes and sends them through the session (found on the context stack).
class SecSendDataStage : public SecStage {
 public:
  // The stream number is the next of the tool-wide counter.
  SecSendDataStage(uint16_t firstToken, uint16_t nextToken);
  uint16_t stream() const { return stream_; }
  static constexpr size_t kCapacity = 119;

 protected:
  int OnInput(const SecByteBuffer& buffer) override;
  int OnEnd() override;

 private:
  void Header();
  int Send();

  uint16_t firstToken_, nextToken_, stream_;
  bool first_ = true;
  unsigned char packet_[kCapacity];
  size_t used_ = 0;
};

// The tool-wide counter of outgoing stream numbers: the next number; it
// returns to 0 after 0x7FFF.
uint16_t SecTakeStreamNumber();
uint16_t SecPeekStreamNumber();
void SecResetStreamNumber();

// "OutputData": appends every buffer to a result.
class SecOutputDataStage : public SecStage {
 public:
  explicit SecOutputDataStage(SecByteBuffer* result) : SecStage("OutputData"), result_(result) {}

 protected:
  int OnInput(const SecByteBuffer& buffer) override;

 private:
  SecByteBuffer* result_;
};

// "DerPutSequence": SEQUENCE { INTEGER next sequence number, SEQUENCE {
// input } } with indefinite lengths around the caller's bytes.
class SecDerPutSequenceStage : public SecStage {
 public:
  SecDerPutSequenceStage() : SecStage("DerPutSequence") {}

 protected:
  int OnInput(const SecByteBuffer& buffer) override;
  int OnEnd() override;

 private:
  int Head();
  bool written_ = false;
};

// "Pkcs7PutContentInfo": type 1 with the session's sending keys, or type 2
// with the keys of a suite (a key set given).
class SecPkcs7PutStage : public SecStage {
 public:
  // suite 0: type 1 with the keys found on the context stack; else type 2
  // with the given key set of that suite.
  SecPkcs7PutStage(uint16_t suite, SecKeySet* suiteKeys);
  int Begin() override;

 protected:
  ~SecPkcs7PutStage() override;
  int OnInput(const SecByteBuffer& buffer) override;
  int OnEnd() override;

 private:
  int Key(const SecIid& which, const SecIid& iid, SecUnknown** out);
  void Put(const unsigned char* bytes, size_t n) { Output(SecByteBuffer(bytes, n)); }

  uint16_t suite_;
  SecKeySet* keys_;
  SecCipherObject* encryptor_ = nullptr;
  SecHmacObject* mac_ = nullptr;
};

// "Pkcs7GetContentInfo": reads a content of any of the three types as it
// arrives, deciphers it, checks its MAC at the end and hands the plaintext
// on (the MAC is checked before end of input goes on).
class SecPkcs7GetStage : public SecStage {
 public:
  SecPkcs7GetStage();

 protected:
  ~SecPkcs7GetStage() override;
  int OnInput(const SecByteBuffer& buffer) override;
  int OnEnd() override;

 private:
  // One step of the reading: 0, MORE when it waits for input (or has read
  // the content whole), or an error.
  int Step();
  int Keys(uint16_t suite);
  int MakeReceiver(const SecByteBuffer& macAlgorithm, const SecByteBuffer& cipherAlgorithm);
  int Decipher(const SecByteBuffer& piece);
  int FinishCipher();

  SecBerReader reader_;
  int state_ = 0;
  int type_ = -1;
  bool nested_ = false;        // reading the type 1 content inside a type 2
  SecKeySet* keys_ = nullptr;  // a suite's key set (type 2); null: the session's
  SecCipherObject* decryptor_ = nullptr;
  SecHmacObject* mac_ = nullptr;
  SecByteBuffer macAlgorithm_;
};

// "Batch": hands the buffers of the stage before it on one at a time.
class SecBatchStage : public SecStage {
 public:
  SecBatchStage() : SecStage("Batch") {}
  int Run() override;

 protected:
  int OnInput(const SecByteBuffer& buffer) override;
};

// "UnwrapPackets": reads SEQUENCE { INTEGER, OCTET STRING } from the
// plaintext, checks the number against the session's replay window and,
// at end of input (once the content's MAC has verified and a cipher and a
// MAC protected it), delivers the inner packet: to the session
// (DeliverInnerPacket) or appended to a result.
class SecUnwrapPacketsStage : public SecStage {
 public:
  // result null: deliver to the session found on the context stack.
  explicit SecUnwrapPacketsStage(SecByteBuffer* result) : SecStage("UnwrapPackets"), result_(result) {}

 protected:
  int OnInput(const SecByteBuffer& buffer) override;
  int OnEnd() override;

 private:
  int Step();

  SecBerReader reader_;
  int state_ = 0;
  SecByteBuffer number_;
  SecByteBuffer packet_;
  SecByteBuffer* result_;
};

// ---- Chains -------------------------------------------------------------------------------------

// Host wrap: DerPutSequence -> Pkcs7PutContentInfo (type 1) -> SendData.
SecStageChain* SecMakeHostWrapChain(uint16_t firstToken, uint16_t nextToken);
// Host unwrap: Pkcs7GetContentInfo -> Batch -> UnwrapPackets (to the session).
SecStageChain* SecMakeHostUnwrapChain();
// Whole-buffer wrap and unwrap (IP sessions): the result is appended to
// out. suite 0: type 1 with the session's keys; else type 2 under the key
// set of that suite.
int SecWrapBuffer(const SecByteBuffer& in, uint16_t suite, SecKeySet* suiteKeys, SecByteBuffer& out);
int SecUnwrapBuffer(const SecByteBuffer& in, SecByteBuffer& out);

// The factories of a session's channels; the wrap factory makes its chain
// with the tokens it was last given.
class SecWrapFactory : public SecChannelFactory {
 public:
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  int MakeChain(SecChannelChain** out) override;
  void SetTokens(uint16_t first, uint16_t next) {
    first_ = first;
    next_ = next;
  }

 protected:
  ~SecWrapFactory() override = default;

 private:
  uint16_t first_ = 0, next_ = 0;
};

class SecUnwrapFactory : public SecChannelFactory {
 public:
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  int MakeChain(SecChannelChain** out) override;

 protected:
  ~SecUnwrapFactory() override = default;
};
