// Downloads: beginning a transfer ("tf", "tT"), decoding the data packets
// into the file, completing and aborting.
#include <cstring>

#include "qel/file_util.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qel/wait_state.h"
#include "xfer_internal.h"

namespace qelbridge {

namespace {

constexpr uint64_t kSpaceMargin = 1 << 20;

// Offsets of a begin packet's data (after its token).
struct BeginLayout {
  uint32_t markAt;     // 0xF7, then the u16 0x0187
  uint32_t nameAt;
  uint32_t nameSpan;   // where a 0x90 can end the name
};
const BeginLayout kBegin = {5, 19, 87};
const BeginLayout kBeginSized = {6, 20, 88};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::string LastPart(const std::string& name) {
  const size_t slash = name.find_last_of("\\/");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool Flush() {
  if (x.used == 0) return true;
  uint8_t* start = x.buffer;
  uint32_t count = x.used;
  if ((x.record.flags & XFER_FLAG_DROP_32) != 0 && x.blockCounter == 1) {
    // A marked transfer's first block begins with 32 bytes that are not
    // the file's.
    const uint32_t drop = count < 32 ? count : 32;
    start += drop;
    count -= drop;
    x.record.flags &= ~XFER_FLAG_DROP_32;
  }
  FileEvent(FILE_EVENT_FLUSH, {reinterpret_cast<QelWord>(&x.record), reinterpret_cast<QelWord>(start), count});
  DWORD written = 0;
  const bool ok = count == 0 || (WriteFile(x.file, start, count, &written, nullptr) && written == count);
  if (ok) x.filePos += count;
  x.used = 0;
  return ok;
}

bool Put(uint8_t byte) {
  x.buffer[x.used++] = byte;
  ++x.bytesThis;
  return x.used < XFER_BUFFER_SIZE || Flush();
}

// Plain data bytes, written in pieces that fill the buffer.
bool PutSpan(const uint8_t* bytes, uint32_t count) {
  while (count > 0) {
    const uint32_t room = XFER_BUFFER_SIZE - x.used;
    const uint32_t n = count < room ? count : room;
    memcpy(x.buffer + x.used, bytes, n);
    x.used += n;
    x.bytesThis += n;
    bytes += n;
    count -= n;
    if (x.used >= XFER_BUFFER_SIZE && !Flush()) return false;
  }
  return true;
}

// Takes back the last byte written: from the buffer, or from the end of the
// file when the buffer is empty.
bool TakeBack(uint8_t* byte) {
  if (x.used > 0) {
    *byte = x.buffer[--x.used];
  } else {
    if (x.filePos == 0) return false;
    LONG high = static_cast<LONG>((x.filePos - 1) >> 32);
    SetFilePointer(x.file, static_cast<LONG>((x.filePos - 1) & 0xFFFFFFFFu), &high, FILE_BEGIN);
    DWORD got = 0;
    if (!ReadFile(x.file, byte, 1, &got, nullptr) || got != 1) return false;
    high = static_cast<LONG>((x.filePos - 1) >> 32);
    SetFilePointer(x.file, static_cast<LONG>((x.filePos - 1) & 0xFFFFFFFFu), &high, FILE_BEGIN);
    if (!SetEndOfFile(x.file)) return false;
    --x.filePos;
  }
  if (x.bytesThis > 0) --x.bytesThis;
  return true;
}

// Decodes one data packet into the file: every byte but the last is data;
// ']' makes the next byte XOR 0x55; '[' takes back the last two bytes
// written (a byte and a count) and writes the byte count + 1 times. False
// on a write failure or a run with nothing to take back.
bool Decode(const uint8_t* data, uint32_t length) {
  const uint32_t end = length > 0 ? length - 1 : 0;
  for (uint32_t i = 0; i < end; ++i) {
    if (!x.escape) {
      // The bytes up to the next escape or run go in one piece.
      const void* escape = memchr(data + i, ']', end - i);
      const uint32_t stop = escape != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(escape) - data) : end;
      const void* run = memchr(data + i, '[', stop - i);
      const uint32_t j = run != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(run) - data) : stop;
      if (j > i) {
        if (!PutSpan(data + i, j - i)) return false;
        i = j;
        if (i == end) break;
      }
    }
    const uint8_t b = data[i];
    bool ok = true;
    if (x.escape) {
      x.escape = false;
      ok = Put(b ^ 0x55);
    } else if (b == ']') {
      x.escape = true;
    } else if (b == '[') {
      uint8_t count = 0, byte = 0;
      if (!TakeBack(&count) || !TakeBack(&byte)) return false;
      for (uint32_t n = 0; ok && n <= count; ++n) ok = Put(byte);
    } else {
      ok = Put(b);
    }
    if (!ok) return false;
  }
  if (!Flush()) return false;
  if (x.escape) {
    x.record.flags |= XFER_FLAG_ESCAPE_PENDING;
  } else {
    x.record.flags &= ~XFER_FLAG_ESCAPE_PENDING;
  }
  XferUpdateProgress();
  ++x.blockCounter;
  x.record.received = static_cast<uint32_t>(x.filePos);
  x.record.blockNumber = x.blockCounter;
  if (x.spool) SpoolStore(x.record);
  return true;
}

std::string FilePath() {
  char path[MAX_PATH] = {};
  BuildFQPath(path, x.record.folder, x.record.fileName);
  return path;
}

void CloseFile() {
  if (x.file != nullptr && x.file != INVALID_HANDLE_VALUE) CloseHandle(x.file);
  x.file = nullptr;
}

// A name of the host given with its path counts only inside the download
// folder or QELTEMP; any other path gives its last part alone.
bool HostPathAllowed(const std::string& folder) {
  return !folder.empty() && (IsInside(folder, DownloadFolder('C')) || IsInside(folder, g.tempFolder));
}

void AvoidNameClash() {
  const std::string original = x.record.fileName;
  if (original.empty() || IsFile(FilePath().c_str()) == 0) return;
  CopyField(x.record.originalName, original.c_str());
  const char* dot = strrchr(original.c_str(), '.');
  const std::string extension = dot != nullptr ? dot : "";
  const std::string stem = original.substr(0, original.size() - extension.size());
  for (int tries = 0; tries < 1000 && IsFile(FilePath().c_str()) != 0; ++tries) {
    const char* unique = CreateUniqueFileName(x.record.folder, stem.c_str());
    if (unique == nullptr) break;
    std::string name = GetFileName(unique);
    const size_t cut = name.find('.');
    if (cut != std::string::npos) name.resize(cut);
    CopyField(x.record.fileName, (name + extension).c_str());
  }
  char line[600];
  snprintf(line, sizeof line, Text(4071).c_str(), original.c_str(), x.record.fileName);
  XferStatusLine(line);
}

void OpenFailed() {
  PrepareReply('A', XFER_CODE_FAILED);
  char text[600];
  snprintf(text, sizeof text, Text(4037).c_str(), x.record.displayName);
  XferReport(text, Text(4022).c_str());
  if (g.signOffAfterTransfer) ToolPostMsg(TOOL_CLASS_MSG, SVC_SESSION, MSG_SESSION_SIGN_OFF_AFTER, 0);
  FileEvent(FILE_EVENT_ABORTED, {x.record.fileId});
}

}  // namespace

