// The main store made for a new installation carries the main store's id
// in its header, and opens and reads as before.
#include <gtest/gtest.h>

#include "db_test_env.h"

namespace {

class DbMainStoreId : public dbtest::DbTest {};

TEST_F(DbMainStoreId, NewMainStoreCarriesItsId) {
  ASSERT_EQ(DB_Put(0x14000044, "4.0", 3), 1u);
  Reopen();
  std::vector<uint8_t> file = MainFile();
  ASSERT_GE(file.size(), 25u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), 9), std::string("QELDB-25\0", 9));
  EXPECT_EQ(dbtest::Le32(file, 9), 0x01000401u);
  EXPECT_EQ(DB_Exists(0x14000044), 3u);
  EXPECT_EQ(List_Open(0x01000401), 0);  // the main store is no list store
}

}  // namespace
