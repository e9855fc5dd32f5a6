// Packing structures into "QELH" ... "QELF" frames and unpacking them.
#include "qel/packing.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "qel/mem.h"

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One table item, read from the caller's packed table bytes.
struct Item {
  uint16_t id;
  uint8_t type;
  uint16_t offset;
  uint16_t extra;
};

uint16_t StructSize(const HeapFieldTable* table) { return Get16(reinterpret_cast<const uint8_t*>(table)); }

// The table's items up to (not including) the end item, read in place from
// the caller's table bytes: every record packed, unpacked or freed walks
// its table, so the walk makes no list of its own.
class Items {
 public:
  explicit Items(const HeapFieldTable* table) : first_(reinterpret_cast<const uint8_t*>(table) + 2) {}
  class Iterator {
   public:
    explicit Iterator(const uint8_t* p) : p_(p) {}
    Item operator*() const { return Item{Get16(p_), p_[2], Get16(p_ + 3), Get16(p_ + 5)}; }
    Iterator& operator++() {
      p_ += sizeof(HeapFieldItem);
      return *this;
    }
    // Only the end sentinel is compared with: an item whose id is 0 ends.
    bool operator!=(const Iterator&) const { return Get16(p_) != 0; }

   private:
    const uint8_t* p_;
  };
  Iterator begin() const { return Iterator(first_); }
  Iterator end() const { return Iterator(nullptr); }
  // The item with this id, or false.
  bool Find(uint16_t id, Item* found) const {
    for (const Item it : *this) {
      if (it.id == id) {
        *found = it;
        return true;
      }
    }
    return false;
  }

 private:
  const uint8_t* first_;
};

template <typename T>
T FieldAt(const void* structure, uint16_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(structure) + offset, sizeof v);
  return v;
}
template <typename T>
void SetField(void* structure, uint16_t offset, T v) {
  std::memcpy(static_cast<uint8_t*>(structure) + offset, &v, sizeof v);
}

bool HasLengthWord(uint8_t type) { return type >= HEAP_FIELD_STRING && type <= HEAP_FIELD_CHARS; }

uint32_t FixedSize(uint8_t type) {
  switch (type) {
    case HEAP_FIELD_U8: return 1;
    case HEAP_FIELD_U16:
    case HEAP_FIELD_S16: return 2;
    case HEAP_FIELD_U32: return 4;
    default: return 0;
  }
}

// One item's data in the structure: where it is (null for a block that is
// none) and its length.
struct FieldData {
  const void* data;
  uint32_t length;
};

inline FieldData DataOf(const void* structure, const Item& it) {
  const uint8_t* field = static_cast<const uint8_t*>(structure) + it.offset;
  switch (it.type) {
    case HEAP_FIELD_STRING: {
      const char* s = FieldAt<const char*>(structure, it.offset);
      return {s, s != nullptr ? static_cast<uint32_t>(std::strlen(s)) : 0};
    }
    case HEAP_FIELD_BLOCK16: {
      const void* b = FieldAt<const void*>(structure, it.offset);
      return {b, b != nullptr ? FieldAt<uint16_t>(structure, it.extra) : 0u};
    }
    case HEAP_FIELD_BLOCK32:
      return {FieldAt<const void*>(structure, it.offset), FieldAt<uint32_t>(structure, it.extra)};
    case HEAP_FIELD_INLINE: return {field, it.extra};
    // The array need not hold a NUL: the string ends at the field's end.
    case HEAP_FIELD_CHARS:
      return {field, static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(field), it.extra))};
    default: return {field, FixedSize(it.type)};
  }
}

// A frame measured before it is written: its size and the data of its first
// items, so that writing it does not look at them (strlen) a second time.
constexpr uint32_t kMeasuredItems = 48;
struct Measured {
  uint64_t size;  // more than 32 bits can hold when the blocks are that large
  uint32_t items;
  FieldData data[kMeasuredItems];
};

