// The transfer engine's parts share its one state record and these calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge_internal.h"

namespace qelbridge {

// Reply tokens and codes.
enum : uint8_t {
  XFER_CODE_FAILED = 0xFF,
  XFER_CODE_REFUSED = 0xFE,
  XFER_CODE_CANCELLED = 0xFD,
};
// The host's flag byte of a begin packet.
enum : uint8_t { HOST_UPLOAD = 0x80, HOST_FULL_PATH = 0x40, HOST_SHOW_PROGRESS = 0x20 };

enum : uint32_t {
  XFER_BUFFER_SIZE = 16384,
  XFER_WINDOW = 4096,           // uploads mark each 4096 bytes sent
  XFER_PACKETS_PER_CALL = 9,
  XFER_DEFAULT_UPLOAD_BLOCK = 112,
  XFER_CANCEL_ASKING = 254,     // an upload cancel the member confirms
};

// Records of the tool's own choosing.
enum : uint32_t {
  GID_DOWNLOAD_FOLDER = 0x1402000E,
  GID_CONNECT_SPEED = 0x14020028,  // u16, stored byte-swapped
  GID_THUMB_SIZE = 0x14020029,
  GID_THUMB_KIND = 0x1402002A,
};

struct XferEngine {
  bool running = false;
  uint8_t hostFlags = 0;
  // The reply being prepared: its bytes and how many go out (0: none).
  uint8_t reply[3] = {};
  uint32_t replyLength = 0;
  uint8_t buffer[XFER_BUFFER_SIZE] = {};  // file bytes not yet written
  uint32_t used = 0;
  HANDLE file = nullptr;
  uint64_t filePos = 0;         // bytes in the file
  uint64_t spaceSeen = 0;       // free bytes known to remain on the download's disk
  uint32_t bytesThis = 0, bytesSession = 0, bytesWritten = 0;
  uint32_t size = 0;
  uint32_t batch = 0;
  bool resume = false;
  uint32_t blockCounter = 1;
  bool spool = false;
  bool escape = false;
  uint8_t trailer[2] = {};
  uint32_t trailerCount = 0;
  bool rle = false;
  uint32_t uploadBlock = XFER_DEFAULT_UPLOAD_BLOCK;
  bool requested = false;
  uint32_t progressForm = GID_FORM_XFER_PROGRESS;
  XferRecord record{};
  XferParams params{};
  bool sized = false;
  uint8_t thumbToken = 0;
  // Timing of the transfer for the time-left text.
  bool timing = false;
  uint32_t startTick = 0;
  uint32_t lastPercent = 101;
  // Uploads.
  bool upload = false;
  HANDLE uploadFile = nullptr;
  uint32_t uploadSent = 0;      // file bytes taken into packets
  std::vector<uint8_t> thumb;   // thumbnail bytes still to go
  bool thumbDone = true;
  QelWord thumbHandle = 0;
  bool uploadEnded = false;
  // The file the member picked through "th" (an upload may read it).
  std::string picked;
  uint16_t spoolSlot = 0;
};
extern XferEngine x;

// Sends a raw packet to the host. True when the link took it.
bool SendRaw(const uint8_t* bytes, uint32_t length, bool paced = false);
// The reply bytes prepared.
void PrepareReply(char second, int code = -1);
void SendReply();
// File events to the handlers (TOOL_CLASS_FILE, protocol SVC_FILE).
QelWord FileEvent(uint16_t event, std::vector<QelWord> args);
// Sends the request for the record's file.
uint32_t XferRequest(const XferRecord& record);

// Filling the record.
void RecordFromEntry(const uint8_t* entry, uint32_t length, XferRecord* record);
void RecordFromParams(const XferParams& params, XferRecord* record);
// The download folder (GID_DOWNLOAD_FOLDER, else the current folder of the
// given drive letter, 0 for the current drive).
std::string DownloadFolder(int drive);

// Beginning and receiving (xfer_receive.cpp).
void XferBegin(const uint8_t* data, uint32_t length, bool sized);
void XferReceive(uint16_t token, const uint8_t* data, uint32_t length);
void XferAbort(bool cancelled);
void XferEnd();

// Uploads (xfer_upload.cpp).
bool XferOpenUpload(const std::string& path);
void XferSendBlocks();
void XferCancelUpload(uint8_t code);
void XferCloseUpload();
// The communications library's completion routine of paced upload packets.
void UploadSent(QelWord context);

// The host's questions (xfer_questions.cpp).
void AnswerUploadFile(const uint8_t* data, uint32_t length);
void AnswerUploadPick(const uint8_t* data, uint32_t length);
void AnswerDownloadName(const uint8_t* data, uint32_t length);
void AnswerDownloadPath();

// Progress (xfer_progress.cpp).
void XferShowProgress();
void XferUpdateProgress();
std::string XferTimeLeftText(uint32_t total, uint32_t done, const std::string& word, bool estimate);
uint32_t XferEstimateMinutes(uint32_t size);
uint32_t XferConnectSpeed();
void XferQueueCheck();
void XferStatusLine(const std::string& text);
// A message of the engine: a status line when the sign-off or requested
// flag is set, else a box.
void XferReport(const std::string& text, const char* boxTitle);

// The spool list (xfer_spool.cpp).
void SpoolCheck(const uint8_t* entry, uint32_t length);
void SpoolStore(const XferRecord& record);
void SpoolDelete(uint32_t fileId);  // the spool file and its entry
void SpoolForget(uint32_t fileId);  // the entry only (the file stays)
std::string SpoolFolder();

}  // namespace qelbridge
