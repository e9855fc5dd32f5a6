// The host's questions about files: the size of a file to upload ("td"),
// a file for the member to pick for an upload ("th"), where to save a
// download ("tD") and the path of the download ("ta").
#include <cstring>

#include "qel/file_util.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qel/mem.h"
#include "qellocale.h"
#include "xfer_internal.h"

namespace qelbridge {

namespace {

// A name within a question, read up to its zero or the question's end.
std::string NameAt(const uint8_t* data, uint32_t length, uint32_t at) {
  std::string name;
  while (data != nullptr && at < length && data[at] != 0) name += static_cast<char>(data[at++]);
  return name;
}

std::string ServiceText(QelWord word) { return word != 0 ? reinterpret_cast<const char*>(word) : ""; }

void SplitIntoRecord(const std::string& path) {
  char folder[MAX_PATH] = {};
  GetFileSpecPath(path.c_str(), folder);
  CopyField(x.record.folder, folder);
  CopyField(x.record.fileName, GetFileName(path.c_str()));
}

void Refuse() {
  const uint8_t reply[2] = {'e', 'K'};
  SendRaw(reply, sizeof reply);
}

}  // namespace

void AnswerUploadFile(const uint8_t* data, uint32_t length) {
  if (x.running) {
    QEmsg(Text(4024).c_str(), Text(4025).c_str(), MB_OK);
    return;
  }
  if (data == nullptr || length < 2) return;
  // Only files in the download folder are told of; every unset byte is 0.
  const std::string name = MakeCompatibleLeafName(NameAt(data, length, 3).c_str());
  const std::string path = Join(DownloadFolder('C'), name);
  const bool found = !name.empty() && !path.empty() && IsFile(path.c_str()) != 0;
  std::vector<uint8_t> reply(found ? name.size() + 212 : 3, 0);
  reply[0] = data[0];
  reply[1] = data[1];
  reply[2] = found ? 0 : 0xFF;
  if (found) {
    const uint32_t size = QELGetFileSize(path.c_str());
    reply[3] = static_cast<uint8_t>(size);
    reply[4] = static_cast<uint8_t>(size >> 8);
    reply[5] = static_cast<uint8_t>(size >> 16);
    memcpy(reply.data() + 21, name.data(), name.size());
  }
  SendRaw(reply.data(), static_cast<uint32_t>(reply.size()));
}

void AnswerUploadPick(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length < 2) return;
  uint32_t rc = 0;
  const std::string chosen = ServiceText(
      ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, MSG_FILE_OPEN_DIALOG, &rc, 1, reinterpret_cast<QelWord>(Text(4025).c_str())));
  if (chosen.empty()) return;
  x.picked = chosen;  // the one file outside the download folder an upload may read
  std::vector<uint8_t> reply(chosen.size() + 54, 0);
  reply[0] = data[0];
  reply[1] = data[1];
  reply[2] = 1;
  memcpy(reply.data() + 3, chosen.data(), chosen.size());
  SendRaw(reply.data(), static_cast<uint32_t>(reply.size()));
}

void AnswerDownloadName(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length < 9) return;
  const uint32_t size = static_cast<uint32_t>(data[2]) << 24 | static_cast<uint32_t>(data[3]) << 16 |
                        static_cast<uint32_t>(data[4]) << 8 | data[5];
  const uint8_t language = data[6];
  // The code page as the stream hands it (the language library reads it so).
  const uint16_t code = static_cast<uint16_t>(data[7] | data[8] << 8);
  std::string name = NameAt(data, length, 9);
  if (language != 0 && code != 0) {
    if (char* converted = QellocaleFromHost(name.c_str(), static_cast<uint32_t>(name.size()), code)) {
      name = converted;
      Mem_Free2(converted);
    }
  }
  if (x.running) {
    QEmsg(Text(4026).c_str(), Text(4025).c_str(), MB_OK);
    return Refuse();
  }
  const std::string leaf = MakeCompatibleLeafName(name.c_str());
  const std::string folder = DownloadFolder('C');
  uint32_t rc = 0;
  const std::string chosen = ServiceText(ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, MSG_FILE_SAVE_DIALOG, &rc, 6,
                                                     reinterpret_cast<QelWord>(folder.c_str()),
                                                     reinterpret_cast<QelWord>(leaf.c_str()),
                                                     reinterpret_cast<QelWord>(Text(4022).c_str()), 0,
                                                     static_cast<QelWord>(-1), size));
  if (chosen.empty()) return Refuse();
  SplitIntoRecord(chosen);
  // The name as the host takes it, and the code page it is announced in.
  QellocaleToHostRecord host = {x.record.fileName, static_cast<uint32_t>(strlen(x.record.fileName)), 0, 1};
  char* converted = QellocaleToHost(&host);
  std::string sent = converted != nullptr ? std::string(converted, host.length) : x.record.fileName;
  Mem_Free2(converted);
  const uint16_t hostCode = host.code;
  if (sent.size() > 65) sent.resize(65);
  std::vector<uint8_t> reply = {'u', static_cast<uint8_t>(x.record.replyFlag != 0 ? 'j' : 'J'), 0,
                                static_cast<uint8_t>(sent.size()), static_cast<uint8_t>(hostCode >> 8),
                                static_cast<uint8_t>(hostCode)};
  reply.insert(reply.end(), sent.begin(), sent.end());
  SendRaw(reply.data(), static_cast<uint32_t>(reply.size()));
}

void AnswerDownloadPath() {
  if (x.running) {
    QEmsg(Text(4026).c_str(), Text(4025).c_str(), MB_OK);
    return Refuse();
  }
  const std::string path = MakeCompatibleFileName(Join(x.record.folder, x.record.fileName).c_str());
  std::vector<uint8_t> reply = {'e', static_cast<uint8_t>(x.record.replyFlag != 0 ? 'j' : 'J'), 0, 0, 0, 0};
  reply.insert(reply.end(), path.begin(), path.end());
  SendRaw(reply.data(), static_cast<uint32_t>(reply.size()));
  SplitIntoRecord(path);
}

}  // namespace qelbridge
