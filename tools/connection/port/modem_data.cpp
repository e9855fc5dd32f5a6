// The driver's data blocks (a device's and a connection's), their stored
// frames, and the device commands the communications library routes to the
// driver (MsgFunc), as a table of handlers.
#include <cstddef>
#include <cstring>

#include "modem_files.h"
#include "port_internal.h"
#include "ppp_binding.h"
#include "qel/database.h"
#include "qel/mem.h"
#include "qel/packing.h"

namespace qelport {

namespace {

// Turns numbered commands with two untyped words into calls on device and connection blocks:
// MsgFunc finds the code in kCommands and runs that row's handler, which casts the words to what
// the command expects. The two field tables drive writing, reading and freeing of the blocks, so a
// stored field is described in one place. Texts in a block belong to that block, so copying a
// block duplicates them and freeing it releases them. The dialling settings also live in database
// records, written by SetDeviceValues and read back by ReloadNumbers. NextModel keeps its place
// between calls in g_walk.
constexpr HeapFieldTableOf<11> kDeviceTable = {
    sizeof(ModemDeviceData),
    {{1, HEAP_FIELD_U16, offsetof(ModemDeviceData, port), 0},
     {2, HEAP_FIELD_U32, offsetof(ModemDeviceData, speed), 0},
     {3, HEAP_FIELD_S16, offsetof(ModemDeviceData, touchTone), 0},
     {4, HEAP_FIELD_S16, offsetof(ModemDeviceData, outsideLine), 0},
     {5, HEAP_FIELD_S16, offsetof(ModemDeviceData, callWaiting), 0},
     {13, HEAP_FIELD_CHARS, offsetof(ModemDeviceData, model), MODEM_MODEL_SIZE},
     {11, HEAP_FIELD_U16, offsetof(ModemDeviceData, speaker), 0},
     {8, HEAP_FIELD_STRING, offsetof(ModemDeviceData, callWaitingCode), 0},
     {9, HEAP_FIELD_STRING, offsetof(ModemDeviceData, outsidePrefix), 0},
     {12, HEAP_FIELD_S16, offsetof(ModemDeviceData, phoneLine), 0},
     {0, 0, 0, 0}}};

// Where both tables use an id it stands for the same field; 8 is the call waiting code in both.
// The size argument counts the closing zero row, so 16 fields and the end make 17. The fields
// model and portRecord are left out: FreeConnectionData frees the one by hand and DataIo sets the
// other after a read.
constexpr HeapFieldTableOf<17> kConnectionTable = {
    sizeof(ModemConnectionData),
    {{1, HEAP_FIELD_U16, offsetof(ModemConnectionData, port), 0},
     {2, HEAP_FIELD_U32, offsetof(ModemConnectionData, speed), 0},
     {3, HEAP_FIELD_S16, offsetof(ModemConnectionData, touchTone), 0},
     {4, HEAP_FIELD_S16, offsetof(ModemConnectionData, outsideLine), 0},
     {5, HEAP_FIELD_S16, offsetof(ModemConnectionData, callWaiting), 0},
     {6, HEAP_FIELD_STRING, offsetof(ModemConnectionData, number), 0},
     {7, HEAP_FIELD_STRING, offsetof(ModemConnectionData, network), 0},
     {8, HEAP_FIELD_STRING, offsetof(ModemConnectionData, callWaitingCode), 0},
     {9, HEAP_FIELD_STRING, offsetof(ModemConnectionData, outsidePrefix), 0},
     {11, HEAP_FIELD_U16, offsetof(ModemConnectionData, speaker), 0},
     {14, HEAP_FIELD_STRING, offsetof(ModemConnectionData, linkLocality), 0},
     {15, HEAP_FIELD_STRING, offsetof(ModemConnectionData, linkArea), 0},
     {16, HEAP_FIELD_STRING, offsetof(ModemConnectionData, linkNumber), 0},
     {17, HEAP_FIELD_U32, offsetof(ModemConnectionData, linkState), 0},
     {18, HEAP_FIELD_U32, offsetof(ModemConnectionData, linkIndex), 0},
     {19, HEAP_FIELD_U32, offsetof(ModemConnectionData, linkPosition), 0},
     {0, 0, 0, 0}}};

// The packed value has 20 in its top byte and 143 at the bottom, 0x1400008F; the four below differ
// from it in the low part.
constexpr uint32_t kTouchToneGid = (20u << 24) | 143u;
constexpr uint32_t kOutsideLineGid = (20u << 24) | 144u;
constexpr uint32_t kCallWaitingGid = (20u << 24) | 145u;
constexpr uint32_t kPrefixGid = (20u << 24) | 146u;
constexpr uint32_t kCodeGid = (20u << 24) | 147u;

#define MODEM_TYPE_NAME "Modem (telephone line connection)"

// Gives a missing text an allocated empty one, so that later code can read the field as text and
// free it like the others.
void EmptyIfNull(char** field) {
  if (*field == nullptr) *field = NewText("");
}

// A text of a record: its own copy, or an empty one.
char* RecordText(uint32_t gid) {
  // Zeroed first, so a read that stores nothing leaves an empty text.
  char text[256] = {};
  DB_GetStringSized(gid, text, sizeof text);
  return NewText(DiallingText(text) ? text : "");
}

// One shape for all handlers, so that a table can hold them. What a and b mean, and whether the
// result is a flag, a number or a pointer, depends on the command.
typedef QelWord (*Command)(QelwirePortRecord* port, QelWord a, QelWord b);

// A bare cast: nothing checks that the word really points to a T, so a handler must match its
// command and test for null before using the pointer.
template <typename T>
T* P(QelWord w) {
  return reinterpret_cast<T*>(w);
}

QelWord One(QelwirePortRecord*, QelWord, QelWord) { return 1; }
QelWord Zero(QelwirePortRecord*, QelWord, QelWord) { return 0; }

QelWord NewConnection(QelwirePortRecord* port, QelWord a, QelWord) {
  return reinterpret_cast<QelWord>(NewConnectionData(P<ModemDeviceData>(a), port));
}

// Serves both directions for both kinds of block. A nonzero direction appends io->data to the
// buffer; zero builds a new block from io->bytes and hands it back through io->data, with the
// count in io->consumed. The result is 0 for a null request, for nothing to write and for a frame
// that cannot be expanded.
QelWord DataIo(const HeapFieldTable* table, bool device, QelwirePortRecord* port, QelWord a, QelWord direction) {
  auto* io = P<DiceDataIo>(a);
  if (io == nullptr) return 0;
  if (direction != 0) {
    if (io->data == nullptr) return 0;
    // The append may return a different buffer, so the pointer is stored back, and the offset goes
    // in by address so that the call can update it.
    io->buffer = HeapAppendCollapseData(io->data, table, io->buffer, &io->offset);
    return io->buffer != nullptr ? 1 : 0;
  }
  // Cleared ahead of the checks, so a failed read leaves no block or count from an earlier
  // request.
  io->data = nullptr;
  io->consumed = 0;
  // HeapExpandData is given no length, so the frame has to be checked against the available bytes
  // before that call.
  if (!DiceFrameFits(io->bytes, io->available)) return 0;
  uint32_t consumed = 0;
  void* block = HeapExpandData(io->bytes, nullptr, table, &consumed);
  if (block == nullptr) return 0;
  if (device) {
    auto* d = static_cast<ModemDeviceData*>(block);
    // The port record is a pointer of the running program and not in the table, so it is set after
    // the block is expanded.
    d->portRecord = port;
    EmptyIfNull(&d->callWaitingCode);
    EmptyIfNull(&d->outsidePrefix);
    if (d->model[0] == 0 && io->defaultName != nullptr) snprintf(d->model, sizeof d->model, "%s", io->defaultName);
    // An index outside the port table becomes 0 instead of failing the whole read.
    if (d->port >= MODEM_PORT_COUNT) d->port = 0;
  } else {
    auto* c = static_cast<ModemConnectionData*>(block);
    c->portRecord = port;
    EmptyIfNull(&c->number);
    EmptyIfNull(&c->network);
    EmptyIfNull(&c->callWaitingCode);
    EmptyIfNull(&c->outsidePrefix);
    if (c->port >= MODEM_PORT_COUNT) c->port = 0;
  }
  io->data = block;
  io->consumed = consumed;
  return 1;
}

QelWord DeviceIo(QelwirePortRecord* port, QelWord a, QelWord b) {
  return DataIo(kDeviceTable.table(), true, port, a, b);
}
QelWord ConnectionIo(QelwirePortRecord* port, QelWord a, QelWord b) {
  return DataIo(kConnectionTable.table(), false, port, a, b);
}

QelWord GetPort(QelwirePortRecord* port, QelWord, QelWord) { return reinterpret_cast<QelWord>(port); }

QelWord FreeDevice(QelwirePortRecord*, QelWord a, QelWord) {
  if (a == 0) return 0;
  FreeDeviceData(P<ModemDeviceData>(a));
  return 1;
}

QelWord FreeConnection(QelwirePortRecord*, QelWord a, QelWord) {
  if (a == 0) return 0;
  FreeConnectionData(P<ModemConnectionData>(a));
  return 1;
}

QelWord SetupActionCmd(QelwirePortRecord*, QelWord a, QelWord b) {
  SetupAction(static_cast<uint32_t>(a), P<DiceDeviceRecord>(b));
  return 0;
}

// With a null a the name comes back as a new text. Otherwise it is written to the caller's buffer
// of b bytes and a itself is returned; a b of 6 gives "Modem", and a b of 0 leaves the buffer
// untouched.
QelWord TypeName(QelwirePortRecord*, QelWord a, QelWord b) {
  if (a == 0) return reinterpret_cast<QelWord>(NewText(MODEM_TYPE_NAME));
  if (b != 0) snprintf(P<char>(a), static_cast<size_t>(b), "%s", MODEM_TYPE_NAME);
  return a;
}

// Hands out the block's own text and not a copy, so the caller must not free it or keep it beyond
// the block's life.
QelWord GetNetwork(QelwirePortRecord*, QelWord a, QelWord) {
  return a != 0 ? reinterpret_cast<QelWord>(P<ModemConnectionData>(a)->network) : 0;
}

QelWord SetNetwork(QelwirePortRecord*, QelWord a, QelWord b) {
  if (a == 0) return 0;
  // A null name is stored as an empty text, which keeps the field from becoming null through this
  // command.
  ReplaceText(&P<ModemConnectionData>(a)->network, P<const char>(b) != nullptr ? P<const char>(b) : "");
  return 1;
}

QelWord ConnectCmd(QelwirePortRecord* port, QelWord a, QelWord b) {
  return Connect(port, P<DiceConnectionRecord>(a), P<const char>(b));
}

QelWord AbortCmd(QelwirePortRecord*, QelWord a, QelWord) { return Abort(static_cast<uint32_t>(a)); }

QelWord ApplyModel(QelwirePortRecord*, QelWord a, QelWord) {
  auto* device = P<DiceDeviceRecord>(a);
  if (device == nullptr) return 0;
  const std::string model = BareModelName(device->name);
  // A section that already exists in the custom file is kept, so settings changed there survive
  // choosing the same model again.
  if (!ProfileSectionExists(MODEMS_CUSTOM, model.c_str())) ProfileCopyModel(model.c_str());
  if (auto* d = static_cast<ModemDeviceData*>(device->driverData)) d->speaker = MODEM_SPEAKER_DEFAULT;
  return 1;
}

QelWord SetModelProfile(QelwirePortRecord*, QelWord a, QelWord b) {
  if (a == 0) return 0;
  const std::string model = BareModelName(P<const char>(a));
  // A nonzero b forces the copy even when the custom section exists; with b at 0 this works as in
  // ApplyModel.
  if (b != 0 || !ProfileSectionExists(MODEMS_CUSTOM, model.c_str())) ProfileCopyModel(model.c_str());
  return 1;
}

QelWord ShowCmd(QelwirePortRecord*, QelWord a, QelWord b) {
  Show(static_cast<uint32_t>(a), b);
  return 1;
}

// The walk of model names over the modem database.
struct ModelWalk {
  std::string text;
  size_t at = 0;
  bool open = false;
};
ModelWalk g_walk;

// Returns the next section name as a new text. The first call loads the database, and later calls
// go on from g_walk.at, so there is one walk at a time for the whole process. When a call yields
// no name, the walk is reset and 0 returned, and the call after that starts again from the top.
QelWord NextModel(QelwirePortRecord*, QelWord, QelWord) {
  if (!g_walk.open) {
    g_walk.open = ProfileLoad(MODEMS_DATABASE, &g_walk.text);
    g_walk.at = 0;
  }
  std::string name;
  while (g_walk.open) {
    const size_t open = g_walk.text.find('[', g_walk.at);
    if (open == std::string::npos) break;
    // A bracket inside a comment line names no section.
    const size_t lineStart = g_walk.text.rfind('\n', open);
    // Without a newline before the bracket the line is the first of the text and starts at 0.
    const size_t first = lineStart == std::string::npos ? 0 : lineStart + 1;
    const size_t firstChar = g_walk.text.find_first_not_of(" \t", first);
    // Line ends stop the search too, so a bracket left open cannot take in the following lines; it
    // is skipped by the test for the closing bracket below.
    const size_t close = g_walk.text.find_first_of("]\r\n", open + 1);
    // Moved on before either skip, so that the loop makes progress past a rejected bracket.
    g_walk.at = close == std::string::npos ? g_walk.text.size() : close + 1;
    // For the text "; [Old]", a newline and "[New]", the first bracket is at 2 and its line starts
    // with a semicolon, so the search resumes at 7. The next bracket is at 8, its close at 12, and
    // the name is the 3 characters from 9.
    if (firstChar != std::string::npos && g_walk.text[firstChar] == ';') continue;
    if (close == std::string::npos || g_walk.text[close] != ']') continue;
    name = g_walk.text.substr(open + 1, std::min<size_t>(close - open - 1, 254));
    break;
  }
  if (name.empty()) {
    g_walk = ModelWalk{};
    return 0;
  }
  return reinterpret_cast<QelWord>(NewText(name.c_str()));
}

// An existing connection block is kept and returned, with just its port taken from the device.
// Without one, a new block is made from the device, or a bare one when there is no device either.
QelWord CopyConnection(QelwirePortRecord* port, QelWord a, QelWord b) {
  auto* device = P<ModemDeviceData>(a);
  auto* data = P<ModemConnectionData>(b);
  if (data != nullptr) {
    if (device != nullptr && device->port < MODEM_PORT_COUNT) data->port = device->port;
    return b;
  }
  if (device != nullptr) return reinterpret_cast<QelWord>(NewConnectionData(device, port));
  return reinterpret_cast<QelWord>(Mem_StdAlloc2(sizeof(ModemConnectionData), 0));
}

QelWord CopyDevice(QelwirePortRecord*, QelWord a, QelWord b) {
  return reinterpret_cast<QelWord>(CopyDeviceData(P<ModemDeviceData>(a), P<ModemDeviceData>(b)));
}

QelWord GetSpeed(QelwirePortRecord*, QelWord, QelWord) { return ConnectSpeed(); }

// Stores the values twice, in the device block and in the database records, so that ReloadNumbers
// can later bring a connection block up to date from the records.
QelWord SetDeviceValues(QelwirePortRecord*, QelWord a, QelWord b) {
  auto* d = P<ModemDeviceData>(a);
  const auto* v = P<const DiceDeviceValues>(b);
  if (d == nullptr || v == nullptr) return 0;
  d->speed = v->speed;
  d->callWaiting = v->callWaiting;
  d->outsideLine = v->outsideLine;
  d->touchTone = v->touchTone;
  PutRecordValue(kCallWaitingGid, v->callWaiting);
  PutRecordValue(kOutsideLineGid, v->outsideLine);
  PutRecordValue(kTouchToneGid, v->touchTone);
  // A text that is null or fails DiallingText leaves both the block and the record as they were;
  // the other values are still stored and the result is still 1.
  if (v->callWaitingCode != nullptr && DiallingText(v->callWaitingCode)) {
    ReplaceText(&d->callWaitingCode, v->callWaitingCode);
    PutRecordText(kCodeGid, v->callWaitingCode);
  }
  if (v->outsidePrefix != nullptr && DiallingText(v->outsidePrefix)) {
    ReplaceText(&d->outsidePrefix, v->outsidePrefix);
    PutRecordText(kPrefixGid, v->outsidePrefix);
  }
  // An index out of range means the port stays as it is.
  if (v->port < MODEM_PORT_COUNT) d->port = v->port;
  if (v->model != nullptr) snprintf(d->model, sizeof d->model, "%s", v->model);
  d->speaker = MODEM_SPEAKER_DEFAULT;
  return 1;
}

QelWord SetNumber(QelwirePortRecord*, QelWord a, QelWord b) {
  auto* data = P<ModemConnectionData>(a);
  const char* number = P<const char>(b) != nullptr ? P<const char>(b) : "";
  // The number is checked before anything is changed, so a refused one leaves the old number in
  // place.
  if (data == nullptr || !DiallingText(number)) return 0;
  ReplaceText(&data->number, number);
  return 1;
}

// Moves the user's setup command into a section of the custom file, named by text 29007, and then
// deletes the user file.
QelWord MakeCustomProfile(QelwirePortRecord*, QelWord, QelWord) {
  const std::string section = Text(29007);
  char setup[256] = {};
  ProfileReadDefault(MODEMS_USER, "Commands", "Setup", "None", setup, sizeof setup);
  // Setup must contain the two characters ^ and M. The fallback "None" has neither, so a missing
  // key ends here with nothing written or deleted.
  if (strstr(setup, "^M") == nullptr) return 0;
  // A new section starts as a copy of the DEFAULT body, so it has the other keys as well; an
  // existing section is not overwritten.
  if (!ProfileSectionExists(MODEMS_CUSTOM, section.c_str())) {
    std::string database;
    size_t begin = 0, end = 0;
    if (ProfileLoad(MODEMS_DATABASE, &database) && ProfileFindSection(database, "DEFAULT", &begin, &end)) {
      ProfileWriteBody(MODEMS_CUSTOM, section.c_str(), database.substr(begin, end - begin));
    }
  }
  // Written after the body, so that the user's Setup is the one that stands in the section.
  const bool written = ProfileWriteKey(MODEMS_CUSTOM, section.c_str(), "Setup", setup);
  char path[MAX_PATH * 2] = {};
  DeleteFile(LoaderMakeAppFileSpec(path, MODEMS_USER));
  return written ? 1 : 0;
}

// Takes over the name: it is freed when the model is unknown and when a prefixed text replaces it.
// The caller must go on with the returned pointer and forget the one passed in.
QelWord CheckModelName(QelwirePortRecord*, QelWord a, QelWord) {
  auto* name = P<char>(a);
  if (name == nullptr) return 0;
  const std::string model = BareModelName(name);
  if (!ProfileSectionExists(MODEMS_DATABASE, model.c_str())) {
    Mem_Free2(name);  // the name was handed over
    return 0;
  }
  // A name that already holds the prefix goes back as the same block, so the prefix is not added
  // twice.
  if (strstr(name, MODEM_NAME_PREFIX) != nullptr) return a;
  char* full = NewText((std::string(MODEM_NAME_PREFIX) + name).c_str());
  Mem_Free2(name);
  return reinterpret_cast<QelWord>(full);
}

// May return a new text or the very pointer it was given, and does not free the name, so a caller
// has to compare the two before freeing anything.
QelWord ModelDisplayName(QelwirePortRecord*, QelWord a, QelWord) {
  const char* name = P<const char>(a);
  if (name == nullptr) return 0;
  if (strncmp(name, MODEM_NAME_PORT, strlen(MODEM_NAME_PORT)) == 0) {
    return reinterpret_cast<QelWord>(NewText((std::string(MODEM_STANDARD_MODEL) + name).c_str()));
  }
  // A name of 0 or 1 characters is treated as no name.
  if (strlen(name) < 2) return reinterpret_cast<QelWord>(NewText(MODEM_STANDARD_MODEL));
  return a;
}

QelWord FailureTextCmd(QelwirePortRecord*, QelWord a, QelWord) {
  return reinterpret_cast<QelWord>(FailureText(static_cast<uint32_t>(a)));
}

QelWord IsPppConnected(QelwirePortRecord*, QelWord, QelWord) { return PppIsConnected() != 0 ? 1 : 0; }

// The counterpart of SetDeviceValues: takes the current dialling settings from the records into a
// connection block that was made earlier. The number and network are not touched.
QelWord ReloadNumbers(QelwirePortRecord*, QelWord a, QelWord) {
  auto* data = P<ModemConnectionData>(a);
  if (data == nullptr) return 0;
  data->touchTone = RecordValue(kTouchToneGid);
  data->outsideLine = RecordValue(kOutsideLineGid);
  data->callWaiting = RecordValue(kCallWaitingGid);
  // The block owns its old text, so that is freed before the pointer is replaced.
  Mem_Free2(data->outsidePrefix);
  data->outsidePrefix = RecordText(kPrefixGid);
  Mem_Free2(data->callWaitingCode);
  data->callWaitingCode = RecordText(kCodeGid);
  return 1;
}

QelWord DefaultNetwork(QelwirePortRecord*, QelWord, QelWord) {
  // A block of fixed size: the text is cut to 254 characters and its end mark.
  auto* block = static_cast<char*>(Mem_StdAlloc2(255, 0));
  if (block != nullptr) snprintf(block, 255, "%s", Text(29006).c_str());
  return reinterpret_cast<QelWord>(block);
}

// Two commands share this handler, so the value depends on a being null or not and not on the
// command.
QelWord Stamp(QelwirePortRecord*, QelWord a, QelWord) { return a != 0 ? 0x01016BD1u : 0x01015757u; }

QelWord LinkEntry(QelwirePortRecord*, QelWord a, QelWord b) {
  return a != 0 ? LinkAccessEntry(P<ModemConnectionData>(a), b) : 0;
}

QelWord ReportConnectionCmd(QelwirePortRecord*, QelWord a, QelWord b) {
  ReportConnection(P<const ModemConnectionData>(a), P<const DiceReportTarget>(b));
  return 0;
}

QelWord ReportDeviceCmd(QelwirePortRecord*, QelWord a, QelWord b) {
  ReportDevice(P<const ModemDeviceData>(a), P<const DiceReportTarget>(b));
  return 0;
}

struct CommandRow {
  uint32_t code;
  Command fn;
};
// Searched from the top and the first matching code wins, so a code entered twice would hide its
// second row. The order has no other meaning.
const CommandRow kCommands[] = {
    {DEVCMD_PING_OLD, One},
    {DEVCMD_NEW_CONNECTION_DATA, NewConnection},
    {DEVCMD_DEVICE_DATA_IO, DeviceIo},
    {DEVCMD_CONNECTION_DATA_IO, ConnectionIo},
    {DEVCMD_GET_PORT, GetPort},
    {DEVCMD_FREE_DEVICE_DATA, FreeDevice},
    {DEVCMD_FREE_CONNECTION_DATA, FreeConnection},
    {DEVCMD_SETUP_ACTION, SetupActionCmd},
    {DEVCMD_GET_TYPE_NAME, TypeName},
    {DEVCMD_GET_NETWORK, GetNetwork},
    {DEVCMD_SET_NETWORK, SetNetwork},
    {DEVCMD_CONNECT, ConnectCmd},
    {DEVCMD_ABORT, AbortCmd},
    {DEVCMD_APPLY_MODEL, ApplyModel},
    {DEVCMD_NOP_114, One},
    {DEVCMD_SET_MODEL_PROFILE, SetModelProfile},
    {DEVCMD_SHOW, ShowCmd},
    {DEVCMD_NEXT_MODEL, NextModel},
    {DEVCMD_COPY_CONNECTION_DATA, CopyConnection},
    {DEVCMD_COPY_DEVICE_DATA, CopyDevice},
    {DEVCMD_GET_SPEED, GetSpeed},
    {DEVCMD_121, Zero},
    {DEVCMD_SET_DEVICE_VALUES, SetDeviceValues},
    {DEVCMD_SET_NUMBER, SetNumber},
    {DEVCMD_MAKE_CUSTOM_PROFILE, MakeCustomProfile},
    {DEVCMD_CHECK_MODEL_NAME, CheckModelName},
    {DEVCMD_MODEL_DISPLAY_NAME, ModelDisplayName},
    {DEVCMD_PING, One},
    {DEVCMD_FAILURE_TEXT, FailureTextCmd},
    {DEVCMD_IS_PPP_CONNECTED, IsPppConnected},
    {DEVCMD_RELOAD_NUMBERS, ReloadNumbers},
    {DEVCMD_DEFAULT_NETWORK, DefaultNetwork},
    {DEVCMD_DEVICE_STAMP, Stamp},
    {DEVCMD_CONNECTION_STAMP, Stamp},
    {DEVCMD_LINK_ACCESS_ENTRY, LinkEntry},
    {DEVCMD_REPORT_CONNECTION, ReportConnectionCmd},
    {DEVCMD_REPORT_DEVICE, ReportDeviceCmd},
};

}  // namespace

// An unknown command gives 0, the same value that many handlers use for refusal, so a caller
// cannot tell the two apart.
QelWord MsgFunc(QelwirePortRecord* port, uint32_t command, QelWord a, QelWord b) {
  for (const CommandRow& row : kCommands) {
    if (row.code == command) return row.fn(port, a, b);
  }
  return 0;
}

ModemConnectionData* NewConnectionData(const ModemDeviceData* from, QelwirePortRecord* port) {
  auto* c = static_cast<ModemConnectionData*>(Mem_StdAlloc2(sizeof(ModemConnectionData), 0));
  if (c == nullptr) return nullptr;
  // An all-zero device stands in for a null source, so that the assignments below need no second
  // path.
  const ModemDeviceData none = {};
  const ModemDeviceData* d = from != nullptr ? from : &none;
  c->portRecord = port;
  // The same range rule as in DataIo: a port that is out of range becomes 0.
  c->port = d->port < MODEM_PORT_COUNT ? d->port : 0;
  c->speed = d->speed;
  c->touchTone = d->touchTone;
  c->outsideLine = d->outsideLine;
  c->callWaiting = d->callWaiting;
  c->speaker = d->speaker;
  c->number = NewText("");
  c->network = NewText("");
  c->callWaitingCode = NewText(d->callWaitingCode);
  c->outsidePrefix = NewText(d->outsidePrefix);
  return c;
}

// Makes a block that shares no text with its source, so that the two can be freed in either order.
ModemConnectionData* CopyConnectionData(const ModemConnectionData* from) {
  if (from == nullptr) return nullptr;
  auto* c = static_cast<ModemConnectionData*>(Mem_StdAlloc2(sizeof(ModemConnectionData), 0));
  if (c == nullptr) return nullptr;
  *c = *from;
  // After the plain copy these pointers still lead to the source's texts, and each is replaced by
  // a copy. A text field added to the struct must be listed here, or both blocks would free the
  // same text.
  for (char** field : {&c->number, &c->network, &c->callWaitingCode, &c->outsidePrefix, &c->model, &c->linkLocality,
                       &c->linkArea, &c->linkNumber}) {
    *field = NewText(*field);
  }
  return c;
}

void FreeConnectionData(ModemConnectionData* data) {
  if (data == nullptr) return;
  Mem_Free2(data->model);  // not a stored item: the table does not free it
  data->model = nullptr;
  // Releases what the block's fields own; the block itself is a separate allocation and is freed
  // next.
  HeapDestroyStruct(data, kConnectionTable.table());
  Mem_Free2(data);
}

// Fills the given target, or a new block when there is none, and returns it. A null source leaves
// the target as it is.
ModemDeviceData* CopyDeviceData(const ModemDeviceData* source, ModemDeviceData* target) {
  if (target == nullptr) {
    target = static_cast<ModemDeviceData*>(Mem_StdAlloc2(sizeof(ModemDeviceData), 0));
    if (target == nullptr) return nullptr;
  }
  // Copying a block onto itself has to stop here, since the code below frees the target's texts.
  if (source == nullptr || source == target) return target;
  // A copy of its own of every text: a byte copy would share the source's
  // texts, which are then freed twice.
  char* code = NewText(source->callWaitingCode);
  char* prefix = NewText(source->outsidePrefix);
  // The old texts must go before the struct assignment overwrites the pointers to them.
  Mem_Free2(target->callWaitingCode);
  Mem_Free2(target->outsidePrefix);
  *target = *source;
  target->callWaitingCode = code;
  target->outsidePrefix = prefix;
  return target;
}

void FreeDeviceData(ModemDeviceData* data) {
  if (data == nullptr) return;
  HeapDestroyStruct(data, kDeviceTable.table());
  Mem_Free2(data);
}

}  // namespace qelport
