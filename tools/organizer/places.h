// Favourite places (items of kind 2 whose data is a place text) with their
// Go and Edit forms, the callbacks of the organizer's own kinds, and the
// launching of place texts.
#pragma once

#include <cstdint>

#include "qel/core_types.h"

namespace org {

struct Item;
struct View;

// ---- Launching (launch.cpp) ---------------------------------------------------------

// Launches the text: a "mailto:" address goes to the mail tool; a text with
// a scheme, or a keyword, becomes a host request when the scheme table
// names a token. 1 when handled, 0 when not.
uint32_t Launch(const char* text);
// Launches the pending text (or broadcasts NOTIFY_OPEN_REQUEST with it and
// its title when Launch does not handle it), then forgets it.
void LaunchPending();
// Launches the text, or broadcasts NOTIFY_OPEN_REQUEST with it.
void LaunchOrAsk(const char* text);

// ---- Places (places.cpp) ----------------------------------------------------------------

// Go: the place's text becomes the pending text and the launch form opens.
void GoPlace(Item* place);
// Edit: the place's edit form is brought to the front, or opened and filled.
void EditPlace(Item* place);
// The place text and place form the host's forms keep (atoms 33 and 37).
void KeepPlaceText(const char* text);
void KeepPlaceForm(QelWord form);
// Adds a place named by the text in the view's selected folder (atom 32).
uint32_t AddPlace(View* view, const char* text);
// Renames the place of the edit form holding object (atom 34).
uint32_t UpdatePlace(QelWord object, const char* text);
// The form object went away: its edit-form entry goes too.
void PlaceFormDestroyed(QelWord object);
// A new favourite place (name, else the text; data the text) moved to
// target with the member's checks; deleted again when the move fails. 1
// when moved.
uint32_t NewPlaceAt(Item* target, const char* name, const char* text, bool locked);
// Forgets what is kept (tool end), or what is kept of the items of a tree
// whose file closes.
void ForgetPlaces();
void PlacesTreeClosing(Item* root);

// The kind callbacks: folders (kind 1) and favourite places (kind 2).
QelWord FolderHandler(QelWord kind, QelWord item, QelWord event, QelWord a, QelWord b);

}  // namespace org

extern "C" __attribute__((visibility("default"))) QelWord BookmarkHandler(QelWord kind, QelWord item, QelWord event,
                                                                         QelWord a, QelWord b);
