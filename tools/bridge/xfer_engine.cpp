// The transfer engine's place on the bus: it is registered at the head of
// every list that carries the transfer protocol only while a component
// download runs; its token, atom, message and broadcast handlers; the
// request for a file and the raw replies to the host.
#include <cstring>

#include "qel/atoms.h"
#include "qel/byte_io.h"
#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/gid.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qel/trace.h"
#include "qel/wait_state.h"
#include "qelwire.h"
#include "xfer_internal.h"

namespace qelbridge {

// Connects the bus to the transfer engine whose whole state is the one record x. Host tokens,
// stream atoms, client messages and connection broadcasts each have a handler here, and these
// either change x directly or call the receiving, upload, question and spool routines. A download
// is described first, by a queue entry or by a block of parameters that refills x.record, and
// XferRequest then asks the host for it. Data packets are accepted only once x.running is set and
// the transfer is not an upload. The handlers hear nothing before XferRegister or after
// XferUnregister.
XferEngine x;

namespace {

// Token words (the packet's first character in the low byte).
enum : uint16_t {
  TOKEN_XFER_DATA = 0x4646,           // "FF"
  TOKEN_XFER_DATA_F8 = 0x3846,        // "F8"
  TOKEN_XFER_DATA_F7 = 0x3746,        // "F7"
  TOKEN_XFER_DATA_F9 = 0x3946,        // "F9"
  TOKEN_XFER_BEGIN = 0x6674,          // "tf"
  TOKEN_XFER_BEGIN_SIZED = 0x5474,    // "tT"
  TOKEN_XFER_END = 0x5866,            // "fX"
  TOKEN_XFER_TN = 0x4E74,             // "tN"
  TOKEN_XFER_SETUP = 0x6A74,          // "tj"
  TOKEN_XFER_SPOOL_CHECK = 0x6374,    // "tc"
  TOKEN_XFER_QUEUE = 0x6974,          // "ti"
  TOKEN_XFER_DOWNLOAD_NAME = 0x4474,  // "tD"
  TOKEN_XFER_DOWNLOAD_PATH = 0x6174,  // "ta"
  TOKEN_XFER_UPLOAD_FILE = 0x6474,    // "td"
  TOKEN_XFER_UPLOAD_PICK = 0x6874,    // "th"
  TOKEN_XFER_TX = 0x7874,             // "tx"
};

// Atoms of protocol 7.
enum : uint16_t {
  XFER_FINISH = 0,
  XFER_TOGGLE = 4,
  XFER_FLAG_ON = 7,
  XFER_FLAG_OFF = 8,
  XFER_IS_ACTIVE = 10,
  XFER_QUEUE_CHECK = 11,
  XFER_START_RECORD = 12,
  XFER_DIRECTION = 14,
  XFER_VALUE_15 = 15,
  XFER_VALUE_16 = 16,
  XFER_NAME = 17,
  XFER_TEXT = 18,
  XFER_START = 19,
  XFER_STEP_20 = 20,
  XFER_TEXT2 = 21,
  XFER_FLAG = 22,
  XFER_VALUE_23 = 23,
};

bool SignedOn() {
  uint32_t rc = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_SESSION, MSG_SESSION_IS_ONLINE, &rc, 0) != 0;
}

// The signed-on check of the queue and upload requests.
void SignedOnCheck() {
  // Only tells the member; the callers get no answer and go on either way. The wait state is ended
  // before the box opens, and the text goes through "%s" so that a percent sign in it is not read
  // as a format.
  if (SignedOn()) return;
  TurnWaitOff();
  InfoBox("%s", Text(4028).c_str());
}

// "tj" and XFER_START: the record of a download about to be asked for.
void SetUpDownload() {
  // While a transfer runs, x.record describes it and must not be redirected to another folder.
  if (x.running) return;
  x.record.folder[0] = '\0';
  CopyField(x.record.folder, DownloadFolder('C').c_str());
}

QelWord XferTokenHandler(uint32_t token, uint32_t* result, uint32_t nargs, const QelWord* args) {
  const auto* data = nargs >= 1 ? reinterpret_cast<const uint8_t*>(args[0]) : nullptr;
  // The length counts only its low 16 bits and is 0 without a data pointer, so the routines below
  // never get a length for missing data.
  const uint32_t length = data != nullptr && nargs >= 2 ? static_cast<uint16_t>(args[1]) : 0;
  *result = 1;
  // A result of 1 keeps the packet here. The registration covers the tokens of every protocol, so
  // the default case has to pass on what is not the engine's.
  switch (token) {
    case TOKEN_XFER_DATA:
    case TOKEN_XFER_DATA_F8:
    case TOKEN_XFER_DATA_F7:
    case TOKEN_XFER_DATA_F9:
      // During an upload x.running is set as well, so both flags are needed to know that a
      // download is there to take the data.
      if (!x.running || x.upload) {
        Trace("No File Transfer in Progress, Rejecting Packet...");
        return 0;
      }
      XferReceive(static_cast<uint16_t>(token), data, length);
      return 0;
    case TOKEN_XFER_BEGIN:
    case TOKEN_XFER_BEGIN_SIZED:
      XferBegin(data, length, token == TOKEN_XFER_BEGIN_SIZED);
      return 0;
    case TOKEN_XFER_END:
      if (!x.upload) TurnWaitOff();
      x.requested = false;
      x.spool = false;
      return 0;
    case TOKEN_XFER_TN:
      XferSendBlocks();
      return 0;
    case TOKEN_XFER_SETUP:
      // The entry must be read first: RecordFromEntry empties the folder, which SetUpDownload then
      // fills.
      if (!x.running) {
        x.spool = false;
        RecordFromEntry(data, length, &x.record);
        SetUpDownload();
      }
      return 0;
    case TOKEN_XFER_SPOOL_CHECK:
      SpoolCheck(data, length);
      return 0;
    case TOKEN_XFER_QUEUE:
      SignedOnCheck();
      return 0;
    case TOKEN_XFER_DOWNLOAD_NAME:
      AnswerDownloadName(data, length);
      *result = TOOL_RC_PASS;  // the next handler hears the question too
      return 0;
    case TOKEN_XFER_DOWNLOAD_PATH:
      AnswerDownloadPath();
      return 0;
    case TOKEN_XFER_UPLOAD_FILE:
      AnswerUploadFile(data, length);
      return 0;
    case TOKEN_XFER_UPLOAD_PICK:
      AnswerUploadPick(data, length);
      return 0;
    // Swallowed without action; left to the default case it would go on to the next handler.
    case TOKEN_XFER_TX:
      return 0;
    default:
      *result = TOOL_RC_PASS;
      return 0;
  }
}

// Atoms that set or start something hand the incoming value back unchanged; XFER_IS_ACTIVE answers
// 1 or 0 instead. The parameter atoms only collect into x.params, which XFER_START reads and does
// not clear, so a parameter not sent again keeps its last value.
QelWord XferAtomHandler(uint32_t atom, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (nargs < ATOM_MSG_ARG_COUNT) {
    *result = TOOL_RC_PASS;
    return 0;
  }
  const auto* data = reinterpret_cast<const uint8_t*>(args[ATOM_MSG_DATA]);
  const uint16_t length = static_cast<uint16_t>(args[ATOM_MSG_LENGTH]);
  const uint32_t number = data != nullptr ? GetAtomBytes(data, 0, length) : 0;
  const std::string text = data != nullptr ? std::string(reinterpret_cast<const char*>(data), length) : "";
  const QelWord value = args[ATOM_MSG_VALUE];
  *result = ATOM_RC_VALUE;
  switch (atom) {
    case XFER_FINISH:
      // g.current is looked at only after XferCancel has returned true, since the question and the
      // abort may change it. The lists are closed while the session still exists.
      if (x.running && XferCancel(true) && g.current != nullptr) {
        ExSession* s = g.current;
        CloseComponentLists(s);
        RemoveSession(s);
      }
      break;
    // These numbers are accepted and do nothing, while an unlisted one such as 9 or 13 is passed
    // on.
    case 1: case 2: case 3: case 5: case 6:
      break;
    case XFER_TOGGLE:
      g.signOffAfterTransfer = !g.signOffAfterTransfer;
      break;
    case XFER_FLAG_ON:
      x.rle = true;
      break;
    case XFER_FLAG_OFF:
      x.rle = false;
      break;
    case XFER_IS_ACTIVE:
      return x.running ? 1 : 0;
    case XFER_QUEUE_CHECK:
      if (SignedOn()) {
        XferQueueCheck();
      } else {
        QEmsg(Text(4021).c_str(), Text(4022).c_str(), MB_ICONINFORMATION);
      }
      break;
    case XFER_START_RECORD:
      SpoolDelete(number);
      break;
    case XFER_DIRECTION:
      // Only the low 16 bits count, and 0 means a download to XFER_START: a number of 0x10000 is
      // stored as 0 and starts one.
      x.params.direction = static_cast<uint16_t>(number);
      break;
    case XFER_VALUE_15:
      x.params.fileId = number;
      break;
    case XFER_VALUE_16:
      x.params.size = number;
      break;
    case XFER_VALUE_23:
      x.params.requestValue = number;
      break;
    case XFER_FLAG:
      x.params.replyFlag = number != 0 ? 1 : 0;
      break;
    case XFER_NAME:
      CopyField(x.params.displayName, text.substr(0, 33).c_str());
      break;
    case XFER_TEXT2:
      CopyField(x.params.shortName, text.substr(0, 20).c_str());
      break;
    case XFER_TEXT:
      CopyField(x.params.text, text.c_str());
      break;
    case XFER_START:
      if (x.params.direction == 0) {
        // The same order as for "tj": refill the record, then set its folder, then answer as the
        // "ta" token does. A running transfer keeps its record, and the atom is ignored.
        if (!x.running) {
          RecordFromParams(x.params, &x.record);
          SetUpDownload();
          AnswerDownloadPath();
        }
      } else {
        SignedOnCheck();
      }
      break;
    case XFER_STEP_20:
      OpenForm(GID_FORM_XFER_STEP_20);
      break;
    default:
      *result = TOOL_RC_PASS;
      return 0;
  }
  return value;
}

QelWord XferMsgHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  const QelWord a0 = args != nullptr && nargs >= 1 ? args[0] : 0;
  *result = 1;
  switch (msg) {
    case 0:
      if (x.running) {
        if (x.upload) {
          // This code makes the upload cancel ask the member first, as XferCancel(true) does for a
          // download.
          XferCancelUpload(XFER_CANCEL_ASKING);
        } else {
          XferCancel(true);
        }
      }
      return 0;
    case 1:
    case 2:
      return 0;
    case 3:
      // With this flag set, XferReport writes to the status line instead of opening a box.
      x.requested = true;
      return 0;
    case 4:
      x.progressForm = static_cast<uint32_t>(a0);
      x.hostFlags |= HOST_SHOW_PROGRESS;
      XferShowProgress();
      return 0;
    case 5:
      x.progressForm = GID_FORM_XFER_PROGRESS;
      x.hostFlags |= HOST_SHOW_PROGRESS;
      XferShowProgress();
      return 0;
    case 7:
      SpoolDelete(static_cast<uint32_t>(a0));
      return 0;
    case 8:
      // The queue entry arrives as a pointer of the sender's (a client part).
      if (a0 != 0) RecordFromEntry(reinterpret_cast<const uint8_t*>(a0), nargs >= 2 ? static_cast<uint32_t>(args[1]) : 0,
                                   &x.record);
      g.signOffAfterTransfer = false;
      x.requested = true;
      return 0;
    case 9:
    case 12:
      SignedOnCheck();
      return 0;
    case 11:
      // The pointer must lead to a full XFER_PARAMS_BYTES block, because no length is taken from
      // the message.
      if (a0 != 0) RecordFromParams(XferParamsFromBytes(reinterpret_cast<const uint8_t*>(a0)), &x.record);
      g.signOffAfterTransfer = false;
      x.requested = true;
      return 0;
    case 14:
      return XferEstimateMinutes(static_cast<uint32_t>(a0));
    case 15:
      return XferConnectSpeed();
    case MSG_XFER_IS_ACTIVE:
      return x.running ? 1 : 0;
    case MSG_XFER_START:
      // A null pointer requests nothing. The message is passed on in both cases, so later handlers
      // of the service hear it too.
      if (a0 != 0) {
        XferRecord record = x.record;  // refilled: its kept flag bits stay
        RecordFromParams(XferParamsFromBytes(reinterpret_cast<const uint8_t*>(a0)), &record);
        XferRequest(record);
      }
      *result = TOOL_RC_PASS;
      return 0;
    default:
      *result = TOOL_RC_PASS;
      return 0;
  }
}

