// Detection data files: three timing words and a decision tree of packed
// node frames in pre-order, the whole file scrambled with DETECT_SCRAMBLE_KEY.
#include <cstddef>
#include <cstring>
#include <vector>

#include "dice_devcmd.h"
#include "modem_files.h"
#include "qel/mem.h"
#include "qel/packing.h"
#include "windows.h"

namespace qelport {

namespace {

// A node as its frame holds it.
struct NodeFrame {
  char* expected;
  char* command;
  char* result;
  uint16_t value;
  uint16_t hasSibling;
  uint16_t hasChild;
};

// Each row ties a number to the kind and offset of one NodeFrame member, so a member added to the
// frame needs its own row and a larger count than 7.
constexpr HeapFieldTableOf<7> kNodeTable = {
    sizeof(NodeFrame),
    {{1, HEAP_FIELD_STRING, offsetof(NodeFrame, expected), 0},
     {2, HEAP_FIELD_STRING, offsetof(NodeFrame, command), 0},
     {8, HEAP_FIELD_STRING, offsetof(NodeFrame, result), 0},
     {4, HEAP_FIELD_U16, offsetof(NodeFrame, value), 0},
     {6, HEAP_FIELD_S16, offsetof(NodeFrame, hasSibling), 0},
     {7, HEAP_FIELD_S16, offsetof(NodeFrame, hasChild), 0},
     {0, 0, 0, 0}}};

uint32_t U32le(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

struct Reader {
  const uint8_t* bytes;
  uint32_t length;
  uint32_t pos;
  uint32_t nodes;
};

// Recursion goes down children only, while siblings are walked in the loop, so the stack grows
// with the depth of the tree and not with the length of a sibling list. The sibling pointer is
// read before its node is freed.
void FreeTree(DetectNode* node) {
  while (node != nullptr) {
    DetectNode* next = node->sibling;
    FreeTree(node->child);
    Mem_Free2(node->expected);
    Mem_Free2(node->command);
    Mem_Free2(node->result);
    Mem_Free2(node);
    node = next;
  }
}

// One node and, in pre-order, its child's subtree and its siblings; null
// when a frame cannot be read or the tree is too large or too deep.
DetectNode* ReadNodes(Reader* r, uint32_t depth, bool* ok) {
  DetectNode* first = nullptr;
  // The slot that takes the next node: the list head at first, then the sibling field of the node
  // just added.
  DetectNode** link = &first;
  for (;;) {
    // The position is tested against the length before the subtraction, which would otherwise wrap
    // to a huge remaining size.
    if (depth >= DETECT_MAX_DEPTH || ++r->nodes > DETECT_MAX_NODES || r->pos >= r->length ||
        !DiceFrameFits(r->bytes + r->pos, r->length - r->pos)) {
      *ok = false;
      return first;
    }
    NodeFrame frame = {};
    uint32_t consumed = 0;
    if (HeapExpandData(r->bytes + r->pos, &frame, kNodeTable.table(), &consumed) == nullptr || consumed == 0) {
      *ok = false;
      return first;
    }
    r->pos += consumed;
    auto* node = static_cast<DetectNode*>(Mem_StdAlloc2(sizeof(DetectNode), 0));
    if (node == nullptr) {
      // No node has taken over the frame's strings yet, so they are released here.
      HeapDestroyStruct(&frame, kNodeTable.table());
      *ok = false;
      return first;
    }
    *node = DetectNode{frame.expected, frame.command, frame.value, frame.result, nullptr, nullptr,
                       frame.hasSibling, frame.hasChild};
    *link = node;
    link = &node->sibling;
    if (node->hasChild != 0) {
      // The node is already linked in, so whatever was read before a failure hangs from the
      // returned root and DetectParse can free it.
      node->child = ReadNodes(r, depth + 1, ok);
      if (!*ok) return first;
    }
    if (node->hasSibling == 0) return first;
  }
}

}  // namespace

DetectLoad DetectParse(const uint8_t* bytes, uint32_t length, DetectFile* out) {
  *out = DetectFile{100, 2000, 2000, nullptr};
  if (bytes == nullptr || length <= 1) return DETECT_MISSING;
  // Tested on the bytes as given, at offset 12 where the first frame starts: a marker readable
  // there means the file is not scrambled, and the XOR below would garble it.
  if (length >= 16 && memcmp(bytes + 12, "QELH", 4) == 0) return DETECT_UNSCRAMBLED;
  if (length < 12) return DETECT_DAMAGED;
  std::vector<uint8_t> plain(bytes, bytes + length);
  // Only whole words are descrambled: with 18 bytes the loop covers 0 to 15 and leaves the last
  // two as they were.
  for (uint32_t i = 0; i + 4 <= length; i += 4) {
    const uint32_t w = U32le(&plain[i]) ^ DETECT_SCRAMBLE_KEY;
    for (int b = 0; b < 4; ++b) plain[i + b] = static_cast<uint8_t>(w >> (8 * b));
  }
  Reader r = {plain.data(), length, 12, 0};
  bool ok = true;
  DetectNode* root = ReadNodes(&r, 0, &ok);
  if (!ok || root == nullptr) {
    FreeTree(root);
    return DETECT_DAMAGED;
  }
  *out = DetectFile{U32le(&plain[0]), U32le(&plain[4]), U32le(&plain[8]), root};
  return DETECT_LOADED;
}

DetectLoad DetectLoadFile(const char* file, DetectFile* out) {
  // Read the file as the profile files are read, but as bytes.
  std::string bytes;
  *out = DetectFile{100, 2000, 2000, nullptr};
  if (!ProfileLoad(file, &bytes)) return DETECT_MISSING;
  return DetectParse(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), out);
}

void DetectFree(DetectFile* file) {
  if (file == nullptr) return;
  FreeTree(file->root);
  // A second call on the same file then finds no tree to free.
  file->root = nullptr;
}

}  // namespace qelport
