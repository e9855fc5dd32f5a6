// The modem database and profile files: the lookup rules, the writers
// against golden files, the set-up string's speaker command, the caret
// conversion, the command file an outside set-up program leaves, and the
// walk of model names.
#include "modem_files.h"
#include "modem_world.h"

namespace conntest {
namespace {

using namespace qelport;

class ProfileTest : public ModemWorld {
 protected:
  std::string Read(const char* section, const char* key) {
    char value[64];
    ProfileRead("MODEMS/TEST.DAT", section, key, value, sizeof value);
    return value;
  }
};

TEST_F(ProfileTest, LookupFindsKeysWhereTheyBeginALineAndFallsBackToTheDefaultSection) {
  WriteAppFile("MODEMS/TEST.DAT",
               "; the test database\r\n"
               "[default]\r\n"
               "DialPrfx=ATDW\r\n"
               "Esc=+++\r\n"
               "\r\n;\r\n"
               "[Model A]\r\n"
               "XDialPrfx=wrong\r\n"
               "Setup   =   AT&F^M   \r\n"
               "Disc=ATH0\r\n"
               "\r\n;\r\n"
               "[Model B][old name]\r\n"
               "Setup=ATZ^M");
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"Model A", "Setup", "AT&F^M"},      // blanks around '=' and at the end
      {"model a", "SETUP", "AT&F^M"},      // names case-blind
      {"Model A", "DialPrfx", "ATDW"},     // a longer key ending in the name is not it: the default's
      {"Model A", "Disc", "ATH0"},
      {"Model B", "Setup", "ATZ^M"},       // bracketed text behind the header
      {"Model B", "Esc", "+++"},
      {"Model C", "Esc", "+++"},           // no section: the default's
      {"Model C", "Tone", ""},
      {"Model]\r\nSetup=ATZ", "Setup", ""},  // a name that would be two lines finds nothing
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.section, c.key), c.value) << c.section << "/" << c.key;
  char small[4];
  EXPECT_EQ(ProfileRead("MODEMS/TEST.DAT", "Model A", "Setup", small, sizeof small), 3u);
  EXPECT_STREQ(small, "AT&");
  char def[16];
  ProfileReadDefault("MODEMS/NONE.DAT", "x", "Disc", "ATH^M", def, sizeof def);
  EXPECT_STREQ(def, "ATH^M");
  WriteAppFile("MODEMS/BIG.DAT", "[A]\r\nSetup=x\r\n" + std::string(PROFILE_FILE_MAX, ';'));
  EXPECT_FALSE(ProfileSectionExists("MODEMS/BIG.DAT", "A"));  // too long: read as missing
}

