// The security tool's byte buffer: a view (current byte and 16-bit length)
// onto a shared, counted storage. Empty views share one static storage, so
// an empty buffer never allocates. Sizes are 16-bit: a buffer holds at most
// 65535 bytes, and every operation that would go beyond refuses (answers 0)
// and leaves the buffer as it was.
#pragma once

#include <cstddef>
#include <cstdint>

struct SecBufferStorage {
  unsigned char* data;
  uint16_t capacity;
  uint32_t count;  // views sharing it
  uint8_t owned;   // frees its data
  uint8_t wipe;    // zeroes its data before freeing it
};

class SecByteBuffer {
 public:
  static constexpr size_t kMax = 0xFFFF;

  SecByteBuffer();                                         // empty
  SecByteBuffer(const unsigned char* data, size_t length);  // borrowed (length clipped to kMax)
  SecByteBuffer(const SecByteBuffer& other);               // shares
  SecByteBuffer& operator=(const SecByteBuffer& other);    // shares
  ~SecByteBuffer();
  static SecByteBuffer WithCapacity(uint16_t capacity);
  static SecByteBuffer Slice(const SecByteBuffer& source, size_t offset, size_t length);

  const unsigned char* data() const { return current_; }
  unsigned char* mutable_data() { return current_; }
  uint16_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  unsigned char operator[](size_t i) const { return current_[i]; }
  size_t space() const;  // capacity minus the offset of the view in the storage
  bool wipe() const { return storage_->wipe != 0; }
  void MarkSecret() { if (storage_ != &emptyStorage) storage_->wipe = 1; }
  const SecBufferStorage* storage() const { return storage_; }

  void AssignSlice(const SecByteBuffer& source, size_t offset, size_t length);  // length clipped
  void AssignFirst(const SecByteBuffer& source, size_t length);
  // Copy: owned storage of exactly the length; else borrowed. 0 when too long.
  bool SetBytes(const unsigned char* data, size_t length, bool copy);
  bool Reserve(size_t n);
  bool SetLength(size_t n);
  void MakeUnique();
  bool Skip(size_t n);
  void Clear();
  void Reset();
  bool Append(const SecByteBuffer& other);
  bool Append(const unsigned char* bytes, size_t count);
  bool AppendByte(unsigned char byte);
  bool CopyIn(size_t offset, const SecByteBuffer& source, size_t sourceOffset, size_t count);
  void Fill(unsigned char byte, size_t from);
  // Makes the bytes after the view writable (an unshared, owned storage that
  // keeps the space) and answers where they start and how many there are.
  unsigned char* WritableTail(size_t* room);
  // Raises the length over bytes written at the tail (n <= room).
  void Extend(size_t n) { length_ = uint16_t(length_ + n); }
  bool Equals(const SecByteBuffer& other) const;
  bool Equals(const unsigned char* bytes, size_t count) const;
  // The same answer, in a time that depends on the lengths only: for
  // comparing a secret or a value an attacker adjusts byte by byte (MACs,
  // digests, signature blocks).
  bool EqualsInConstantTime(const SecByteBuffer& other) const;
  // When the byte at *position is `byte`, moves the position on.
  bool MatchByte(unsigned char byte, size_t* position) const;
  // Moves the position over ASCII digits; true when it moved.
  bool SkipDigits(size_t* position) const;

 private:
  static SecBufferStorage emptyStorage;
  static SecBufferStorage* NewStorage(size_t capacity, uint8_t wipe);
  void Attach(SecBufferStorage* storage, unsigned char* current, uint16_t length);
  void Leave();
  bool AppendRaw(const unsigned char* bytes, size_t count, uint8_t extraWipe);

  SecBufferStorage* storage_;
  unsigned char* current_;
  uint16_t length_;
};