QelWord XferNotifyHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  *result = TOOL_RC_PASS;
  switch (msg) {
    case NOTIFY_CONNECTION_PARAMS:
      if (nargs >= 2 && args != nullptr) {
        const uint32_t block = static_cast<uint16_t>(args[1]);
        // A block size too small for a packet's head leaves the last one.
        if (block > 7 + 8) x.uploadBlock = block - 7;
      }
      break;
    case NOTIFY_SHOW_OFFLINE:
    case NOTIFY_OFFLINE:
      // The transfer is closed here, where its direction is still known; the online case below
      // only resets flags and closes no file.
      if (x.running) {
        if (x.upload) {
          XferCloseUpload();
        } else {
          XferAbort(false);
        }
      }
      g.online = false;
      break;
    case NOTIFY_ONLINE:
      g.online = true;
      x.rle = false;
      x.running = false;
      g.signOffAfterTransfer = false;
      x.resume = false;
      break;
    default:
      break;
  }
  return 0;
}

struct Registration {
  uint16_t cls;
  int16_t protocol;
  ToolHandlerProc handler;
};
// Registering and unregistering walk the same table, so a handler added here is also taken off
// again.
const Registration kRegistrations[] = {
    {TOOL_CLASS_TOKEN, TOOL_BROADCAST, XferTokenHandler}, {TOOL_CLASS_ATOM, ATOM_PROTO_XFER, XferAtomHandler},
    {TOOL_CLASS_MSG, SVC_XFER, XferMsgHandler},           {TOOL_CLASS_MSG, TOOL_BROADCAST, XferNotifyHandler},
    {TOOL_CLASS_FILE, SVC_FILE, ToolFileHandler},
};

}  // namespace