TEST_F(ProfileTest, WritersGiveTheGoldenFiles) {
  const char* file = "MODEMS/OUT.DAT";
  EXPECT_TRUE(ProfileWriteKey(file, "Model A", "Setup", "ATZ^M"));
  EXPECT_EQ(ReadAppFile("MODEMS/OUT.DAT"), "[Model A]\r\n\r\nSetup=ATZ^M");
  EXPECT_TRUE(ProfileWriteKey(file, "Model A", "Disc", "ATH^M"));
  EXPECT_TRUE(ProfileWriteKey(file, "Model A", "setup", "AT&F^M\r\nX=1"));  // one line only
  EXPECT_TRUE(ProfileWriteKey(file, "Model B", "Esc", "+++"));
  EXPECT_EQ(ReadAppFile("MODEMS/OUT.DAT"),
            "[Model A]\r\n\r\nsetup=AT&F^M\r\nDisc=ATH^M\r\n\r\n;\r\n[Model B]\r\n\r\nEsc=+++");
  EXPECT_TRUE(ProfileWriteBody(file, "Model A", "Setup=ATQ0^M"));
  EXPECT_TRUE(ProfileWriteBody(file, "Model C", "Setup=ATV1^M"));
  EXPECT_EQ(ReadAppFile("MODEMS/OUT.DAT"),
            "[Model A]\r\n\r\nSetup=ATQ0^M\r\n\r\n;\r\n[Model B]\r\n\r\nEsc=+++\r\n\r\n;\r\n[Model C]\r\n\r\nSetup=ATV1^M");
  EXPECT_TRUE(ProfileDeleteSection(file, "Model B"));
  EXPECT_EQ(ReadAppFile("MODEMS/OUT.DAT"),
            "[Model A]\r\n\r\nSetup=ATQ0^M\r\n\r\n;\r\n[Model C]\r\n\r\nSetup=ATV1^M");
  // Names that would break the file are refused and change nothing.
  for (const char* bad : {"A]\r\n[B", "A[B", ""}) {
    EXPECT_FALSE(ProfileWriteKey(file, bad, "Setup", "x")) << bad;
    EXPECT_FALSE(ProfileWriteBody(file, bad, "x")) << bad;
  }
  EXPECT_FALSE(ProfileWriteKey(file, "Model A", "Set=up", "x"));
  EXPECT_EQ(ReadAppFile("MODEMS/OUT.DAT"),
            "[Model A]\r\n\r\nSetup=ATQ0^M\r\n\r\n;\r\n[Model C]\r\n\r\nSetup=ATV1^M");
  // A model's section copied from the database: the default's body with
  // the model's own keys over it.
  WriteAppFile("MODEMS/MODEMS.DAT",
               "[DEFAULT]\r\nSetup=ATZ^M\r\nDisc=ATH^M\r\n\r\n;\r\n[Fast]\r\nSetup=AT&F^M\r\nEsc=~+++~\r\n");
  std::filesystem::remove(app_.host() + "/MODEMS/MDMCSTM.DAT");
  EXPECT_TRUE(ProfileCopyModel("Fast"));
  EXPECT_EQ(ReadAppFile("MODEMS/MDMCSTM.DAT"), "[Fast]\r\n\r\nSetup=AT&F^M\r\nDisc=ATH^M\r\nEsc=~+++~");
  EXPECT_TRUE(ProfileCopyModel("Slow"));  // only the default
  EXPECT_FALSE(ProfileCopyModel("Bad]"));
  WriteAppFile("MODEMS/MODEMS.DAT", "[Fast]\r\nSetup=AT&F^M\r\n");
  EXPECT_FALSE(ProfileCopyModel("Slow"));  // no default and no model
}

TEST_F(ProfileTest, SetupStringSpeakerAndCaretConversion) {
  WriteAppFile("MODEMS/MDMCSTM.DAT",
               "[Default]\r\nSetup=ATZ^M\r\n\r\n;\r\n[Cr]\r\nSetup=AT&FE0^MATX4^M\r\n\r\n;\r\n"
               "[Plain]\r\nSetup=AT&F\r\n\r\n;\r\n[Short]\r\nSetup=ATZ\r\n");
  const struct {
    const char* device;
    uint16_t speaker;
    const char* setup;
  } cases[] = {
      {"Modem: Cr on COM2", 0, "AT&FE0M0^M"},   // from the first ^M on: the speaker command
      {"Modem: Cr on COM2", 1, "AT&FE0L1^M"},
      {"Modem: Cr on COM2", 3, "AT&FE0L3^M"},
      {"Modem: Cr on COM2", 2, "AT&FE0^MATX4^M"},  // the modem's default: as it is
      {"Plain", 0, "AT&F^M"},                   // no ^M: one is added, no speaker command
      {"Modem: Other on COM1", 0, "ATZM0^M"},   // the default section's
  };
  for (const auto& c : cases) EXPECT_EQ(SetupString(c.device, c.speaker), c.setup) << c.device << c.speaker;
  EXPECT_EQ(BareModelName("Modem: Standard (Hayes Compatible) on COM2"), "Standard (Hayes Compatible)");
  EXPECT_EQ(BareModelName("Generic"), "Generic");
  const struct {
    const char* in;
    std::string out;
  } carets[] = {{"AT&F^M", "AT&F\r"}, {"^m^j", "\r\n"}, {"a^^b", "a^b"}, {"^1x", "1x"}, {"ends^", "ends"},
                {"ATZM0^M", "ATZM0\r"}};
  for (const auto& c : carets) EXPECT_EQ(CaretConverted(c.in), c.out) << c.in;
}