void Measure(const void* structure, const HeapFieldTable* table, Measured* m) {
  m->size = HEAP_FRAME_HEAD + HEAP_FRAME_TAIL;
  m->items = 0;
  for (const Item it : Items(table)) {
    const FieldData d = DataOf(structure, it);
    if (m->items < kMeasuredItems) m->data[m->items] = d;
    ++m->items;
    m->size += 3 + (HasLengthWord(it.type) ? 4 : 0) + d.length;
  }
}

// Writes the measured frame of the structure at out, which has room for
// its m.size bytes (the structure is not changed in between).
void WriteFrame(const void* structure, const HeapFieldTable* table, const Measured& m, uint8_t* out) {
  std::memcpy(out, "QELH", 4);
  Put32(out + 4, static_cast<uint32_t>(m.size));
  out += HEAP_FRAME_HEAD;
  uint32_t index = 0;
  for (const Item it : Items(table)) {
    const FieldData d = index < kMeasuredItems ? m.data[index] : DataOf(structure, it);
    ++index;
    Put16(out, it.id);
    out[2] = it.type;
    out += 3;
    if (HasLengthWord(it.type)) {
      Put32(out, d.length);
      out += 4;
    }
    if (d.length != 0) {
      if (d.data != nullptr) {
        std::memcpy(out, d.data, d.length);
      } else {
        std::memset(out, 0, d.length);  // a type 7 block that is none: zeros
      }
    }
    out += d.length;
  }
  std::memcpy(out, "QELF", 4);
}

}  // namespace

QEL_CORE_API void* HeapCollapseData(const void* structure, const HeapFieldTable* table, uint32_t* length) {
  if (structure == nullptr || table == nullptr) return nullptr;
  // The frame is measured first and written into a block of its size.
  Measured m;
  Measure(structure, table, &m);
  if (m.size > UINT32_MAX) return nullptr;
  uint8_t* buffer = static_cast<uint8_t*>(Mem_StdAlloc2(static_cast<size_t>(m.size), 0));
  if (buffer == nullptr) return nullptr;
  WriteFrame(structure, table, m, buffer);
  if (length != nullptr) *length = static_cast<uint32_t>(m.size);
  return buffer;
}

QEL_CORE_API void* HeapAppendCollapseData(const void* structure, const HeapFieldTable* table, void* buffer,
                                          uint32_t* offset) {
  uint32_t pos = offset != nullptr ? *offset : 0;
  if (structure == nullptr || table == nullptr || offset == nullptr || (buffer == nullptr && pos != 0)) {
    if (buffer != nullptr) Mem_Free2(buffer);
    return nullptr;
  }
  Measured m;
  Measure(structure, table, &m);
  if (m.size > UINT32_MAX - pos) {
    if (buffer != nullptr) Mem_Free2(buffer);
    return nullptr;
  }
  const size_t total = static_cast<size_t>(pos) + static_cast<size_t>(m.size);
  uint8_t* bytes = static_cast<uint8_t*>(buffer == nullptr ? Mem_StdAlloc2(total, 0)
                                                            : Mem_StdReAlloc2(buffer, total, 0));
  if (bytes == nullptr) {
    if (buffer != nullptr) Mem_Free2(buffer);
    return nullptr;
  }
  WriteFrame(structure, table, m, bytes + pos);
  *offset = static_cast<uint32_t>(total);
  return bytes;
}

