// The stand-in main toolbar form (40-64370) as the build compiles it:
// delivered as a host packet, it builds the main toolbar in the frame
// toolbar form, with its buttons and the favourites group; the program
// opens it at start-up, the welcome form does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms_env.h"
#include "peer_util.h"
#include "qelform.h"
#include "toolbar_internal.h"

namespace {

using namespace forms;

// The stored form's atoms as one packet of a new stream.
std::vector<uint8_t> StoredFormPacket(const char* name) {
  std::vector<uint8_t> packet = {'A', 'T', 0x01, 0x20};
  const std::vector<uint8_t> atoms = peer::ReadFile(std::string(QEL_APP_DIR) + "/FORMS/" + name);
  packet.insert(packet.end(), atoms.begin(), atoms.end());
  packet.push_back(0);
  return packet;
}

class MainToolbarForm : public FormsTest {};

TEST_F(MainToolbarForm, BuildsTheMainToolbarWithItsButtonsAndTheFavouritesGroup) {
  const std::vector<uint8_t> packet = StoredFormPacket("0028FB72");
  ASSERT_GT(packet.size(), 10u);
  Deliver({packet});
  FormObject* main = display::GetMainToolbar();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(QelformGetTopLevel(main), QelformFindByGid(FORM_GID_FRAME_TOOLBAR, nullptr));
  std::vector<uint32_t> rids;
  for (FormObject* c = main->firstChild; c != nullptr; c = c->nextSibling) rids.push_back(c->rid);
  EXPECT_EQ(rids, (std::vector<uint32_t>{1, 2, 3, 4, 20}));
  FormObject* group = display::FlexibleGroupOf(main);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->rid, 20u);
  ASSERT_NE(group->lastChild, nullptr);
  EXPECT_EQ(group->lastChild->rid, 21u);  // the spacer
  EXPECT_STREQ(QelformGetAttrString(main->firstChild, FORM_ATTR_TITLE), "Read");
}

TEST_F(MainToolbarForm, TheWelcomeFormDoesNotBuildItAgain) {
  // The program opens the main toolbar at start-up; run a second time over
  // the built toolbar, its preset RIDs would put a second button inside
  // each button (which then took the host text's fixed font).
  std::vector<uint32_t> opened;
  F().openForm = [&](uint32_t gid) { opened.push_back(gid); };
  Deliver({StoredFormPacket("002802D9")});
  EXPECT_EQ(opened, std::vector<uint32_t>{});
}

}  // namespace
