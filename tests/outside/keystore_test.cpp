// The key store's keyed values in the client as it runs: every built tool
// loaded by the real loader (Qelprime first, Qelkeeper after it), one
// owner answering SVC_KEYSTORE 20, 22 and 23. Entries are stored as
// (record, length, data) with the key and its value each ending in a zero;
// keys compare without case, as the screen names and schemes of the
// callers do; the values outlive a restart of the tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../data/core/loader/temp_app.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/mem.h"
#include "qel/services.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSelected = 0x14000040;  // 20-0-64: screen names selected for automatic mail
constexpr uint32_t kSchemes = 0x1400005E;   // 20-0-94: the scheme table
constexpr uint8_t kMailProtocol = 17;

QelWord g_passed = 0;
QelWord Tail(uint32_t, uint32_t*, uint32_t, const QelWord*) { return ++g_passed; }

QelWord Keys(uint16_t msg, uint32_t* result, std::initializer_list<QelWord> args) {
  *result = 0;
  return ToolSendList(TOOL_CLASS_MSG, SVC_KEYSTORE, msg, result, static_cast<uint32_t>(args.size()), args.begin());
}

// The value under a key, or "<none>"; the answer is the caller's copy.
std::string Get(uint32_t record, const char* key) {
  uint32_t result = 0;
  auto* value = reinterpret_cast<char*>(Keys(MSG_KEY_GET, &result, {record, reinterpret_cast<QelWord>(key)}));
  EXPECT_EQ(result, 1u);
  std::string s = value != nullptr ? value : "<none>";
  Mem_Free2(value);
  return s;
}

QelWord Put(uint32_t record, const std::string& entries) {
  uint32_t result = 0;
  return Keys(MSG_KEY_PUT, &result, {record, entries.size(), reinterpret_cast<QelWord>(entries.data())});
}

std::string Atom(uint8_t protocol, uint8_t atom, const std::string& data = "") {
  return std::string{static_cast<char>(protocol), static_cast<char>(atom), static_cast<char>(data.size())} + data;
}

// Runs mail-protocol atoms as a stream of the host.
void MailAtoms(const std::string& atoms) {
  static uint32_t sid = 700;
  const std::string all = Atom(ATOM_PROTO_UNI, UNI_START_STREAM, std::string(1, kMailProtocol)) + atoms +
                          Atom(ATOM_PROTO_UNI, UNI_END_STREAM);
  uint32_t status = 0;
  AtomizerStream(reinterpret_cast<const uint8_t*>(all.data()), 0, 0, 0, static_cast<uint32_t>(all.size()), 0, 0, 0,
                 &status, ++sid);
}

class KeyStore : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry : fs::directory_iterator(std::string(QEL_APP_DIR) + "/TOOL")) {
      fs::copy_file(entry.path(), app_.host() + "/TOOL/" + entry.path().filename().string());
    }
    fs::copy_file(std::string(QEL_APP_DIR) + "/default.org", app_.host() + "/default.org");
    Load();
  }
  void TearDown() override { Unload(); }
  void Load() {
    ASSERT_EQ(LoadAllTools(), 1u);
    ToolRegister(TOOL_CLASS_MSG, SVC_KEYSTORE, Tail, "tail", 0);
  }
  void Unload() {
    ToolUnRegister(TOOL_CLASS_MSG, SVC_KEYSTORE, Tail);
    UnloadAllTools();
  }
  TempApp app_;
};

TEST_F(KeyStore, OneOwnerKeepsEntriesWithoutCaseAcrossARestart) {
  g_passed = 0;
  // The mail tool selects screen names as the host asks (atoms 39 and 38).
  MailAtoms(Atom(kMailProtocol, 39) + Atom(kMailProtocol, 38, "Jane Smith1") + Atom(kMailProtocol, 38, "Bob"));
  EXPECT_EQ(Get(kSelected, "JANE SMITH1"), "1");
  EXPECT_EQ(Get(kSelected, "bob"), "1");
  // Entries in one piece; a later one of a key in another case replaces it,
  // and a cut entry at the end is left out.
  EXPECT_EQ(Put(kSchemes, std::string("http\0Web\0*\0Star\0", 16)), 1u);
  EXPECT_EQ(Put(kSchemes, std::string("HTTP\0Page\0cut", 13)), 1u);
  EXPECT_EQ(Get(kSchemes, "Http"), "Page");
  EXPECT_EQ(Get(kSchemes, "*"), "Star");
  EXPECT_EQ(Get(kSchemes, "cut"), "<none>");
  // The record holds the entries as they came.
  uint32_t length = 0;
  char* stored = static_cast<char*>(DB_GetSized(kSelected, nullptr, 0, &length));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::string(stored, length), std::string("Jane Smith1\0" "1\0Bob\0" "1\0", 20));
  Mem_Free2(stored);

  Unload();
  Load();
  EXPECT_EQ(Get(kSelected, "jane smith1"), "1");
  EXPECT_EQ(Get(kSchemes, "*"), "Star");
  uint32_t result = 0;
  Keys(MSG_KEY_CLEAR, &result, {kSelected});
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(Get(kSelected, "Bob"), "<none>");
  EXPECT_EQ(g_passed, 0u);  // no message went past the owner
}

}  // namespace
