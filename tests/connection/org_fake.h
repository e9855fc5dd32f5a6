// A recording stand-in for the organizer's item store (SVC_ORGANIZER), for
// the connectivity tool's tests until they run beside the real organizer:
// an in-memory tree under the global root "$" answering the messages the
// tool sends, as the organizer's service describes them (sorted folders,
// case-blind paths, new copies of data and names, the name-conflict ask).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qel/core_types.h"

namespace conntest {

struct FakeItem {
  uint16_t kind = 0;
  uint32_t flags2 = 0;
  QelWord data0 = 0, data1 = 0, data2 = 0;
  std::string name, tag;
  std::vector<uint8_t> data;
  bool hasData = false;
  FakeItem* parent = nullptr;
  std::vector<FakeItem*> children;
};

class OrgFake {
 public:
  OrgFake();
  ~OrgFake();
  OrgFake(const OrgFake&) = delete;
  OrgFake& operator=(const OrgFake&) = delete;

  FakeItem* root() { return &root_; }
  // The item at a path below the global root ("Connectivity\\Localities\\Home"), or null.
  FakeItem* At(const std::string& path);
  std::vector<std::string> ChildNames(FakeItem* item) const;
  // Every message received: number and arguments.
  std::vector<std::pair<uint16_t, std::vector<QelWord>>> calls;
  size_t CountCalls(uint16_t msg) const;
  // Answers a name conflict (message 63): a new name, or "" to cancel.
  std::function<std::string(FakeItem* item, FakeItem* folder)> onConflict;
  std::map<uint16_t, QelWord> kindValues;     // message 32
  std::map<uint16_t, QelWord> kindCallbacks;  // message 13
  // What views show selected: message 40's collection and message 5's item.
  std::vector<FakeItem*> selection;
  FakeItem* chosen = nullptr;
  // Calls the callback of the item's kind as the organizer does.
  QelWord Event(FakeItem* item, uint16_t event, QelWord a = 0, QelWord b = 0);

  QelWord Handle(uint32_t msg, uint32_t nargs, const QelWord* args);

 private:
  FakeItem* Below(FakeItem* base, const std::string& path);
  FakeItem root_;
};

}  // namespace conntest
