// The order of an area's numbers by sort key (tools/connection/access_order.h),
// held against a plain sorted list through thousands of changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "access_order.h"

namespace {

using qellink::NumberOrder;

struct Row {
  std::string key;
  void* item;
};

void* ItemNo(size_t n) { return reinterpret_cast<void*>(static_cast<uintptr_t>(n + 1) * 16); }

// The entries from first to last, walking with Next.
std::vector<Row> Walk(const NumberOrder& order) {
  std::vector<Row> rows;
  for (NumberOrder::Pos p{0, 0}; !order.IsEnd(p); p = order.Next(p)) {
    rows.push_back({std::string(order.KeyAt(p)), order.ItemAt(p)});
  }
  return rows;
}

// The index of place p in the model (the entries before it).
size_t IndexOf(const NumberOrder& order, NumberOrder::Pos p) {
  size_t n = 0;
  for (NumberOrder::Pos q{0, 0}; !order.IsEnd(q) && (q.run != p.run || q.at != p.at); q = order.Next(q)) ++n;
  return n;
}

void ExpectSame(const NumberOrder& order, const std::vector<Row>& model) {
  const std::vector<Row> rows = Walk(order);
  ASSERT_EQ(rows.size(), model.size());
  ASSERT_EQ(order.Size(), model.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].key, model[i].key) << i;
    ASSERT_EQ(rows[i].item, model[i].item) << i;
  }
  if (!model.empty()) {
    EXPECT_EQ(order.LastKey(), model.back().key);
  }
}

// Keys like the index's: a shared head (rank, field 8, city) with few
// values, then a number; some longer than an entry holds, some equal.
std::string RandomKey(std::mt19937& rng) {
  static const char* heads[] = {"\xff\xff\xff\xfa" "new york\0new york\0", "\xff\xff\xff\xfa" "albany\0albany\0",
                                "\xff\xff\xff\xf0" "x\0y\0"};
  std::string key = heads[rng() % 3];
  if (rng() % 8 == 0) key += std::string(40 + rng() % 30, static_cast<char>('a' + rng() % 3));
  key += std::to_string(rng() % 5000);
  key.push_back('\0');
  return key;
}

TEST(AccessOrder, StaysInKeyOrderThroughInsertsInAnyOrderAndErases) {
  std::mt19937 rng(57);
  NumberOrder order;
  std::vector<Row> model;
  size_t made = 0;
  const auto modelUpper = [&](const std::string& key) {
    return std::upper_bound(model.begin(), model.end(), key, [](const std::string& k, const Row& r) { return k < r.key; });
  };
  // Numbers in order first (whole runs), then in any order, with erases.
  for (int i = 0; i < 300; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%05d", i);
    const std::string key = std::string("\x01" "a\0", 3) + number;
    ASSERT_TRUE(order.IsEnd(order.UpperBound(key)));
    order.Insert(order.End(), key, ItemNo(made));
    model.push_back({key, ItemNo(made++)});
  }
  ExpectSame(order, model);
  for (int step = 0; step < 6000; ++step) {
    if (rng() % 4 == 0 && !model.empty()) {
      // An erase: the place given back is that of the entry that followed.
      const size_t victim = rng() % model.size();
      const NumberOrder::Pos at = order.Find(model[victim].key, model[victim].item);
      ASSERT_FALSE(order.IsEnd(at));
      const NumberOrder::Pos next = order.Erase(at);
      model.erase(model.begin() + static_cast<long>(victim));
      ASSERT_EQ(IndexOf(order, next), victim);
    } else {
      const std::string key = RandomKey(rng);
      const NumberOrder::Pos at = order.UpperBound(key);
      const auto expected = modelUpper(key);
      ASSERT_EQ(IndexOf(order, at), static_cast<size_t>(expected - model.begin()));
      ASSERT_TRUE(order.FitsAt(at, key));
      order.Insert(at, key, ItemNo(made));
      model.insert(expected, {key, ItemNo(made++)});
    }
    if (step % 500 == 0) ExpectSame(order, model);
  }
  ExpectSame(order, model);
  // Every entry is found under its key, equal keys told apart by item; an
  // item under another key is not.
  for (size_t i = 0; i < model.size(); i += 7) {
    const NumberOrder::Pos at = order.Find(model[i].key, model[i].item);
    ASSERT_EQ(IndexOf(order, at), i);
    NumberOrder::Pos before;
    ASSERT_EQ(order.Previous(at, &before), i > 0);
    if (i > 0) {
      EXPECT_EQ(order.ItemAt(before), model[i - 1].item);
    }
  }
  EXPECT_TRUE(order.IsEnd(order.Find(model[0].key + "x", model[0].item)));
  EXPECT_TRUE(order.IsEnd(order.Find(model[0].key, ItemNo(made + 1))));
  // A key fits only between neighbours it does not sort outside of.
  const NumberOrder::Pos first{0, 0};
  EXPECT_TRUE(order.FitsAt(first, model[0].key));
  EXPECT_FALSE(order.FitsAt(first, model.back().key + "z"));
  EXPECT_TRUE(order.FitsAt(order.End(), model.back().key));
  EXPECT_FALSE(order.FitsAt(order.End(), std::string()));
  // Emptied entry by entry, then used again.
  while (!model.empty()) {
    order.Erase(order.Find(model.back().key, model.back().item));
    model.pop_back();
  }
  EXPECT_TRUE(order.Empty());
  order.Insert(order.UpperBound("k"), "k", ItemNo(0));
  model.push_back({"k", ItemNo(0)});
  ExpectSame(order, model);
}

}  // namespace
