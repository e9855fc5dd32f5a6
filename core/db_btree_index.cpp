// The index file of a store: a B-tree of at most 20 keys a node mapping each
// GID (ordered as a signed 32-bit number) to the offset of its record
// header. The nodes are read into memory when the index is opened and every
// change is written through to the file at once, so the file always holds
// what the tree in memory holds.
#include <algorithm>
#include <cstring>

#include "db_bytes.h"
#include "db_store.h"

namespace qelcore::db {

namespace {

const char kNewMagic[8] = {'Q', 'E', 'L', 'R', '2', 'D', '2', '!'};
const char kRebuiltMagic[9] = {'Q', 'E', 'L', 'I', 'N', 'D', 'E', 'X', 0};

bool Less(uint32_t a, uint32_t b) { return static_cast<int32_t>(a) < static_cast<int32_t>(b); }

// First position i with gid <= keys[i] (signed), count when none.
uint32_t Position(const IndexNode& node, uint32_t gid) {
  uint32_t i = 0;
  while (i < node.count && Less(node.keys[i], gid)) ++i;
  return i;
}

IndexNode EmptyNode(uint32_t unusedEntry) {
  IndexNode n;
  n.count = 0;
  for (uint32_t i = 0; i < kMaxKeys; ++i) n.keys[i] = n.offsets[i] = unusedEntry;
  for (uint32_t i = 0; i <= kMaxKeys; ++i) n.children[i] = kNoChild;
  return n;
}

uint64_t NodeOffset(uint32_t number) { return kIndexHeaderSize + static_cast<uint64_t>(kNodeSize) * number; }

bool WriteNode(Index& index, uint32_t number) {
  if (index.deferWrites) return true;
  uint8_t bytes[kNodeSize];
  EncodeNode(bytes, index.nodes[number]);
  return WriteAt(index.file, NodeOffset(number), bytes, kNodeSize);
}

bool WriteRoot(Index& index) {
  if (index.deferWrites) return true;
  uint8_t bytes[4];
  ByteWriter w(bytes);
  w.u32le(index.root);
  return WriteAt(index.file, 12, bytes, 4);
}

void EncodeHeader(uint8_t out[kIndexHeaderSize], const void* magic, size_t magicLength, uint32_t root) {
  std::memset(out, 0, kIndexHeaderSize);
  std::memcpy(out, magic, magicLength);
  ByteWriter w(std::span<uint8_t>(out + 12, 4));
  w.u32le(root);
}

struct Carry {
  bool present = false;
  uint32_t key = 0, offset = 0, right = kNoChild;
};

// Step 2 to 4 of the insertion into node number (kNoChild: below a leaf).
// Returns false on a damaged tree or a failed write.
bool InsertInto(Index& index, uint32_t number, uint32_t gid, uint32_t offset, uint32_t depth, Carry* up) {
  up->present = false;
  if (number == kNoChild) {
    *up = Carry{true, gid, offset, kNoChild};
    return true;
  }
  if (number >= index.nodes.size() || depth >= kMaxWalk) return false;
  uint32_t i = Position(index.nodes[number], gid);
  if (i < index.nodes[number].count && index.nodes[number].keys[i] == gid) return true;
  Carry below;
  if (!InsertInto(index, index.nodes[number].children[i], gid, offset, depth + 1, &below)) return false;
  if (!below.present) return true;
  IndexNode& node = index.nodes[number];
  if (node.count < kMaxKeys) {
    for (uint32_t k = node.count; k > i; --k) {
      node.keys[k] = node.keys[k - 1];
      node.offsets[k] = node.offsets[k - 1];
    }
    for (uint32_t k = node.count + 1; k > i + 1; --k) node.children[k] = node.children[k - 1];
    node.keys[i] = below.key;
    node.offsets[i] = below.offset;
    node.children[i + 1] = below.right;
    node.count = static_cast<uint16_t>(node.count + 1);
    return WriteNode(index, number);
  }
  // A full node: the 21 entries and 22 children after the insertion.
  uint32_t keys[kMaxKeys + 1], offsets[kMaxKeys + 1], children[kMaxKeys + 2];
  for (uint32_t k = 0, s = 0; k <= kMaxKeys; ++k) {
    if (k == i) {
      keys[k] = below.key;
      offsets[k] = below.offset;
    } else {
      keys[k] = node.keys[s];
      offsets[k] = node.offsets[s];
      ++s;
    }
  }
  for (uint32_t k = 0, s = 0; k <= kMaxKeys + 1; ++k) {
    if (k == i + 1) {
      children[k] = below.right;
    } else {
      children[k] = node.children[s];
      ++s;
    }
  }
  constexpr uint32_t kHalf = kMaxKeys / 2;  // 10
  IndexNode left = node;
  left.count = kHalf;
  for (uint32_t k = 0; k < kMaxKeys; ++k) {
    left.keys[k] = k < kHalf ? keys[k] : kNoChild;
    left.offsets[k] = k < kHalf ? offsets[k] : kNoChild;
  }
  for (uint32_t k = 0; k <= kMaxKeys; ++k) left.children[k] = k <= kHalf ? children[k] : kNoChild;
  IndexNode right = EmptyNode(0);
  right.count = kHalf;
  for (uint32_t k = 0; k < kHalf; ++k) {
    right.keys[k] = keys[kHalf + 1 + k];
    right.offsets[k] = offsets[kHalf + 1 + k];
  }
  for (uint32_t k = 0; k <= kHalf; ++k) right.children[k] = children[kHalf + 1 + k];
  uint32_t rightNumber = static_cast<uint32_t>(index.nodes.size());
  index.nodes[number] = left;
  index.nodes.push_back(right);
  if (!WriteNode(index, number) || !WriteNode(index, rightNumber)) return false;
  *up = Carry{true, keys[kHalf], offsets[kHalf], rightNumber};
  return true;
}

// In-order walk collecting entries; false on a damaged tree.
bool Collect(const Index& index, uint32_t number, uint32_t depth, std::vector<uint8_t>& seen,
             std::vector<std::pair<uint32_t, uint32_t>>* out) {
  if (number == kNoChild) return true;
  if (number >= index.nodes.size() || depth >= kMaxWalk || seen[number]) return false;
  seen[number] = 1;
  const IndexNode& node = index.nodes[number];
  for (uint32_t i = 0; i <= node.count; ++i) {
    if (!Collect(index, node.children[i], depth + 1, seen, out)) return false;
    if (i == node.count) break;
    if (!out->empty() && !Less(out->back().first, node.keys[i])) return false;
    out->emplace_back(node.keys[i], node.offsets[i]);
  }
  return true;
}

}  // namespace

void EncodeNode(uint8_t out[kNodeSize], const IndexNode& node) {
  ByteWriter w(std::span<uint8_t>(out, kNodeSize));
  w.u16le(node.count);
  for (uint32_t k : node.keys) w.u32le(k);
  for (uint32_t o : node.offsets) w.u32le(o);
  for (uint32_t c : node.children) w.u32le(c);
}

bool DecodeNode(std::span<const uint8_t> bytes, IndexNode* node) {
  ByteReader r(bytes);
  node->count = r.u16le();
  for (uint32_t& k : node->keys) k = r.u32le();
  for (uint32_t& o : node->offsets) o = r.u32le();
  for (uint32_t& c : node->children) c = r.u32le();
  return r.ok() && node->count <= kMaxKeys;
}

bool IndexCreateFile(const char* path) {
  HANDLE f = CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  uint8_t bytes[kIndexFileNewSize];
  EncodeHeader(bytes, kNewMagic, sizeof kNewMagic, 0);
  IndexNode empty = EmptyNode(0);
  EncodeNode(bytes + kIndexHeaderSize, empty);
  bool ok = WriteAt(f, 0, bytes, sizeof bytes);
  CloseFile(f);
  return ok;
}

bool IndexLoad(Index& index) {
  NoteChange();
  index.nodes.clear();
  index.loaded = false;
  uint64_t size = SizeOf(index.file);
  if (size == UINT64_MAX || size < kIndexHeaderSize) return false;
  uint64_t count = (size - kIndexHeaderSize) / kNodeSize;
  if (count > (1u << 24)) return false;  // beyond any store the offsets can address
  std::vector<uint8_t> bytes(static_cast<size_t>(kIndexHeaderSize + count * kNodeSize));
  if (!ReadAt(index.file, 0, bytes.data(), static_cast<uint32_t>(bytes.size()))) return false;
  std::memcpy(index.head, bytes.data(), sizeof index.head);
  ByteReader r(std::span<const uint8_t>(bytes.data() + 12, 4));
  index.root = r.u32le();
  index.nodes.resize(static_cast<size_t>(count));
  for (uint64_t n = 0; n < count; ++n) {
    std::span<const uint8_t> node(bytes.data() + NodeOffset(static_cast<uint32_t>(n)), kNodeSize);
    if (!DecodeNode(node, &index.nodes[n])) {
      // A node with an impossible count ends the tree here: a walk that
      // reaches it counts as damaged, and the store rebuilds its index.
      index.nodes.resize(static_cast<size_t>(n));
      break;
    }
  }
  index.loaded = true;
  return true;
}

Lookup IndexFind(const Index& index, uint32_t gid, uint32_t* offset) {
  uint32_t number = index.root;
  for (uint32_t walked = 0; walked < kMaxWalk; ++walked) {
    if (number >= index.nodes.size()) return Lookup::kDamaged;
    const IndexNode& node = index.nodes[number];
    uint32_t i = Position(node, gid);
    if (i < node.count && node.keys[i] == gid) {
      *offset = node.offsets[i];
      return Lookup::kFound;
    }
    number = node.children[i];
    if (number == kNoChild) return Lookup::kNotFound;
  }
  return Lookup::kDamaged;
}

bool IndexInsert(Index& index, uint32_t gid, uint32_t offset) {
  Carry up;
  if (!InsertInto(index, index.root, gid, offset, 0, &up)) return false;
  if (!up.present) return true;
  IndexNode root = EmptyNode(0);
  root.count = 1;
  root.keys[0] = up.key;
  root.offsets[0] = up.offset;
  root.children[0] = index.root;
  root.children[1] = up.right;
  uint32_t number = static_cast<uint32_t>(index.nodes.size());
  index.nodes.push_back(root);
  if (!WriteNode(index, number)) return false;
  index.root = number;
  return WriteRoot(index);
}

bool IndexUpdate(Index& index, uint32_t gid, uint32_t offset) {
  uint32_t number = index.root;
  for (uint32_t walked = 0; walked < kMaxWalk; ++walked) {
    if (number >= index.nodes.size()) return false;
    IndexNode& node = index.nodes[number];
    uint32_t i = Position(node, gid);
    if (i < node.count && node.keys[i] == gid) {
      if (node.offsets[i] == offset) return true;
      node.offsets[i] = offset;
      return WriteNode(index, number);
    }
    number = node.children[i];
    if (number == kNoChild) return false;
  }
  return false;
}

bool IndexEntries(const Index& index, std::vector<std::pair<uint32_t, uint32_t>>* entries) {
  entries->clear();
  std::vector<uint8_t> seen(index.nodes.size(), 0);
  return Collect(index, index.root, 0, seen, entries);
}

bool IndexWriteRebuilt(Index& index, std::span<const std::pair<uint32_t, uint32_t>> entries) {
  // The tree is built in memory by the same insertion the engine uses, so
  // the file ends byte for byte as inserting the records one by one leaves
  // it, and is then written in one pass.
  index.deferWrites = true;
  index.nodes.assign(1, EmptyNode(0));
  index.root = 0;
  bool ok = true;
  for (const auto& [gid, offset] : entries) {
    Carry up;
    if (!InsertInto(index, index.root, gid, offset, 0, &up)) {
      ok = false;
      break;
    }
    if (up.present) {
      IndexNode root = EmptyNode(0);
      root.count = 1;
      root.keys[0] = up.key;
      root.offsets[0] = up.offset;
      root.children[0] = index.root;
      root.children[1] = up.right;
      index.nodes.push_back(root);
      index.root = static_cast<uint32_t>(index.nodes.size() - 1);
    }
  }
  index.deferWrites = false;
  HANDLE file = index.file;
  if (!ok) return false;
  std::vector<uint8_t> bytes(kIndexHeaderSize + index.nodes.size() * kNodeSize);
  EncodeHeader(bytes.data(), kRebuiltMagic, sizeof kRebuiltMagic, index.root);
  for (size_t n = 0; n < index.nodes.size(); ++n) EncodeNode(bytes.data() + NodeOffset(static_cast<uint32_t>(n)), index.nodes[n]);
  if (!WriteAt(file, 0, bytes.data(), static_cast<uint32_t>(bytes.size())) || !TruncateAt(file, bytes.size()))
    return false;
  std::memcpy(index.head, bytes.data(), sizeof index.head);
  index.loaded = true;
  return true;
}

}  // namespace qelcore::db