void XferEnd() {
  x.running = false;
  x.resume = false;
  x.timing = false;
  CloseForm(x.progressForm);
}

void XferBegin(const uint8_t* data, uint32_t length, bool sized) {
  TurnWaitOff();
  const BeginLayout& at = sized ? kBeginSized : kBegin;
  PrepareReply('A', XFER_CODE_FAILED);
  if (x.running) {
    Trace("A transfer runs: begin refused");
    SendReply();
    return;
  }
  // A begin packet too short to hold its name is refused as a failure.
  if (data == nullptr || length <= at.nameAt) {
    Trace("Short begin packet refused");
    FileEvent(FILE_EVENT_ABORTED, {x.record.fileId});
    SendReply();
    return;
  }
  x.blockCounter = x.resume ? x.blockCounter : 1;
  x.hostFlags = data[0];
  x.sized = sized;
  x.size = x.record.size;
  if (sized) {
    x.thumbToken = data[1];
    const uint32_t announced = static_cast<uint32_t>(data[2] | data[3] << 8 | data[4] << 16) |
                               static_cast<uint32_t>(data[5]) << 24;
    x.size = x.batch > x.record.size ? x.batch : x.record.size;
    if (x.size == 0) x.size = announced;
  }
  x.bytesThis = 0;
  x.escape = false;
  x.trailerCount = 0;
  x.used = 0;
  x.filePos = 0;
  x.spaceSeen = 0;
  x.progressForm = GID_FORM_XFER_PROGRESS;
  if (data[at.markAt] == 0xF7 && Le16(data + at.markAt + 1) == 0x0187) x.record.flags |= XFER_FLAG_DROP_32;
  std::string name;
  const uint32_t spanEnd = at.nameAt + at.nameSpan < length ? at.nameAt + at.nameSpan : length;
  for (uint32_t i = at.nameAt; i < length && data[i] != 0; ++i) {
    if (data[i] == 0x90 && i < spanEnd) {
      for (uint32_t k = i + 1; k < i + 3 && k < length; ++k) x.trailer[x.trailerCount++] = data[k];
      break;
    }
    name += static_cast<char>(data[i]);
  }
  if ((x.hostFlags & HOST_UPLOAD) != 0) {
    if (x.size < 1) {
      QEmsg(Text(4036).c_str(), Text(sized ? 4025 : 4022).c_str(), MB_OK);
      if (!sized) QEmsg("You cannot transfer a file with a length of zero", "File Transfer", MB_OK);
      PrepareReply('K', XFER_CODE_FAILED);
    } else if (XferOpenUpload(name)) {
      x.replyLength = 0;
      return;
    } else {
      PrepareReply('K', XFER_CODE_FAILED);
    }
    SendReply();
    return;
  }
  if ((x.hostFlags & HOST_FULL_PATH) != 0) {
    const size_t slash = name.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash);
    if (HostPathAllowed(folder) && sized) CopyField(x.record.folder, folder.c_str());
    CopyField(x.record.fileName, MakeCompatibleLeafName(LastPart(name).c_str()));
  } else if (!x.resume) {
    const std::string leaf = MakeCompatibleLeafName(LastPart(name).c_str());
    CopyField(x.spool ? x.record.originalName : x.record.fileName, leaf.c_str());
    if (x.requested) {
      CopyField(x.record.folder, DownloadFolder(0).c_str());
      MakePath(x.record.folder);
      AvoidNameClash();
    }
  }
  if (!sized) FileEvent(FILE_EVENT_OPENING, {reinterpret_cast<QelWord>(&x.record)});
  const std::string path = FilePath();
  x.file = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, x.resume ? OPEN_EXISTING : CREATE_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (x.record.fileName[0] == '\0' || x.file == INVALID_HANDLE_VALUE) {
    x.file = nullptr;
    OpenFailed();
    SendReply();
    return;
  }
  x.running = true;
  x.record.startTime = GetExTime();
  x.record.flags |= XFER_FLAG_OPEN;
  PrepareReply('G');
  if (x.resume) {
    // The file keeps what was received; the host goes on from there.
    x.filePos = x.record.received;
    LONG high = 0;
    SetFilePointer(x.file, static_cast<LONG>(x.record.received), &high, FILE_BEGIN);
    SetEndOfFile(x.file);
    x.blockCounter = x.record.blockNumber;
  }
  x.escape = (x.record.flags & XFER_FLAG_ESCAPE_PENDING) != 0;
  if (sized) {
    const QelWord form = FileEvent(FILE_EVENT_OPENING, {reinterpret_cast<QelWord>(path.c_str()),
                                                        reinterpret_cast<QelWord>(&x.record),
                                                        reinterpret_cast<QelWord>(x.file)});
    if (form != 0) x.progressForm = static_cast<uint32_t>(form);
  }
  XferShowProgress();
  SendReply();
}