TEST_F(ProfileTest, ACommandFileWithASetupMakesTheCustomProfile) {
  StartModem();
  WriteAppFile("MODEMS/MODEMS.DAT", "[DEFAULT]\r\nSetup=ATZ^M\r\nDisc=ATH^M\r\n");
  std::filesystem::remove(app_.host() + "/MODEMS/MDMCSTM.DAT");
  WriteAppFile("MODEMS/USER.MDM", "[Commands]\r\nSetup=None\r\n");
  EXPECT_EQ(Cmd(DEVCMD_MAKE_CUSTOM_PROFILE), 0u);
  EXPECT_TRUE(AppFileExists("MODEMS/USER.MDM"));
  EXPECT_FALSE(AppFileExists("MODEMS/MDMCSTM.DAT"));
  WriteAppFile("MODEMS/USER.MDM", "[Commands]\r\nSetup=AT&F&C1^M\r\n");
  EXPECT_EQ(Cmd(DEVCMD_MAKE_CUSTOM_PROFILE), 1u);
  EXPECT_FALSE(AppFileExists("MODEMS/USER.MDM"));
  EXPECT_EQ(ReadAppFile("MODEMS/MDMCSTM.DAT"), "[Custom Modem Profile]\r\n\r\nSetup=AT&F&C1^M\r\nDisc=ATH^M");
  // The member's own section (record 20-0-72): values read with the
  // default fallback are written into it; kind 10 deletes it.
  constexpr uint32_t kCustom = (20u << 24) | 72u;
  DB_Put(kCustom, "Custom Modem Profile", 21);
  WriteAppFile("MODEMS/MDMCSTM.DAT", "[Default]\r\nEsc=~+++~\r\n\r\n;\r\n[Custom Modem Profile]\r\nSetup=ATZ^M\r\n");
  EXPECT_EQ(Cmd(DEVCMD_SHOW, 11, 0), 1u);
  char esc[16] = {};
  ProfileRead(MODEMS_CUSTOM, "Custom Modem Profile", "Esc", esc, sizeof esc);
  EXPECT_STREQ(esc, "~+++~");
  EXPECT_NE(ReadAppFile("MODEMS/MDMCSTM.DAT").find("Esc=~+++~"), ReadAppFile("MODEMS/MDMCSTM.DAT").rfind("Esc=~+++~"));
  EXPECT_EQ(Cmd(DEVCMD_SHOW, 10, 0), 1u);
  EXPECT_FALSE(ProfileSectionExists(MODEMS_CUSTOM, "Custom Modem Profile"));
  EXPECT_TRUE(ProfileSectionExists(MODEMS_CUSTOM, "Default"));
}

TEST_F(ProfileTest, ModelNamesAreWalkedAndProfilesMade) {
  StartModem();
  WriteAppFile("MODEMS/MODEMS.DAT",
               ";[Not A Model]\r\n[DEFAULT]\r\nSetup=ATZ^M\r\n\r\n;\r\n[Alpha]\r\nSetup=AT&F^M\r\n\r\n;\r\n[Beta]\r\n");
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) {
    auto* name = reinterpret_cast<char*>(Cmd(DEVCMD_NEXT_MODEL));
    if (name == nullptr) break;
    names.push_back(name);
    Mem_Free2(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"DEFAULT", "Alpha", "Beta"}));
  auto* again = reinterpret_cast<char*>(Cmd(DEVCMD_NEXT_MODEL));  // a new walk
  EXPECT_STREQ(again, "DEFAULT");
  Mem_Free2(again);
  while (auto* rest = reinterpret_cast<char*>(Cmd(DEVCMD_NEXT_MODEL))) Mem_Free2(rest);
  std::filesystem::remove(app_.host() + "/MODEMS/MDMCSTM.DAT");
  EXPECT_EQ(Cmd(DEVCMD_SET_MODEL_PROFILE, reinterpret_cast<QelWord>("Modem: Alpha on COM1")), 1u);
  EXPECT_TRUE(ProfileSectionExists(MODEMS_CUSTOM, "Alpha"));
  ProfileWriteKey(MODEMS_CUSTOM, "Alpha", "Setup", "ATQ0^M");
  Cmd(DEVCMD_SET_MODEL_PROFILE, reinterpret_cast<QelWord>("Alpha"), 0);  // there already: kept
  EXPECT_EQ(SetupString("Alpha", 2), "ATQ0^M");
  Cmd(DEVCMD_SET_MODEL_PROFILE, reinterpret_cast<QelWord>("Alpha"), 1);  // forced
  EXPECT_EQ(SetupString("Alpha", 2), "AT&F^M");
  EXPECT_EQ(Cmd(DEVCMD_SET_MODEL_PROFILE, 0), 0u);
  // A model whose section the custom profile lacks gets its set-up string
  // on first use.
  std::filesystem::remove(app_.host() + "/MODEMS/MDMCSTM.DAT");
  EXPECT_EQ(SetupString("Modem: Alpha on COM2", 0), "AT&FM0^M");
}

}  // namespace
}  // namespace conntest
