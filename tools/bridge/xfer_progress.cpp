// What the engine shows: the progress forms with the time left, the
// estimate of a transfer's minutes, the download form and the status lines.
#include <cstdio>
#include <cstring>

#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/gid.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "xfer_internal.h"

namespace qelbridge {

namespace {

// Without this host flag no progress form is opened or updated, yet XferShowProgress still starts
// the clock and marks the transfer as running.
bool ShowingProgress() { return (x.hostFlags & HOST_SHOW_PROGRESS) != 0; }

void EnsureForm(uint32_t gid) {
  if (!FormOpen(gid)) OpenForm(gid);
}

// Zero bytes and sizes under 1024 have fixed texts of their own; larger ones are cut down to whole
// kilobytes, so 2047 bytes read as 1K.
std::string SizeText(uint32_t bytes) {
  if (bytes == 0) return Text(1050);
  if (bytes < 1024) return Text(1051);
  char text[32];
  snprintf(text, sizeof text, "  %ldK", static_cast<long>(bytes / 1024));
  return text;
}

}  // namespace

// Online, the speed comes from the service; offline, from a stored 16-bit value whose bytes are
// swapped on reading. A missing value or one of another length gives 0, so callers must cope with
// a speed of 0.
uint32_t XferConnectSpeed() {
  uint32_t rc = 0;
  if (g.online) return static_cast<uint32_t>(ToolSendMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_GET_SPEED, &rc, 0));
  uint16_t stored = 0;
  uint32_t length = 0;
  if (DB_GetSized(GID_CONNECT_SPEED, &stored, sizeof stored, &length) == nullptr || length != sizeof stored) return 0;
  return Flipitw(stored);
}

uint32_t XferEstimateMinutes(uint32_t size) {
  const uint32_t speed = XferConnectSpeed();
  // The + 1 keeps the divisor above zero when the speed is 0. The quotient counts tenths of a
  // minute: 100000 bytes at speed 2400 give 100000 / (9 * 109) = 101, and the last line rounds
  // that to (101 + 5) / 10 = 10 minutes.
  const uint32_t a = size / ((speed / 300 + 1) * 109);
  if (a < 7) return 0;
  if (a <= 15) return 1;
  return (a + 5) / 10;
}

std::string XferTimeLeftText(uint32_t total, uint32_t done, const std::string& word, bool estimate) {
  // Clamped, because a count past the announced total would wrap the unsigned subtraction.
  const uint32_t remaining = done < total ? total - done : 0;
  uint32_t minutes = 0;
  // The speed-based estimate serves only while no clock runs. Once a transfer is timed, even a
  // caller asking for an estimate gets the measured branch, and with done at 0 that is Text(4084).
  if (estimate && !x.timing) {
    minutes = XferEstimateMinutes(total);
  } else {
    const uint32_t elapsed = GetTickCount() - x.startTick;
    // In the first three seconds, or before a byte has moved, there is no usable rate, so a fixed
    // text is returned.
    if (done == 0 || elapsed == 0 || elapsed < 3001) return Text(4084);
    // The rate is in tens of bytes per second: 60000 bytes in 10000 ms give 600, which is 6000
    // bytes a second. The product is taken in 64 bits because done * 100 passes 32 bits at about
    // 43 MB.
    uint32_t rate = static_cast<uint32_t>(static_cast<uint64_t>(done) * 100 / elapsed);
    if (rate == 0) rate = XferConnectSpeed() / 10;
    if (rate == 0) rate = 1;  // no speed known: never a division by zero
    const uint32_t seconds = remaining / (rate * 10);
    minutes = seconds / 60;
    if (seconds > 200) ++minutes;
    if (seconds - 60 * minutes > 30) ++minutes;
  }
  char text[200];
  if (minutes == 0) {
    snprintf(text, sizeof text, Text(4081).c_str(), word.c_str());
  } else if (minutes == 1) {
    snprintf(text, sizeof text, Text(4082).c_str(), word.c_str());
  } else {
    // This format takes the number first and then the word, while the other two take the word
    // alone; the stored texts must keep matching placeholders.
    snprintf(text, sizeof text, Text(4083).c_str(), static_cast<long>(minutes), word.c_str());
  }
  return text;
}