// Returns -1 when any handler was refused, yet still marks the engine registered, so that
// XferUnregister takes off those that did register. A repeated call registers nothing but does
// clear the sign-off flag.
int32_t XferRegister() {
  g.signOffAfterTransfer = false;
  if (g.xferRegistered) return 0;
  const char* name = g.record != nullptr ? g.record->name : "Qelbridge";
  int32_t rc = 0;
  for (const Registration& r : kRegistrations) {
    if (ToolRegister(r.cls, r.protocol, r.handler, name, 1) == 0) rc = -1;
  }
  g.xferRegistered = true;
  return rc;
}

void XferUnregister() {
  if (!g.xferRegistered) return;
  for (const Registration& r : kRegistrations) ToolUnRegister(r.cls, r.protocol, r.handler);
  g.xferRegistered = false;
}

bool XferRunning() { return x.running; }
// Starts the counts of a new batch at zero; bytesThis is left as it is.
void XferSetBatch(uint32_t bytes) {
  x.batch = bytes;
  x.bytesSession = 0;
  x.bytesWritten = 0;
}
// Sets the engine's own counter, not the record's blockNumber, which is what XferRequest sends.
void XferResume(uint32_t blockCounter) { x.blockCounter = blockCounter; }
void XferSetResumeFlag(bool on) { x.resume = on; }

