// The work of the organizer's kill tests, shared by the child that is
// killed and the test that checks what it left.
//
// Trees: a numbered sequence of operations on items named x0 to x29 in six
// folders (four in the Stashery, two in the global file). Each operation
// can be run again on a state where it took effect or not and gives the same
// state: place an item in a folder (made with its data when missing, moved
// there when elsewhere, extra copies deleted), set its data, delete it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "org_messages.h"

namespace orgkill {

constexpr int kFolders = 6;
constexpr uint32_t kNames = 30;

inline const char* FolderPath(int f) {
  static const char* const paths[kFolders] = {"F0", "F1", "F2", "F3", "$\\G0", "$\\G1"};
  return paths[f];
}

enum OpKind { kPlace, kSetData, kDelete };
struct Op {
  OpKind kind;
  std::string name;
  int folder;
  std::string data;
};

inline uint32_t Mix(uint32_t seed, uint32_t i) {
  uint32_t h = seed * 2654435761u ^ (i + 0x9E3779B9u) * 40503u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return h;
}

inline Op OpOf(uint32_t seed, uint32_t i) {
  uint32_t h = Mix(seed, i);
  Op op;
  uint32_t k = h % 10;
  op.kind = k < 5 ? kPlace : k < 8 ? kSetData : kDelete;
  op.name = "x" + std::to_string((h >> 4) % kNames);
  op.folder = static_cast<int>((h >> 12) % kFolders);
  op.data = std::string((h >> 16) % 1500, static_cast<char>('a' + i % 26)) + "#" + std::to_string(i);
  return op;
}

// The state: each name's folder and data.
struct Place {
  int folder;
  std::string data;
  bool operator==(const Place& o) const { return folder == o.folder && data == o.data; }
};
using Model = std::map<std::string, Place>;

inline void Apply(Model& m, const Op& op) {
  auto it = m.find(op.name);
  switch (op.kind) {
    case kPlace:
      if (it == m.end()) {
        m[op.name] = Place{op.folder, op.data};
      } else {
        it->second.folder = op.folder;
      }
      break;
    case kSetData:
      if (it != m.end()) it->second.data = op.data;
      break;
    case kDelete:
      if (it != m.end()) m.erase(it);
      break;
  }
}

// ---- On the organizer, through its service -------------------------------------

using orgtest::DataOf;
using orgtest::NameOf;
using orgtest::Org;

inline QelWord Folder(int f) { return Org(MSG_ORG_FIND_PATH, 0, FolderPath(f)); }

// Makes the six folders where they are missing.
inline bool EnsureFolders() {
  for (int f = 0; f < kFolders; ++f) {
    if (Folder(f) != 0) continue;
    std::string path = FolderPath(f);
    bool global = path[0] == '$';
    QelWord folder = Org(MSG_ORG_NEW_ITEM, ORG_KIND_FOLDER, ORG_FLAG_FOLDER, path.c_str() + (global ? 2 : 0));
    QelWord parent = global ? Org(MSG_ORG_FIND_PATH, 0, "$") : 0;
    if (Org(MSG_ORG_APPEND_CHILD, parent, folder) != 1) return false;
  }
  return true;
}

struct Occurrence {
  QelWord item;
  int folder;
};

// Where each name stands now (a name may stand twice after a move cut short).
inline std::map<std::string, std::vector<Occurrence>> Occurrences() {
  std::map<std::string, std::vector<Occurrence>> out;
  for (int f = 0; f < kFolders; ++f) {
    QelWord folder = Folder(f);
    for (QelWord c = Org(MSG_ORG_NTH_CHILD, folder, 0); c != 0; c = Org(MSG_ORG_NEXT, c)) {
      out[NameOf(c)].push_back({c, f});
    }
  }
  return out;
}

inline bool Run(const Op& op) {
  std::vector<Occurrence> found = Occurrences()[op.name];
  switch (op.kind) {
    case kPlace: {
      if (found.empty()) {
        QelWord item = Org(MSG_ORG_NEW_ITEM, 5, 0, op.name.c_str());
        Org(MSG_ORG_WRITE_DATA, item, op.data.c_str(), op.data.size());
        return Org(MSG_ORG_APPEND_CHILD, Folder(op.folder), item) == 1;
      }
      for (size_t i = 1; i < found.size(); ++i) Org(MSG_ORG_DELETE, found[i].item);
      if (found[0].folder != op.folder && Org(MSG_ORG_MOVE, Folder(op.folder), found[0].item, 0) != 1) return false;
      return true;
    }
    case kSetData:
      if (found.empty()) return true;
      return Org(MSG_ORG_WRITE_DATA, found[0].item, op.data.c_str(), op.data.size()) == 1;
    case kDelete:
      for (const Occurrence& o : found) Org(MSG_ORG_DELETE, o.item);
      return true;
  }
  return false;
}

}  // namespace orgkill
