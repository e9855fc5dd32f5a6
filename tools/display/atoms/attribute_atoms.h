// The attribute atoms (protocol 16): the numbers the handlers name, and
// what the parts of the attribute atom handler offer each other.
#pragma once

#include <cstdint>

#include "atom_call.h"

namespace display {

enum : uint16_t {
  MAT_LANGUAGE_LIST = 117,
  MAT_TITLE_CHECK_OUT = 137,
  MAT_SET_VARIABLE = 138,
  MAT_FAVORITE = 139,
  MAT_PERSONAL_TITLE = 152,
  MAT_LAST = 178,
};

// A set bool (AtomBool) sets the flag,
// anything else clears it; 1 when the flag changed.
uint32_t SetFlagFromAtom(FormObject* object, const uint8_t* data, uint32_t length, uint32_t flag);

// attribute_links.cpp
void TitleCheckOut(AtomCall& c);   // 137
void ShareLink(AtomCall& c);       // 138
void Favorite(AtomCall& c);        // 139
void PersonalTitle(AtomCall& c);   // 152
// The languages of record 20-0-104 as new entries of the object.
void LanguageList(FormObject* object);
// The link of the first address box of kind 2 with an entry selected: its
// URL and title. 1 when found.
uint32_t FindSelectedHistoryLink(std::string* url, std::string* title);
uint32_t ShareLinkWithForm(uint32_t formGid, uint32_t rid);
uint32_t MailLinkToForm(uint32_t formGid, uint32_t rid);
uint32_t AddLinkToFavorites();

}  // namespace display
