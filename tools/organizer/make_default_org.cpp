// Builds "default.org", the organizer file from which every new Stashery
// takes its "Favorite Places" folder: make_default_org <places list> <file>.
// The list holds one place a line: its description, a tab, the place text;
// blank lines and lines starting with "#" are skipped.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "files.h"
#include "items.h"
#include "org_strings.h"
#include "vm_store.h"

namespace {

// A host path as the platform's file calls take it.
std::string WinPath(const std::string& host) { return host.rfind('/', 0) == 0 ? "C:" + host : host; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_default_org <places list> <file>\n");
    return 2;
  }
  std::ifstream list(argv[1]);
  if (!list) {
    std::fprintf(stderr, "make_default_org: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string path = WinPath(argv[2]);
  VMInit();
  VmStore* store = nullptr;
  if (!VMCreateFile(path.c_str()) || (store = VMOpenFile(path.c_str())) == nullptr) {
    std::fprintf(stderr, "make_default_org: cannot write %s\n", argv[2]);
    return 1;
  }
  org::Item* root = org::NewItem("Orvell", ORG_KIND_FOLDER, 0x10001);
  root->store = store;
  root->number = VMAlloc(store);
  VMSetMasterItem(store, root->number);
  org::Item* places = org::NewItem(org::OrgString(org::kStrFavoritePlaces), ORG_KIND_FOLDER, 0x10001);
  org::AppendChild(root, places);
  std::string line;
  while (std::getline(list, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      std::fprintf(stderr, "make_default_org: no tab in \"%s\"\n", line.c_str());
      return 1;
    }
    std::string name = line.substr(0, tab), text = line.substr(tab + 1);
    org::Item* place = org::NewItem(name.c_str(), ORG_KIND_FAVORITE, 0x20);
    org::AppendChild(places, place);
    org::WriteData(place, text.c_str(), static_cast<uint32_t>(text.size() + 1));
  }
  org::SaveTree(root, false);
  org::ForgetStore(store, root);
  org::FreeTree(root);
  VMCloseFile(store);
  return 0;
}