QEL_CORE_API void* HeapExpandData(const void* frame, void* structure, const HeapFieldTable* table,
                                  uint32_t* consumed) {
  if (frame == nullptr || table == nullptr) return nullptr;
  const uint8_t* in = static_cast<const uint8_t*>(frame);
  const uint32_t length = Get32(in + 4);
  // A frame shorter than its head and tail is damaged.
  if (length < HEAP_FRAME_EMPTY) return nullptr;
  const uint16_t structSize = StructSize(table);
  const Items items(table);

  // A caller's structure is kept as it was so that a failure can put it back.
  const bool ours = structure == nullptr;
  std::vector<uint8_t> before;
  if (ours) {
    structure = Mem_StdAlloc2(std::max<size_t>(structSize, 1), 0);
    if (structure == nullptr) return nullptr;
  } else {
    before.assign(static_cast<uint8_t*>(structure), static_cast<uint8_t*>(structure) + structSize);
  }
  std::vector<void*> allocated;
  auto fail = [&]() -> void* {
    for (void* block : allocated) Mem_Free2(block);
    if (ours) {
      Mem_Free2(structure);
    } else {
      std::memcpy(structure, before.data(), before.size());
    }
    return nullptr;
  };

  // Every item, its length word and its data must lie before the tail.
  const uint32_t end = length - HEAP_FRAME_TAIL;
  uint32_t pos = HEAP_FRAME_HEAD;
  while (pos < end) {
    if (end - pos < 3) return fail();
    const uint16_t id = Get16(in + pos);
    pos += 3;  // the frame's type byte is not used: the reader's table decides
    Item found;
    if (!items.Find(id, &found)) return fail();
    const Item* it = &found;
    uint32_t n = FixedSize(it->type);
    if (HasLengthWord(it->type)) {
      if (end - pos < 4) return fail();
      n = Get32(in + pos);
      pos += 4;
    }
    if (n > end - pos) return fail();
    const uint8_t* data = in + pos;
    uint8_t* field = static_cast<uint8_t*>(structure) + it->offset;
    switch (it->type) {
      case HEAP_FIELD_U8:
      case HEAP_FIELD_U16:
      case HEAP_FIELD_S16:
      case HEAP_FIELD_U32: std::memcpy(field, data, n); break;
      case HEAP_FIELD_STRING:
      case HEAP_FIELD_BLOCK16:
      case HEAP_FIELD_BLOCK32: {
        // A field given twice keeps the later block; the earlier one is ours.
        void* old = FieldAt<void*>(structure, it->offset);
        auto mine = std::find(allocated.begin(), allocated.end(), old);
        if (old != nullptr && mine != allocated.end()) {
          Mem_Free2(old);
          allocated.erase(mine);
        }
        void* block = nullptr;
        if (n != 0) {
          block = Mem_StdAlloc2(static_cast<size_t>(n) + 1, 0);
          if (block == nullptr) return fail();
          allocated.push_back(block);
          std::memcpy(block, data, n);
        }
        SetField<void*>(structure, it->offset, block);
        if (it->type == HEAP_FIELD_BLOCK16) SetField<uint16_t>(structure, it->extra, static_cast<uint16_t>(n));
        if (it->type == HEAP_FIELD_BLOCK32) SetField<uint32_t>(structure, it->extra, n);
        break;
      }
      case HEAP_FIELD_INLINE:
      case HEAP_FIELD_CHARS:
        std::memcpy(field, data, std::min<uint32_t>(n, it->extra));
        if (it->type == HEAP_FIELD_CHARS && it->extra != 0) field[n < it->extra ? n : it->extra - 1u] = 0;
        break;
      default: return fail();  // a table item of an unknown type
    }
    pos += n;
  }
  if (pos != end) return fail();
  if (consumed != nullptr) *consumed = length;
  return structure;
}

QEL_CORE_API uint32_t HeapDestroyStruct(void* structure, const HeapFieldTable* table) {
  if (structure == nullptr || table == nullptr) return 0;
  for (const Item it : Items(table)) {
    if (it.type < HEAP_FIELD_STRING || it.type > HEAP_FIELD_BLOCK32) continue;
    void* block = FieldAt<void*>(structure, it.offset);
    if (block != nullptr) Mem_Free2(block);
  }
  std::memset(structure, 0, StructSize(table));
  return 1;
}