void XferAbort(bool cancelled) {
  CloseFile();
  XferEnd();
  if (x.spool) SpoolForget(x.record.fileId);  // the spool file stays
  PrepareReply('A', cancelled ? XFER_CODE_CANCELLED : XFER_CODE_FAILED);
  if (cancelled) g.signOffAfterTransfer = false;
  x.requested = false;
  x.spool = false;
  FileEvent(FILE_EVENT_ABORTED, {x.record.fileId});
  g.signOffAfterTransfer = false;
  SendReply();
}

void XferReceive(uint16_t token, const uint8_t* data, uint32_t length) {
  constexpr uint16_t kF7 = 0x3746, kF9 = 0x3946;
  if (token == 0) {
    if (data == nullptr &&
        QEmsg("Are you sure you want to cancel the file transfer?", "Download Manager", MB_YESNO) != IDYES) {
      return;
    }
    XferAbort(true);
    return;
  }
  if (token != kF9) {
    if (token != kF7) PrepareReply('G');
    // The disk's free space is asked again only when the room seen at the
    // last question (less a margin) would not hold the packet.
    while (x.spaceSeen < length) {
      if (VerifyDiskSpace(x.record.folder, 1, length) != 0) {
        const uint64_t space = GetFreeDiskSpace(x.record.folder);
        x.spaceSeen = space > kSpaceMargin + length ? space - kSpaceMargin : length;
        break;
      }
      if (QEmsg("Out of disk space!", "Qelora for Windows", MB_RETRYCANCEL) != IDRETRY) {
        XferAbort(false);
        return;
      }
    }
    x.spaceSeen -= length;
    if (!Decode(data, length)) {
      char text[600];
      snprintf(text, sizeof text, Text(4041).c_str(), x.record.displayName);
      XferReport(text, "Download Manager");
      x.record.flags &= ~XFER_FLAG_OPEN;
      const std::string path = FilePath();
      const bool spooled = x.spool;
      XferAbort(false);
      // The message says the partial file is removed; a spool file stays
      // for a later continuation.
      if (!spooled) DeleteFile(path.c_str());
      return;
    }
    FileEvent(FILE_EVENT_WRITTEN, {reinterpret_cast<QelWord>(&x.record)});
    SendReply();
    return;
  }
  const std::string path = FilePath();
  if ((length > 0 && !Decode(data, length)) || !Flush()) {
    char text[600];
    snprintf(text, sizeof text, "%s:File write error caused download failure at end, removing file remains",
             x.record.displayName);
    XferReport(text, "Download Manager");
    const bool spooled = x.spool;
    XferAbort(false);
    if (!spooled) DeleteFile(path.c_str());
    return;
  }
  CloseFile();
  XferUpdateProgress();
  if (x.trailerCount == 2) SendRaw(x.trailer, 2);
  x.record.flags = (x.record.flags & ~XFER_FLAG_OPEN) | XFER_FLAG_COMPLETE;
  if (x.spool) SpoolStore(x.record);
  XferRecord copy = x.record;
  x.requested = false;
  x.spool = false;
  x.running = false;
  XferEnd();
  FileEvent(FILE_EVENT_COMPLETE, {reinterpret_cast<QelWord>(copy.folder), reinterpret_cast<QelWord>(copy.fileName),
                                  (x.hostFlags & HOST_FULL_PATH) != 0 ? 1u : 0u, 0,
                                  reinterpret_cast<QelWord>(&copy), 0});
  x.bytesSession += x.bytesThis;
}

}  // namespace qelbridge
