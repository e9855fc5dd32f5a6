// Packing structures into "QELH" ... "QELF" frames and unpacking them.
#include "qel/packing.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "qel/mem.h"

namespace {

constexpr uint32_t kChunk = 1024;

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

// The table's items up to (not including) the end item.
std::vector<Item> Items(const HeapFieldTable* table) {
  std::vector<Item> items;
  const uint8_t* first = reinterpret_cast<const uint8_t*>(table) + 2;
  // Counted first so that the list is one block, not one per doubling:
  // every record packed or freed reads its table.
  size_t count = 0;
  while (Get16(first + count * sizeof(HeapFieldItem)) != 0) ++count;
  items.reserve(count);
  const uint8_t* p = first;
  for (;; p += sizeof(HeapFieldItem)) {
    Item it{Get16(p), p[2], Get16(p + 3), Get16(p + 5)};
    if (it.id == 0) break;
    items.push_back(it);
  }
  return items;
}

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

// Writes one frame of the structure at *pos of *buffer (of *size bytes),
// growing the block as needed. False when a block cannot be grown; *buffer
// is then still the caller's (possibly already moved) block.
bool WriteFrame(const void* structure, const HeapFieldTable* table, uint8_t** buffer, size_t* size, uint32_t* pos) {
  auto ensure = [&](uint64_t need) {
    if (*pos + need + 11 < *size) return true;
    size_t grown = *size + std::max<uint64_t>(need + 11, kChunk);
    void* moved = Mem_StdReAlloc2(*buffer, grown, 0);
    if (moved == nullptr) return false;
    *buffer = static_cast<uint8_t*>(moved);
    *size = grown;
    return true;
  };
  const uint32_t start = *pos;
  if (!ensure(HEAP_FRAME_HEAD)) return false;
  std::memcpy(*buffer + *pos, "QELH", 4);
  *pos += HEAP_FRAME_HEAD;
  for (const Item& it : Items(table)) {
    const uint8_t* field = static_cast<const uint8_t*>(structure) + it.offset;
    uint32_t length = FixedSize(it.type);
    const void* data = field;
    switch (it.type) {
      case HEAP_FIELD_STRING: {
        const char* s = FieldAt<const char*>(structure, it.offset);
        length = s != nullptr ? static_cast<uint32_t>(std::strlen(s)) : 0;
        data = s;
        break;
      }
      case HEAP_FIELD_BLOCK16: {
        const void* b = FieldAt<const void*>(structure, it.offset);
        length = b != nullptr ? FieldAt<uint16_t>(structure, it.extra) : 0;
        data = b;
        break;
      }
      case HEAP_FIELD_BLOCK32:
        length = FieldAt<uint32_t>(structure, it.extra);
        data = FieldAt<const void*>(structure, it.offset);
        break;
      case HEAP_FIELD_INLINE: length = it.extra; break;
      // The array need not hold a NUL: the string ends at the field's end.
      case HEAP_FIELD_CHARS:
        length = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(field), it.extra));
        break;
      default: break;
    }
    if (!ensure(length)) return false;
    uint8_t* out = *buffer + *pos;
    Put16(out, it.id);
    out[2] = it.type;
    out += 3;
    if (HasLengthWord(it.type)) {
      Put32(out, length);
      out += 4;
    }
    if (length != 0) {
      if (data != nullptr) {
        std::memcpy(out, data, length);
      } else {
        std::memset(out, 0, length);  // a type 7 block that is none: zeros
      }
    }
    *pos = static_cast<uint32_t>(out + length - *buffer);
  }
  if (!ensure(HEAP_FRAME_TAIL)) return false;
  std::memcpy(*buffer + *pos, "QELF", 4);
  *pos += HEAP_FRAME_TAIL;
  Put32(*buffer + start + 4, *pos - start);
  return true;
}

}  // namespace

QEL_CORE_API void* HeapCollapseData(const void* structure, const HeapFieldTable* table, uint32_t* length) {
  if (structure == nullptr || table == nullptr) return nullptr;
  size_t size = kChunk;
  uint8_t* buffer = static_cast<uint8_t*>(Mem_StdAlloc2(size, 0));
  if (buffer == nullptr) return nullptr;
  uint32_t pos = 0;
  if (!WriteFrame(structure, table, &buffer, &size, &pos)) {
    Mem_Free2(buffer);
    return nullptr;
  }
  if (length != nullptr) *length = pos;
  return buffer;
}

QEL_CORE_API void* HeapAppendCollapseData(const void* structure, const HeapFieldTable* table, void* buffer,
                                          uint32_t* offset) {
  uint32_t pos = offset != nullptr ? *offset : 0;
  if (structure == nullptr || table == nullptr || offset == nullptr || (buffer == nullptr && pos != 0)) {
    if (buffer != nullptr) Mem_Free2(buffer);
    return nullptr;
  }
  size_t size = static_cast<size_t>(pos) + kChunk;
  uint8_t* bytes = static_cast<uint8_t*>(buffer == nullptr ? Mem_StdAlloc2(size, 0)
                                                            : Mem_StdReAlloc2(buffer, size, 0));
  if (bytes == nullptr) {
    if (buffer != nullptr) Mem_Free2(buffer);
    return nullptr;
  }
  if (!WriteFrame(structure, table, &bytes, &size, &pos)) {
    Mem_Free2(bytes);
    return nullptr;
  }
  *offset = pos;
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
  const std::vector<Item> items = Items(table);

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
    auto it = std::find_if(items.begin(), items.end(), [id](const Item& i) { return i.id == id; });
    if (it == items.end()) return fail();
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
  for (const Item& it : Items(table)) {
    if (it.type < HEAP_FIELD_STRING || it.type > HEAP_FIELD_BLOCK32) continue;
    void* block = FieldAt<void*>(structure, it.offset);
    if (block != nullptr) Mem_Free2(block);
  }
  std::memset(structure, 0, StructSize(table));
  return 1;
}
