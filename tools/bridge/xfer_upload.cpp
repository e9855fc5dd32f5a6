// Uploads: the file named by the host's begin packet (only one the member
// picked or one in the download folder), its optional thumbnail, and the
// packets that carry them, paced by the host's "tN" and by the
// communications library's completion routine.
#include <cstring>

#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/wait_state.h"
#include "xfer_internal.h"

namespace qelbridge {

namespace {

enum : uint8_t { CR = 13, RUN = '[', ESCAPE = ']', HIGH_CR = 0x8D };

bool NeedsEscape(uint8_t b) { return b == CR || b == RUN || b == ESCAPE || b == HIGH_CR; }

void PutByte(std::vector<uint8_t>& out, uint8_t b) {
  if (NeedsEscape(b)) {
    out.push_back(ESCAPE);
    out.push_back(b ^ 0x55);
  } else {
    out.push_back(b);
  }
}

// The bytes still to send of the current piece (thumbnail or file).
struct Source {
  std::vector<uint8_t> pending;  // read ahead
  size_t at = 0;
  bool ended = false;
};
Source g_source;

bool Fill() {
  if (g_source.at < g_source.pending.size() || g_source.ended) return true;
  g_source.pending.clear();
  g_source.at = 0;
  if (!x.thumbDone) {
    g_source.pending.swap(x.thumb);
    g_source.ended = true;
    return true;
  }
  uint8_t chunk[4096];
  DWORD got = 0;
  if (!ReadFile(x.uploadFile, chunk, sizeof chunk, &got, nullptr)) return false;
  if (got == 0) g_source.ended = true;
  g_source.pending.assign(chunk, chunk + got);
  return true;
}

bool NextByte(uint8_t* b) {
  if (!Fill()) return false;
  if (g_source.at >= g_source.pending.size()) return false;
  *b = g_source.pending[g_source.at++];
  return true;
}

bool PeekByte(uint8_t* b) {
  if (!Fill() || g_source.at >= g_source.pending.size()) return false;
  *b = g_source.pending[g_source.at];
  return true;
}

bool AtEnd() {
  uint8_t b;
  return !PeekByte(&b) && g_source.ended;
}

void ReadFailed() {
  XferCancelUpload(XFER_CODE_FAILED);
  XferReport("File read error caused upload failure", "File Transfer");
}

// Builds and sends one packet; false when nothing was left to send.
bool SendOnePacket(bool paced, bool* readError) {
  std::vector<uint8_t> packet = {static_cast<uint8_t>(x.thumbDone ? 'x' : x.thumbToken), 'd'};
  const uint32_t limit = x.uploadBlock + (x.rle ? 0 : 4);
  const uint32_t before = x.uploadSent;
  uint8_t b;
  while (packet.size() - 2 < limit && NextByte(&b)) {
    uint32_t run = 1;
    if (x.rle) {
      uint8_t next;
      while (run < 256 && PeekByte(&next) && next == b) {
        NextByte(&next);
        ++run;
      }
    }
    x.uploadSent += run;
    if (run == 1) {
      PutByte(packet, b);
    } else if (run == 2) {
      PutByte(packet, b);
      PutByte(packet, b);
    } else {
      PutByte(packet, b);
      PutByte(packet, static_cast<uint8_t>(run - 1));
      packet.push_back(RUN);
    }
  }
  if (!Fill()) {
    *readError = true;
    return false;
  }
  const bool last = AtEnd();
  if (packet.size() == 2 && !last) return false;
  if (last) {
    packet[1] = 'e';
  } else if (before / XFER_WINDOW != x.uploadSent / XFER_WINDOW) {
    packet[1] = 'b';
  }
  SendRaw(packet.data(), static_cast<uint32_t>(packet.size()), paced);
  XferUpdateProgress();
  if (last) {
    if (!x.thumbDone) {
      // The thumbnail has gone; the file follows.
      x.thumbDone = true;
      x.uploadSent = 0;
      g_source = Source{};
    } else {
      x.uploadEnded = true;
    }
  }
  return true;
}

}  // namespace

bool XferOpenUpload(const std::string& path) {
  // The host names the file to send: only a file the member picked for it
  // ("th") or one in the download folder is read, never any other.
  const bool picked = !x.picked.empty() && lstrcmpi(path.c_str(), x.picked.c_str()) == 0;
  if (!picked && !IsInside(path, DownloadFolder('C'))) {
    Trace("Upload of %s refused: not a file the member picked", path.c_str());
    return false;
  }
  x.uploadFile = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (x.uploadFile == INVALID_HANDLE_VALUE) {
    x.uploadFile = nullptr;
    XferReport("File open error caused upload failure", "File Transfer");
    return false;
  }
  x.upload = true;
  x.running = true;
  x.uploadSent = 0;
  x.uploadEnded = false;
  x.thumbDone = true;
  x.thumb.clear();
  g_source = Source{};
  x.size = x.record.size != 0 ? x.record.size : QELGetFileSize(path.c_str());
  CopyField(x.record.fileName, GetFileName(path.c_str()));
  if (x.sized) {
    const uint32_t sizeValue = DB_Exists(GID_THUMB_SIZE) != 0 ? DB_GetValue(GID_THUMB_SIZE) : 0x00480048;
    const uint32_t kind = DB_Exists(GID_THUMB_KIND) != 0 ? DB_GetValue(GID_THUMB_KIND) : 517;
    uint32_t rc = 0;
    // The display service answers a block of thumbnail bytes (core memory,
    // freed when the transfer ends), or 0.
    const QelWord thumb = ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, DSP_MAKE_THUMBNAIL, &rc, 5, DSP_ADDR_NONE,
                                      reinterpret_cast<QelWord>(x.uploadFile), sizeValue, kind, 0);
    if (thumb != 0 && Mem_VerifyPtr2(reinterpret_cast<void*>(thumb)) != 0) {
      x.thumbHandle = thumb;
      const auto* bytes = reinterpret_cast<const uint8_t*>(thumb);
      x.thumb.assign(bytes, bytes + Mem_Size2(reinterpret_cast<void*>(thumb)));
      x.thumbDone = false;
      x.progressForm = GID_FORM_THUMB_PROGRESS;
      const uint8_t head[10] = {x.thumbToken,
                                'a',
                                static_cast<uint8_t>(kind >> 24),
                                static_cast<uint8_t>(kind >> 16),
                                static_cast<uint8_t>(kind >> 8),
                                static_cast<uint8_t>(kind),
                                static_cast<uint8_t>(sizeValue >> 24),
                                static_cast<uint8_t>(sizeValue >> 16),
                                static_cast<uint8_t>(sizeValue >> 8),
                                static_cast<uint8_t>(sizeValue)};
      SendRaw(head, sizeof head);
    }
  }
  XferShowProgress();
  XferSendBlocks();
  return true;
}