// True means that the transfer has ended. An upload reports through x.running, because the member
// may decline inside XferCancelUpload; a declined download returns false with nothing changed.
bool XferCancel(bool ask) {
  if (!x.running) return false;
  if (x.upload) {
    // XFER_CANCEL_ASKING is 254, the same byte as XFER_CODE_REFUSED (0xFE), so the callee cannot
    // tell these two apart by value. The casts give both enumerators one type for the conditional.
    XferCancelUpload(static_cast<uint8_t>(ask ? uint32_t{XFER_CANCEL_ASKING} : uint32_t{XFER_CODE_CANCELLED}));
    return !x.running;
  }
  if (ask && QEmsg("Are you sure you want to cancel the file transfer?", "Download Manager", MB_YESNO) != IDYES) {
    return false;
  }
  XferAbort(true);
  return true;
}

// A paced packet names UploadSent as its completion routine; the others pass 0 and get no call
// back.
bool SendRaw(const uint8_t* bytes, uint32_t length, bool paced) {
  return QelwireSendPacket(bytes, length, paced ? reinterpret_cast<QelWord>(UploadSent) : 0, 0) != 0;
}

// A negative code leaves out the third byte. The code is an int so that XFER_CODE_FAILED arrives
// as 255 and is sent, rather than being taken for -1.
void PrepareReply(char second, int code) {
  x.reply[0] = 'x';
  x.reply[1] = static_cast<uint8_t>(second);
  x.reply[2] = code >= 0 ? static_cast<uint8_t>(code) : 0;
  x.replyLength = code >= 0 ? 3 : 2;
}

