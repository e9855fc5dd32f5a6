// The store's calls for toolbars: the toolbar an object lies in (walking
// only live objects), what kind of toolbar item an object is, a form id in
// use twice, and the control a mnemonic names.
#include <gtest/gtest.h>

#include <vector>

#include "qelform.h"
#include "qelform_render.h"
#include "qelform_toolbar.h"
#include "qelformmake.h"

namespace {

// The tests build small object trees through the store's own calls and compare its answers with
// pointers kept while building. The objects belong to the store, not to the fixture, so TearDown
// frees them for the next test and no object pointer may be used after the test body.
class StoreToolbars : public ::testing::Test {
 protected:
  void TearDown() override { QelformFreeAll(); }
  // A null parent leaves the object on its own, and a gid of 0 leaves the id unset, so 0 cannot be
  // asked for as an id.
  static FormObject* Make(uint8_t kind, FormObject* parent = nullptr, uint32_t gid = 0) {
    FormObject* o = QelformmakeCreate(kind, 0);
    if (parent != nullptr) QelformAppendChild(parent, o);
    if (gid != 0) QelformSetGid(o, gid);
    return o;
  }
};

TEST_F(StoreToolbars, TheOwnerIsTheNearestLiveToolbarAtOrAbove) {
  FormObject* form = Make(FORM_KIND_FORM, nullptr, 0x00201000);
  FormObject* toolbar = Make(FORM_KIND_TOOLBAR, form);
  FormObject* group = Make(FORM_KIND_GROUP, toolbar);
  FormObject* nested = Make(FORM_KIND_ITEM, group);
  FormObject* outside = Make(FORM_KIND_ITEM, form);
  FormObject* gone = Make(FORM_KIND_ITEM, toolbar);
  // The pointer is kept on purpose: the store must answer null for it even though its parent was
  // the toolbar.
  QelformDestroy(gone);
  struct Case {
    const char* what;
    FormObject* object;
    FormObject* owner;
  };
  const Case cases[] = {
      {"the toolbar itself", toolbar, toolbar},
      {"an item in a group of it", nested, toolbar},
      {"an item beside it", outside, nullptr},
      {"the form", form, nullptr},
      {"a destroyed item", gone, nullptr},
      {"no object", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(QelformGetToolbarOwner(c.object), c.owner);
  }
  // The toolbar of an object: itself, or the first one below it.
  EXPECT_EQ(QelformGetToolbar(form), toolbar);
  // The search goes down from the object, not sideways: this item has no children, and the toolbar
  // next to it does not count.
  EXPECT_EQ(QelformGetToolbar(outside), nullptr);
}

TEST_F(StoreToolbars, ItemKindsAndFormIdsInUseTwice) {
  // Form windows are counted under the root.
  FormObject* root = Make(16);
  QelformActivateRoot(root);
  FormObject* form = Make(FORM_KIND_FORM, root, 0x00201001);
  FormObject* toolbar = Make(FORM_KIND_TOOLBAR, form);
  FormObject* button = Make(FORM_KIND_ITEM, toolbar);
  FormObject* group = Make(FORM_KIND_GROUP, toolbar);
  FormObject* list = Make(FORM_KIND_TYPE_AHEAD_LIST, toolbar);
  FormObject* entry = Make(FORM_KIND_ITEM, list);
  FormObject* menuEntry = Make(FORM_KIND_ITEM, button);
  // This entry and the button above it are both FORM_KIND_ITEM. The flag and the place in the tree
  // make the difference: under a list the answer is an entry, under a button with flag 9 a menu
  // item.
  QelformSetFlag(menuEntry, 9);
  FormObject* gone = Make(FORM_KIND_ITEM, toolbar);
  QelformDestroy(gone);
  EXPECT_EQ(QelformGetItemKind(button), FORM_ITEM_CONTROL);
  EXPECT_EQ(QelformGetItemKind(group), FORM_ITEM_GROUP);
  EXPECT_EQ(QelformGetItemKind(entry), FORM_ITEM_ENTRY);
  EXPECT_EQ(QelformGetItemKind(menuEntry), FORM_ITEM_MENU);
  EXPECT_EQ(QelformGetItemKind(gone), FORM_ITEM_NONE);
  // One form with the id is not yet a clash; the answer turns to 1 when a second form under the
  // same root takes it.
  EXPECT_EQ(QelformIsIdInUse(0x00201001), 0u);
  Make(FORM_KIND_FORM, root, 0x00201001);
  EXPECT_EQ(QelformIsIdInUse(0x00201001), 1u);
  EXPECT_EQ(QelformIsIdInUse(0), 0u);
  // The active root outlives a test, so it is cleared before TearDown frees the object it points
  // to.
  QelformActivateRoot(nullptr);
}

TEST_F(StoreToolbars, AMnemonicNamesTheFirstShownEnabledControlWithAWindow) {
  FormObject* form = Make(FORM_KIND_FORM, nullptr, 0x00201002);
  HWND window = CreateWindowEx(0, "STATIC", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // The controls that have a window share a single one, since the test needs just a handle that is
  // not null. A flag of 0 means that no flag is set.
  auto control = [&](char mnemonic, bool withWindow, uint32_t flag) {
    FormObject* o = Make(FORM_KIND_ITEM, form);
    o->mnemonic = uint8_t(mnemonic);
    o->hwnd = withWindow ? window : nullptr;
    if (flag != 0) QelformSetFlag(o, flag);
    return o;
  };
  control('A', false, 0);             // no window
  control('A', true, FORM_FLAG_HIDDEN);
  control('A', true, FORM_FLAG_DISABLED);
  // The three controls before this one each fail a single condition, so a search that skipped one
  // of the checks would return an earlier object. The letter is stored in lower case and must
  // match in both cases.
  FormObject* found = control('a', true, 0);
  EXPECT_EQ(QelformFindByMnemonic(form, 'A'), found);
  EXPECT_EQ(QelformFindByMnemonic(form, 'a'), found);
  EXPECT_EQ(QelformFindByMnemonic(form, 'B'), nullptr);
  EXPECT_EQ(QelformFindByMnemonic(form, 0), nullptr);
  // The handles are cleared before the window goes, so TearDown does not free objects that still
  // name a destroyed window.
  for (FormObject* o = QelformNextObject(form, nullptr); o != nullptr; o = QelformNextObject(form, o)) o->hwnd = nullptr;
  DestroyWindow(window);
}

TEST_F(StoreToolbars, AWalkReadInOneCallMatchesTheWalkObjectByObject) {
  FormObject* form = Make(FORM_KIND_FORM, nullptr, 0x00201003);
  FormObject* toolbar = Make(FORM_KIND_TOOLBAR, form);
  FormObject* button = Make(FORM_KIND_ITEM, toolbar);
  FormObject* group = Make(FORM_KIND_GROUP, toolbar);
  FormObject* nested = Make(FORM_KIND_ITEM, group);
  FormObject* deeper = Make(FORM_KIND_GROUP, group);
  Make(FORM_KIND_ITEM, deeper);
  FormObject* last = Make(FORM_KIND_ITEM, toolbar);
  Make(FORM_KIND_ITEM, form);  // beside the toolbar: not in its walk
  QelformDestroy(Make(FORM_KIND_ITEM, toolbar));
  const uint8_t block[4] = {1, 2, 3, 4};
  QelformSetAttrData(nested, 172, block, sizeof block);
  // A second attribute of another size: reading the wrong one would give 2 bytes instead of 4.
  QelformSetAttrData(nested, 9, block, 2);
  QelformSetFlag(last, FORM_FLAG_HIDDEN);

  std::vector<FormObject*> walk;
  for (FormObject* o = QelformNextObject(toolbar, nullptr); o != nullptr; o = QelformNextObject(toolbar, o))
    walk.push_back(o);
  std::vector<FormWalkEntry> read(16);
  // The loop below indexes the table by the walk, so a differing count has to stop the test here.
  ASSERT_EQ(QelformReadWalk(toolbar, 172, read.data(), 16), walk.size());
  for (size_t i = 0; i < walk.size(); ++i) {
    SCOPED_TRACE(i);
    FormObject* o = walk[i];
    EXPECT_EQ(read[i].object, o);
    EXPECT_EQ(read[i].control, QelformIsControl(o));
    uint32_t size = 0;
    EXPECT_EQ(read[i].attr, QelformGetAttr(o, 172, &size));
    EXPECT_EQ(read[i].attrSize, size);
    // The flags are read in place: what is set later shows through.
    EXPECT_EQ((read[i].flags[0] >> FORM_FLAG_HIDDEN) & 1u, QelformTestFlag(o, FORM_FLAG_HIDDEN));
  }
  // Children come straight after their parent: button is entry 0, group 1 and nested 2, the one
  // that carries the four-byte block.
  EXPECT_EQ(read[2].attrSize, 4u);
  QelformSetFlag(button, FORM_FLAG_HIDDEN);
  EXPECT_NE(read[0].flags[0] & (1u << FORM_FLAG_HIDDEN), 0u);

  // A short table gets the first entries and the whole count; a start that
  // is not live gets nothing.
  std::vector<FormWalkEntry> two(3, FormWalkEntry{});
  // Room for two is announced, though the table has a third, zeroed entry; that one must stay
  // null, which shows that nothing is written past the limit.
  EXPECT_EQ(QelformReadWalk(toolbar, 172, two.data(), 2), walk.size());
  EXPECT_EQ(two[1].object, group);
  EXPECT_EQ(two[2].object, nullptr);
  EXPECT_EQ(QelformReadWalk(toolbar, 172, nullptr, 0), walk.size());
  FormObject* gone = Make(FORM_KIND_TOOLBAR, form);
  QelformDestroy(gone);
  EXPECT_EQ(QelformReadWalk(gone, 172, read.data(), 16), 0u);
  EXPECT_EQ(QelformReadWalk(nullptr, 172, read.data(), 16), 0u);
}

}  // namespace