void XferShowProgress() {
  // The clock starts once per transfer: a further call keeps the start tick until XferEnd clears
  // the timing flag. 101 lies outside 0 to 100, so the first update always sets the caption.
  if (!x.timing) {
    x.timing = true;
    x.startTick = GetTickCount();
    x.lastPercent = 101;
  }
  x.running = true;
  if (!ShowingProgress()) return;
  const uint32_t form = x.progressForm;
  EnsureForm(form);
  if (!x.upload) {
    uint32_t rc = 0;
    const bool signedOn = ToolSendMsg(TOOL_CLASS_MSG, SVC_SESSION, MSG_SESSION_IS_ONLINE, &rc, 0) != 0;
    FormValue(form, 6, DSP_SET_DISABLED, (x.hostFlags & HOST_FULL_PATH) != 0 || !signedOn ? 1 : 0);
    char line[400];
    snprintf(line, sizeof line, "Downloading Component [ %s ]", x.record.fileName);
    FormText(form, 1, DSP_SET_TEXT, line);
    FormValue(form, 2, DSP_SET_CURRENT_VALUE, 0);
    FormValue(form, 2, DSP_SET_RANGE, x.size);
    // With nothing done and no estimate asked for, this yields Text(4084); XferUpdateProgress puts
    // a real time in its place later.
    FormText(form, 4, DSP_SET_TEXT, XferTimeLeftText(x.batch, 0, "remaining", false).c_str());
    return;
  }
  FormValue(form, 6, DSP_SET_DISABLED, 1);
  char line[400];
  snprintf(line, sizeof line, "Now Uploading %s", x.thumbDone ? x.record.fileName : "Image Thumbnail");
  FormText(form, 1, DSP_SET_TEXT, line);
  // The gauge spans whichever part is being sent, the thumbnail or the file itself.
  FormValue(form, 2, DSP_SET_RANGE, x.thumbDone ? x.size : static_cast<uint32_t>(x.thumb.size()));
  FormText(form, 4, DSP_SET_TEXT, XferTimeLeftText(x.size, 0, "remaining", false).c_str());
  if (!x.thumbDone) {
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, DSP_SET_IMAGE_FILE, &rc, 7, DSP_ADDR_GID | DSP_ADDR_RID, form, 3, 0, 0,
                GID_THUMB_KIND, 0);
    // The thumbnail is binary, so its length is passed along with the pointer.
    ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, DSP_APPEND_TEXT_LEN, &rc, 5, DSP_ADDR_GID | DSP_ADDR_RID, form, 3,
                x.thumb.size(), reinterpret_cast<QelWord>(x.thumb.data()));
  }
}

void XferUpdateProgress() {
  if (!ShowingProgress()) return;
  const uint32_t form = x.progressForm;
  const uint32_t done = x.upload ? x.uploadSent : x.bytesThis + x.record.received;
  x.bytesWritten = x.bytesSession + x.bytesThis;
  FormText(form, 4, DSP_SET_TEXT, XferTimeLeftText(x.batch, x.bytesWritten, "remaining", false).c_str());
  FormValue(form, 2, DSP_SET_CURRENT_VALUE, done < x.size ? done : x.size);
  // An empty file counts as 100 percent, which also avoids dividing by zero. The byte count is
  // capped at the size, so the caption stays within 100.
  const uint32_t percent =
      x.size == 0 ? 100 : static_cast<uint32_t>(static_cast<uint64_t>(done < x.size ? done : x.size) * 100 / x.size);
  // The title changes only when the whole percent does, not on every packet.
  if (percent != x.lastPercent) {
    x.lastPercent = percent;
    char caption[64];
    snprintf(caption, sizeof caption, "File Transfer - %u%%", percent);
    FormText(form, 0, DSP_SET_TITLE_2, caption);
  }
}

void XferQueueCheck() {
  OpenForm(GID_FORM_DOWNLOAD_QUEUE);
  FormText(GID_FORM_DOWNLOAD_QUEUE, 2, DSP_SET_TEXT, DownloadFolder('C').c_str());
  if (x.batch == 0) {
    FormText(GID_FORM_DOWNLOAD_QUEUE, 3, DSP_SET_TEXT, Text(4045).c_str());
    return;
  }
  char text[600];
  snprintf(text, sizeof text, Text(4079).c_str(), SizeText(x.batch).c_str(),
           XferTimeLeftText(x.batch, 0, Text(4080), true).c_str());
  FormText(GID_FORM_DOWNLOAD_QUEUE, 3, DSP_SET_TEXT, text);
}

void XferStatusLine(const std::string& text) {
  if (!FormOpen(GID_FORM_XFER_STATUS)) {
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, DSP_SET_CURRENT_TEXT, &rc, 2, DSP_ADDR_NONE,
                reinterpret_cast<QelWord>("File Transfer Status"));
    OpenForm(GID_FORM_XFER_STATUS);
  }
  char line[800];
  // Text too long for the buffer is cut from the end, which would lose the time and the closing
  // byte 127 first.
  snprintf(line, sizeof line, "%s (%s)%c", text.c_str(), TimeDateString() + EXTIME_TIME, 127);
  FormText(GID_FORM_XFER_STATUS, 1, DSP_APPEND_TEXT, line);
}

// A box would wait for an answer, so a requested transfer or one that ends in a sign-off writes to
// the status form instead. XferAbort clears both flags, so report before calling it.
void XferReport(const std::string& text, const char* boxTitle) {
  if (g.signOffAfterTransfer || x.requested) {
    XferStatusLine(text);
  } else {
    QEmsg(text.c_str(), boxTitle, MB_OK);
  }
}

}  // namespace qelbridge
