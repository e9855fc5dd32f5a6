// The store's calls for toolbars: the toolbar an object lies in (walking
// only live objects), what kind of toolbar item an object is, a form id in
// use twice, and the control a mnemonic names.
#include <gtest/gtest.h>

#include "qelform.h"
#include "qelform_toolbar.h"
#include "qelformmake.h"

namespace {

class StoreToolbars : public ::testing::Test {
 protected:
  void TearDown() override { QelformFreeAll(); }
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
  QelformSetFlag(menuEntry, 9);
  FormObject* gone = Make(FORM_KIND_ITEM, toolbar);
  QelformDestroy(gone);
  EXPECT_EQ(QelformGetItemKind(button), FORM_ITEM_CONTROL);
  EXPECT_EQ(QelformGetItemKind(group), FORM_ITEM_GROUP);
  EXPECT_EQ(QelformGetItemKind(entry), FORM_ITEM_ENTRY);
  EXPECT_EQ(QelformGetItemKind(menuEntry), FORM_ITEM_MENU);
  EXPECT_EQ(QelformGetItemKind(gone), FORM_ITEM_NONE);
  EXPECT_EQ(QelformIsIdInUse(0x00201001), 0u);
  Make(FORM_KIND_FORM, root, 0x00201001);
  EXPECT_EQ(QelformIsIdInUse(0x00201001), 1u);
  EXPECT_EQ(QelformIsIdInUse(0), 0u);
  QelformActivateRoot(nullptr);
}

TEST_F(StoreToolbars, AMnemonicNamesTheFirstShownEnabledControlWithAWindow) {
  FormObject* form = Make(FORM_KIND_FORM, nullptr, 0x00201002);
  HWND window = CreateWindowEx(0, "STATIC", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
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
  FormObject* found = control('a', true, 0);
  EXPECT_EQ(QelformFindByMnemonic(form, 'A'), found);
  EXPECT_EQ(QelformFindByMnemonic(form, 'a'), found);
  EXPECT_EQ(QelformFindByMnemonic(form, 'B'), nullptr);
  EXPECT_EQ(QelformFindByMnemonic(form, 0), nullptr);
  for (FormObject* o = QelformNextObject(form, nullptr); o != nullptr; o = QelformNextObject(form, o)) o->hwnd = nullptr;
  DestroyWindow(window);
}

}  // namespace
