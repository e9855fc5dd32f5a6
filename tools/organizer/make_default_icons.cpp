// Stores the organizer's default icons in an application folder's record
// database, and names the favourite places' icon when nothing names one
// yet: qel-org-icons <application folder>.
#include <cstdio>
#include <string>

#include "default_icons.h"
#include "qel/database.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qel-org-icons <application folder>\n");
    return 2;
  }
  std::string app = argv[1];
  if (app.rfind('/', 0) == 0) app = "C:" + app;  // the platform's form of a host path
  if (!DatabaseInit(app.c_str())) {
    std::fprintf(stderr, "qel-org-icons: no record database in %s\n", argv[1]);
    return 1;
  }
  int failed = 0;
  const auto& icons = org::DefaultIcons();
  for (size_t i = 0; i < icons.size(); ++i) {
    std::vector<uint8_t> record = org::DefaultIconRecord(i);
    if (!DB_PutArt(icons[i].gid, record.data(), static_cast<uint32_t>(record.size()))) {
      std::fprintf(stderr, "qel-org-icons: cannot store the %s icon\n", icons[i].name);
      ++failed;
    }
  }
  if (DB_GetValue(org::kGidFavoriteIconValue) == 0) {
    const uint32_t gid = icons.back().gid;
    const uint8_t value[4] = {uint8_t(gid >> 24), uint8_t(gid >> 16), uint8_t(gid >> 8), uint8_t(gid)};
    if (!DB_Put(org::kGidFavoriteIconValue, value, sizeof value)) ++failed;
  }
  DatabaseTerminate();
  return failed == 0 ? 0 : 1;
}