void SendReply() {
  if (x.replyLength != 0) SendRaw(x.reply, x.replyLength);
  // Cleared whether or not the link took the packet, so a second call sends nothing until a new
  // reply is prepared.
  x.replyLength = 0;
}

QelWord FileEvent(uint16_t event, std::vector<QelWord> args) {
  uint32_t rc = 0;
  return ToolSendList(TOOL_CLASS_FILE, SVC_FILE, event, &rc, static_cast<uint32_t>(args.size()), args.data());
}

uint32_t XferRequest(const XferRecord& record) {
  x.record = record;
  // The handlers get a pointer to x.record itself and run before the packet is built, so a change
  // they make, for instance to the block number, goes out in the request.
  FileEvent(FILE_EVENT_REQUEST, {reinterpret_cast<QelWord>(&x.record)});
  const XferRecord& r = x.record;
  // The file id and block number go high byte first, the request value low byte first: id
  // 0x00012345 is sent as 00 01 23 45, value 0x11223344 as 44 33 22 11.
  const uint8_t packet[14] = {
      static_cast<uint8_t>(r.replyFlag != 0 ? 'e' : 't'), 'k',
      static_cast<uint8_t>(r.fileId >> 24), static_cast<uint8_t>(r.fileId >> 16),
      static_cast<uint8_t>(r.fileId >> 8), static_cast<uint8_t>(r.fileId),
      // The request value goes back as it is stored.
      static_cast<uint8_t>(r.requestValue), static_cast<uint8_t>(r.requestValue >> 8),
      static_cast<uint8_t>(r.requestValue >> 16), static_cast<uint8_t>(r.requestValue >> 24),
      static_cast<uint8_t>(r.blockNumber >> 24), static_cast<uint8_t>(r.blockNumber >> 16),
      static_cast<uint8_t>(r.blockNumber >> 8), static_cast<uint8_t>(r.blockNumber),
  };
  return SendRaw(packet, sizeof packet) ? 1 : 0;
}

namespace {

// Clears what belongs to the former transfer and keeps only the XFER_FLAGS_KEPT bits. Block 1
// makes the next request start at the beginning. Ids, size and names are left to the two callers,
// which set them all.
void ClearForRefill(XferRecord* r) {
  r->flags &= XFER_FLAGS_KEPT;
  r->startTime = 0;
  r->blockNumber = 1;
  r->received = 0;
  r->zero27 = 0;
  r->fileName[0] = r->folder[0] = r->originalName[0] = '\0';
  // These are the elements 0, 13 and 78.
  r->further[0] = r->further[99 - 86] = r->further[164 - 86] = 0;
}

}  // namespace

