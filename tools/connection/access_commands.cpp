// The commands of the access-number forms (DICE atom 36) and the item
// callback of number items.
#include "access_internal.h"
#include "qel/bus.h"

namespace qellink {

void AccessCommand(uint32_t n) {
  switch (n) {
    case 5:
      ConnectAndRequestAccess();
      CloseForm(GID_FORM_ACCESS_DIAL_PROMPT);
      return;
    case 6:
      g.searchRequest = 0;
      EmptyWaitList();
      CloseForm(GID_FORM_ACCESS_DIAL_PROMPT);
      return;
    case 14:
      if (g.searchCall != 0) {
        g.searchRequest = 0;
        g.searchCall = 0;
        g.updatePending = false;
      }
      return;
    default:
      return;
  }
}

QelWord AccessNumberCallback(QelWord, QelWord, QelWord, QelWord, QelWord) { return 0; }

}  // namespace qellink
