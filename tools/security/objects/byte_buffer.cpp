// The shared byte buffer of the security tool.
#include "byte_buffer.h"

#include <cstdlib>
#include <cstring>

#include "sec_object.h"

SecBufferStorage SecByteBuffer::emptyStorage = {nullptr, 0, 1, 0, 0};

namespace {

void WipeBytes(unsigned char* p, size_t n) {
  volatile unsigned char* v = p;
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

}  // namespace

SecBufferStorage* SecByteBuffer::NewStorage(size_t capacity, uint8_t wipe) {
  auto* s = static_cast<SecBufferStorage*>(SecMustAlloc(sizeof(SecBufferStorage)));
  s->data = static_cast<unsigned char*>(SecMustAlloc(capacity));
  s->capacity = uint16_t(capacity);
  s->count = 0;
  s->owned = 1;
  s->wipe = wipe;
  return s;
}

void SecByteBuffer::Attach(SecBufferStorage* storage, unsigned char* current, uint16_t length) {
  ++storage->count;
  storage_ = storage;
  current_ = current;
  length_ = length;
}

void SecByteBuffer::Leave() {
  SecBufferStorage* s = storage_;
  if (--s->count == 0 && s != &emptyStorage) {
    if (s->owned) {
      if (s->wipe) WipeBytes(s->data, s->capacity);
      std::free(s->data);
    }
    std::free(s);
  }
  storage_ = nullptr;
}

SecByteBuffer::SecByteBuffer() { Attach(&emptyStorage, nullptr, 0); }

SecByteBuffer::SecByteBuffer(const unsigned char* data, size_t length) {
  Attach(&emptyStorage, nullptr, 0);
  SetBytes(data, length > kMax ? kMax : length, false);
}

SecByteBuffer::SecByteBuffer(const SecByteBuffer& other) { Attach(other.storage_, other.current_, other.length_); }

SecByteBuffer& SecByteBuffer::operator=(const SecByteBuffer& other) {
  if (this == &other) return *this;
  SecBufferStorage* s = other.storage_;
  unsigned char* c = other.current_;
  uint16_t n = other.length_;
  ++s->count;  // hold it while leaving ours (it may be the same storage)
  Leave();
  storage_ = s;
  current_ = c;
  length_ = n;
  return *this;
}

SecByteBuffer::~SecByteBuffer() { Leave(); }

SecByteBuffer SecByteBuffer::WithCapacity(uint16_t capacity) {
  SecByteBuffer b;
  if (capacity == 0) return b;
  SecBufferStorage* s = NewStorage(capacity, 0);
  b.Leave();
  b.Attach(s, s->data, 0);
  return b;
}

SecByteBuffer SecByteBuffer::Slice(const SecByteBuffer& source, size_t offset, size_t length) {
  SecByteBuffer b(source);
  size_t move = offset < source.length_ ? offset : source.length_;
  b.current_ += move;
  b.length_ = (offset <= source.length_ && length <= source.length_ - offset) ? uint16_t(length) : 0;
  return b;
}

size_t SecByteBuffer::space() const {
  if (!storage_->data) return 0;
  return storage_->capacity - size_t(current_ - storage_->data);
}

void SecByteBuffer::AssignSlice(const SecByteBuffer& source, size_t offset, size_t length) {
  SecByteBuffer from(source);
  size_t move = offset < from.length_ ? offset : from.length_;
  size_t rest = from.length_ - move;
  *this = from;
  current_ += move;
  length_ = uint16_t(length < rest ? length : rest);
}

void SecByteBuffer::AssignFirst(const SecByteBuffer& source, size_t length) {
  SecByteBuffer from(source);
  *this = from;
  if (length < length_) length_ = uint16_t(length);
}

bool SecByteBuffer::SetBytes(const unsigned char* data, size_t length, bool copy) {
  if (length > kMax) return false;
  if (length == 0 && copy) {
    Reset();
    return true;
  }
  SecBufferStorage* s;
  if (copy) {
    s = NewStorage(length, 0);
    std::memcpy(s->data, data, length);
  } else {
    s = static_cast<SecBufferStorage*>(SecMustAlloc(sizeof(SecBufferStorage)));
    s->data = const_cast<unsigned char*>(data);
    s->capacity = uint16_t(length);
    s->owned = 0;
  }
  Leave();
  Attach(s, s->data, uint16_t(length));
  return true;
}

bool SecByteBuffer::Reserve(size_t n) {
  if (n > kMax) return false;
  if (space() >= n) return true;
  SecBufferStorage* s = NewStorage(n, storage_->wipe);
  if (length_) std::memcpy(s->data, current_, length_);
  uint16_t len = length_;
  Leave();
  Attach(s, s->data, len);
  return true;
}

bool SecByteBuffer::SetLength(size_t n) {
  if (!Reserve(n)) return false;
  length_ = uint16_t(n);
  return true;
}

void SecByteBuffer::MakeUnique() {
  if (storage_ == &emptyStorage || (storage_->count == 1 && storage_->owned)) return;
  if (length_ == 0) {
    Reset();
    return;
  }
  SecBufferStorage* s = NewStorage(length_, storage_->wipe);
  std::memcpy(s->data, current_, length_);
  uint16_t len = length_;
  Leave();
  Attach(s, s->data, len);
}

bool SecByteBuffer::Skip(size_t n) {
  if (n > length_) return false;
  current_ += n;
  length_ = uint16_t(length_ - n);
  return true;
}

void SecByteBuffer::Clear() {
  length_ = 0;
  current_ = storage_->data;
}

void SecByteBuffer::Reset() {
  if (storage_ == &emptyStorage) return;
  Leave();
  Attach(&emptyStorage, nullptr, 0);
}

bool SecByteBuffer::AppendRaw(const unsigned char* bytes, size_t count, uint8_t extraWipe) {
  if (count == 0) {
    if (extraWipe) MarkSecret();
    return true;
  }
  size_t total = size_t(length_) + count;
  if (total > kMax) return false;
  if (storage_ != &emptyStorage && storage_->count == 1 && storage_->owned && space() >= total) {
    std::memmove(current_ + length_, bytes, count);
    length_ = uint16_t(total);
    storage_->wipe |= extraWipe;
    return true;
  }
  SecBufferStorage* s = NewStorage(total, uint8_t(storage_->wipe | extraWipe));
  if (length_) std::memcpy(s->data, current_, length_);
  std::memcpy(s->data + length_, bytes, count);
  Leave();
  Attach(s, s->data, uint16_t(total));
  return true;
}

bool SecByteBuffer::Append(const SecByteBuffer& other) {
  SecByteBuffer keep(other);  // the bytes stay alive even when other is this buffer
  return AppendRaw(keep.current_, keep.length_, keep.storage_->wipe);
}

bool SecByteBuffer::Append(const unsigned char* bytes, size_t count) { return AppendRaw(bytes, count, 0); }

bool SecByteBuffer::AppendByte(unsigned char byte) { return AppendRaw(&byte, 1, 0); }

bool SecByteBuffer::CopyIn(size_t offset, const SecByteBuffer& source, size_t sourceOffset, size_t count) {
  size_t available = sourceOffset < source.length_ ? source.length_ - sourceOffset : 0;
  size_t n = count < available ? count : available;
  if (offset + n > space()) return false;
  SecByteBuffer keep(source);
  if (n) std::memmove(current_ + offset, keep.current_ + sourceOffset, n);
  if (offset + n > length_) length_ = uint16_t(offset + n);
  if (storage_ != &emptyStorage) storage_->wipe |= keep.storage_->wipe;
  return true;
}

void SecByteBuffer::Fill(unsigned char byte, size_t from) {
  if (from < length_) std::memset(current_ + from, byte, length_ - from);
}

bool SecByteBuffer::Equals(const unsigned char* bytes, size_t count) const {
  return count == length_ && (count == 0 || std::memcmp(current_, bytes, count) == 0);
}

bool SecByteBuffer::Equals(const SecByteBuffer& other) const { return Equals(other.current_, other.length_); }

bool SecByteBuffer::EqualsInConstantTime(const SecByteBuffer& other) const {
  if (length_ != other.length_) return false;
  volatile unsigned char differ = 0;
  for (size_t i = 0; i < length_; ++i) differ = differ | (current_[i] ^ other.current_[i]);
  return differ == 0;
}

bool SecByteBuffer::MatchByte(unsigned char byte, size_t* position) const {
  if (*position < length_ && current_[*position] == byte) {
    ++*position;
    return true;
  }
  return false;
}

bool SecByteBuffer::SkipDigits(size_t* position) const {
  size_t start = *position;
  while (*position < length_ && current_[*position] >= '0' && current_[*position] <= '9') ++*position;
  return *position != start;
}

unsigned char* SecByteBuffer::WritableTail(size_t* room) {
  size_t keep = space();
  if (storage_ == &emptyStorage || storage_->count != 1 || !storage_->owned) {
    if (keep < length_) keep = length_;
    if (keep == 0) {
      *room = 0;
      return current_;
    }
    SecBufferStorage* s = NewStorage(keep, storage_->wipe);
    if (length_) std::memcpy(s->data, current_, length_);
    uint16_t len = length_;
    Leave();
    Attach(s, s->data, len);
  }
  *room = space() - length_;
  return current_ + length_;
}
