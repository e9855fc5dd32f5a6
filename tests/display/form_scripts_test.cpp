// Form scripts as the host sends them: each script of tests/data/display is
// encoded by the independent encoder, delivered through the communications
// library to the engine, the tool and the store, and the store's tree is
// compared with the tree written beside the script.
#include <fstream>
#include <sstream>

#include "forms_env.h"
#include "qel/atoms.h"
#include "qelform.h"

namespace forms {
namespace {

class FormScript : public FormsTest, public ::testing::WithParamInterface<const char*> {};

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_P(FormScript, BuildsTheTreeWrittenBesideIt) {
  const std::string base = std::string(QEL_TEST_DATA_DIR) + "/display/" + GetParam();
  const auto packets = EncodeScriptFile(base + ".atoms");
  ASSERT_FALSE(packets.empty());
  Deliver(packets);
  EXPECT_EQ(Dump(), ReadText(base + ".tree"));
  // Every stream of the script closed normally.
  for (const auto& [sid, code] : F().closed) EXPECT_EQ(code, uint32_t(STREAM_CLOSE_NORMAL)) << sid;
  EXPECT_FALSE(F().closed.empty());
  EXPECT_EQ(QelformCheckIndexes(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Scripts, FormScript, ::testing::Values("form_building", "two_streams", "list_entries"));

}  // namespace
}  // namespace forms