// Layout of an entry: reply flag, three bytes of file id and four of size with the high byte
// first, but between them four of request value with the low byte first, then two zero-ended names
// from byte 12. Id bytes 01 02 03 give 0x010203.
void RecordFromEntry(const uint8_t* entry, uint32_t length, XferRecord* r) {
  ClearForRefill(r);
  // The entry is read within its length: a short one fills what it holds.
  uint8_t head[12] = {};
  if (entry != nullptr) memcpy(head, entry, length < sizeof head ? length : sizeof head);
  r->replyFlag = head[0];
  r->fileId = static_cast<uint32_t>(head[1]) << 16 | static_cast<uint32_t>(head[2]) << 8 | head[3];
  r->requestValue = static_cast<uint32_t>(head[4]) | static_cast<uint32_t>(head[5]) << 8 |
                    static_cast<uint32_t>(head[6]) << 16 | static_cast<uint32_t>(head[7]) << 24;
  r->size = static_cast<uint32_t>(head[8]) << 24 | static_cast<uint32_t>(head[9]) << 16 |
            static_cast<uint32_t>(head[10]) << 8 | head[11];
  std::string names[2];
  uint32_t at = 12;
  for (std::string& name : names) {
    while (entry != nullptr && at < length && entry[at] != 0) name += static_cast<char>(entry[at++]);
    // Steps over the ending zero. When the first name runs to the end of the entry, this leads
    // past the length and the second name stays empty.
    ++at;
  }
  CopyField(r->shortName, names[0].substr(0, 20).c_str());
  CopyField(r->displayName, names[1].substr(0, 33).c_str());
}

// The field order and widths must match XferParamsFromBytes exactly. The numbers take 4+4+4+2+4 =
// 18 bytes, and the texts follow at their full field sizes.
void XferParamsToBytes(const XferParams& p, uint8_t (&out)[XFER_PARAMS_BYTES]) {
  std::memset(out, 0, sizeof out);
  qel::ByteWriter w(out);
  w.u32le(p.fileId);
  w.u32le(p.size);
  w.u32le(p.requestValue);
  w.u16le(p.direction);
  w.u32le(p.replyFlag);
  w.bytes(p.shortName, sizeof p.shortName);
  w.bytes(p.displayName, sizeof p.displayName);
  w.bytes(p.text, sizeof p.text);
}

XferParams XferParamsFromBytes(const uint8_t* bytes) {
  qel::ByteReader r(std::span<const uint8_t>(bytes, XFER_PARAMS_BYTES));
  XferParams p{};
  p.fileId = r.u32le();
  p.size = r.u32le();
  p.requestValue = r.u32le();
  p.direction = r.u16le();
  p.replyFlag = r.u32le();
  r.bytes(p.shortName, sizeof p.shortName);
  r.bytes(p.displayName, sizeof p.displayName);
  r.bytes(p.text, sizeof p.text);
  // The texts are fixed fields: a sender's text that fills one is cut there.
  p.shortName[sizeof p.shortName - 1] = '\0';
  p.displayName[sizeof p.displayName - 1] = '\0';
  p.text[sizeof p.text - 1] = '\0';
  return p;
}

void RecordFromParams(const XferParams& p, XferRecord* r) {
  ClearForRefill(r);
  r->fileId = p.fileId;
  r->size = p.size;
  // RecordFromEntry stores this value without such a call; XferRequest sends whatever the record
  // holds, low byte first.
  r->requestValue = Flipitdw(p.requestValue);
  // Tested rather than cut to a byte: a flag of 256 would otherwise become 0.
  r->replyFlag = static_cast<uint8_t>(p.replyFlag != 0 ? 1 : 0);
  // The sizes hold the names to 20 and 33 characters plus the ending zero, the same limits as in
  // RecordFromEntry.
  char shortName[21], displayName[34];
  CopyField(shortName, p.shortName);
  CopyField(displayName, p.displayName);
  CopyField(r->shortName, shortName);
  CopyField(r->displayName, displayName);
}

std::string DownloadFolder(int drive) {
  char folder[MAX_PATH] = {};
  // A stored folder wins over the drive; a missing or empty one falls through to the drive's
  // current folder.
  if (DB_GetStringSized(GID_DOWNLOAD_FOLDER, folder, sizeof folder) != nullptr && folder[0] != '\0') return folder;
  return QELGetCurrentDirectory(drive);
}

}  // namespace qelbridge
