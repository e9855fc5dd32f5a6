// The random-number object over the library's generator, and the entropy
// source that feeds its seed.
#pragma once

#include "ck.h"
#include "byte_buffer.h"
#include "sec_object.h"

struct SecSeedRecord {
  const unsigned char* data;
  uint16_t length;
};

class SecRandomObject : public SecUnknown {
 public:
  SecRandomObject() = default;
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  // Kind 1: the MD5-based generator; kind 0: a kind the chooser has no
  // method for (0x20221); others 0x30001.
  int Init(uint32_t kind);
  int SeedBytes(const unsigned char* data, uint16_t length);
  int SeedWord(uint32_t value);  // its four bytes, least significant first
  int SeedRecord(const SecSeedRecord& record);
  int DrawBytes(unsigned char* out, uint16_t length);
  // Fills the buffer to its capacity, sets its length to it and marks it
  // secret.
  int FillBuffer(SecByteBuffer& buffer);
  CkAlgorithm* library() const { return algorithm_; }

 protected:
  ~SecRandomObject() override;

 private:
  CkAlgorithm* algorithm_ = nullptr;
  uint32_t kind_ = 0;
};

class SecEntropySource : public SecUnknown {
 public:
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  // One sample: the low 32 bits of the high-resolution counter, mixed with
  // 32 bits from the operating system's random source, so that a seed
  // built from samples is never predictable from timing alone.
  virtual uint32_t Read();

 protected:
  ~SecEntropySource() override = default;
};

// 0xD0001 (and no object) when the system has no high-resolution counter.
int CreateEntropySource(SecEntropySource** out);
