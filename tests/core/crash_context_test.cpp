// The crash context: the last log lines, actions, tokens and screen name.
#include <gtest/gtest.h>

#include <string>

#include "../data/core/loader/temp_app.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/gid_names.h"
#include "qel/msgbox.h"

namespace {

class CrashContext : public ::testing::Test {
 protected:
  TempApp app_;
};

TEST_F(CrashContext, CrashContextTakesTheLastLogLines) {
  MSGput("one");
  MSGput("two");
  EXPECT_EQ(InitCrashErrorMsgs(), 1u);
  char buffer[256];
  RetrieveCrashMsg(buffer, 1);
  EXPECT_EQ(std::string(buffer).substr(18), "one");
  RetrieveCrashMsg(buffer, 2);
  EXPECT_EQ(std::string(buffer).substr(18), "two");
  RetrieveCrashMsg(buffer, 3);
  EXPECT_STREQ(buffer, "");
  MSGput("three");
  MSGput("four");
  RetrieveCrashMsg(buffer, 3);
  EXPECT_EQ(std::string(buffer).substr(18), "four");
  RetrieveCrashMsg(buffer, 2);
  EXPECT_EQ(std::string(buffer).substr(18), "three");
  RetrieveCrashMsg(buffer, 1);  // the empty third line moved up
  EXPECT_STREQ(buffer, "");
}

TEST_F(CrashContext, CrashContextActionsTokensAndName) {
  for (uint32_t i = 1; i <= 4; ++i) AddActionToHistory(i, 0x100 + i, 10 * i, ("act " + std::to_string(i)).c_str());
  char buffer[320];
  EXPECT_GT(GetActionHistory(0, buffer), 0u);
  EXPECT_STREQ(buffer, "G=260, R=40, A=4, T=act 4");
  GetActionHistory(2, buffer);
  EXPECT_STREQ(buffer, "G=258, R=20, A=2, T=act 2");
  EXPECT_STREQ(AddActionToHistory(9, 0x201217, 0, "ignored"), "REPLY MAIL:...");
  EXPECT_STREQ(AddActionToHistory(9, 5, 0, nullptr), "");
  EXPECT_EQ(SetLastTokenUp(0x4142), 0x4142);
  EXPECT_EQ(GetLastTokenUp(), 0x4142);
  char name[32];
  EXPECT_STREQ(GetLastname(name), "");
  ASSERT_EQ(DB_Put(GID_LAST_SCREEN_NAME, "Member", 6), 1u);
  EXPECT_STREQ(GetLastname(name), "Member");
  SetLastname("A name much longer than thirty-one characters");
  EXPECT_EQ(std::string(GetLastname(name)).size(), 31u);
  // With no name held, a name written to the database after reads that
  // found none is read, and a name deleted is not read again.
  SetLastname("");
  ASSERT_EQ(DB_Delete(GID_LAST_SCREEN_NAME), 1u);
  EXPECT_STREQ(GetLastname(name), "");
  EXPECT_STREQ(GetLastname(name), "");
  ASSERT_EQ(DB_Put(GID_LAST_SCREEN_NAME, "Second", 6), 1u);
  EXPECT_STREQ(GetLastname(name), "Second");
  SetLastname("");
  ASSERT_EQ(DB_Delete(GID_LAST_SCREEN_NAME), 1u);
  EXPECT_STREQ(GetLastname(name), "");
  OSVERSIONINFO info{};
  EXPECT_TRUE(QelGetVersionEx(&info));
  EXPECT_EQ(info.dwOSVersionInfoSize, sizeof(OSVERSIONINFO));
}

}  // namespace