void XferSendBlocks() {
  if (!x.upload || !x.running || x.uploadEnded) return;
  for (uint32_t n = 0; n < XFER_PACKETS_PER_CALL && !x.uploadEnded; ++n) {
    bool readError = false;
    // The ninth packet goes with the completion routine that calls the
    // sender again.
    if (!SendOnePacket(n + 1 == XFER_PACKETS_PER_CALL, &readError)) {
      if (readError) ReadFailed();
      return;
    }
  }
  if (x.uploadEnded) XferCloseUpload();
}

void UploadSent(QelWord) { XferSendBlocks(); }

void XferCloseUpload() {
  if (x.uploadFile != nullptr) CloseHandle(x.uploadFile);
  x.uploadFile = nullptr;
  if (x.thumbHandle != 0) Mem_Free2(reinterpret_cast<void*>(x.thumbHandle));
  x.thumbHandle = 0;
  x.thumb.clear();
  x.upload = false;
  g_source = Source{};
  XferEnd();
}

void XferCancelUpload(uint8_t code) {
  if (!x.upload) return;
  if (code == XFER_CANCEL_ASKING &&
      QEmsg("Are you sure you want to cancel the file transfer?", "File Transfer", MB_YESNO) != IDYES) {
    return;
  }
  const uint8_t reply[3] = {'x', 'K', code};
  SendRaw(reply, sizeof reply);
  XferCloseUpload();
}

}  // namespace qelbridge
