// The status window's lines and texts appended to display objects.
#include <string>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/file_util.h"

namespace mail {

// Writes text into display objects: StatusLine adds a line with the time to the status window,
// opening it first if needed, and AppendToObject feeds longer text to an object in small pieces.
// Carriage returns in a status line become 0x7F, the same byte that ends it.
void StatusLine(const char* text) {
  if (FormByGid(GID_FORM_STATUS_WINDOW) != 0) {
    DisplayAt(kDmBringToFront, GID_FORM_STATUS_WINDOW, 0);
  } else {
    SetCurrentText(MailString(kStrStatus));
    OpenForm(GID_FORM_STATUS_WINDOW);
  }
  std::string line = text != nullptr ? text : "";
  for (char& c : line) {
    if (c == '\r') c = 0x7F;
  }
  // The time part of the current time text.
  const char* now = TimeDateString();
  line += " (";
  line += now != nullptr ? now + EXTIME_TIME : "";
  line += ")";
  line += static_cast<char>(0x7F);
  DisplayAt(kDmAppendText, GID_FORM_STATUS_WINDOW, 1, line.c_str());
}

void AppendToObject(uint32_t windowId, uint16_t rid, const char* text, size_t length) {
  if (text == nullptr) return;
  size_t at = 0;
  while (length - at > 100) {
    // A newline just past the 100 bytes goes along with them, so it does not start the next piece.
    // Without one there, 250 bytes go as 100, 100 and 50.
    const size_t piece = text[at + 100] == '\n' ? 101 : 100;
    AppendBytes(windowId, rid, text + at, static_cast<uint32_t>(piece));
    at += piece;
  }
  if (at < length) {
    const std::string rest(text + at, length - at);
    DisplayAt(kDmAppendText, windowId, rid, rest.c_str());
  }
}

}  // namespace mail
