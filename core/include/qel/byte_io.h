// Little-endian reading and writing of stored records: one reader over a
// byte span that fails on short data, one writer into a buffer the caller
// sized exactly. Every module that reads or writes a file or packet format
// uses these instead of indexing raw bytes by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace qel {

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  uint8_t u8() {
    if (!Need(1)) return 0;
    return bytes_[pos_++];
  }
  uint16_t u16le() {
    if (!Need(2)) return 0;
    uint16_t v = static_cast<uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint32_t u32le() {
    if (!Need(4)) return 0;
    uint32_t v = static_cast<uint32_t>(bytes_[pos_]) | (static_cast<uint32_t>(bytes_[pos_ + 1]) << 8) |
                 (static_cast<uint32_t>(bytes_[pos_ + 2]) << 16) | (static_cast<uint32_t>(bytes_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
  }
  void bytes(void* out, size_t n) {
    if (!Need(n)) {
      std::memset(out, 0, n);
      return;
    }
    std::memcpy(out, bytes_.data() + pos_, n);
    pos_ += n;
  }

 private:
  bool Need(size_t n) {
    if (!ok_ || bytes_.size() - pos_ < n) {
      ok_ = false;
      return false;
    }
    return true;
  }
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Writes into a buffer the caller sized exactly; writing past it is a
// programming error caught by the bound check (the write is dropped).
class ByteWriter {
 public:
  explicit ByteWriter(std::span<uint8_t> bytes) : bytes_(bytes) {}
  size_t pos() const { return pos_; }
  void u16le(uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    bytes(b, 2);
  }
  void u32le(uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    bytes(b, 4);
  }
  void bytes(const void* p, size_t n) {
    if (bytes_.size() - pos_ < n) return;
    std::memcpy(bytes_.data() + pos_, p, n);
    pos_ += n;
  }

 private:
  std::span<uint8_t> bytes_;
  size_t pos_ = 0;
};

}  // namespace qel
