// The stored records' exact bytes, read and written field by field in
// little-endian order; every fixed text is read within its field and ended
// with a zero, so no stored record can make a text run on.
#include "records.h"

#include <cstring>
#include <span>

#include "qel/byte_io.h"

namespace qelbridge {

namespace {

// Turns transfer, application and component records into flat little-endian bytes and back.
// Writers and readers walk the same fields in the same order, so a change on one side needs its
// twin on the other. A component record embeds a transfer record at a fixed offset, and both
// component readers leave the entries after the head to ReadFiles. The record readers clear their
// target before they check the input, so a refused record leaves it empty.
void Text(qel::ByteReader& r, char* field, size_t size) {
  r.bytes(field, size);
  field[size - 1] = '\0';
}

}  // namespace

// The whole field is cleared first, so no old bytes behind a shorter text reach a stored record; a
// null text leaves the field empty. At most size - 1 characters are copied: 300 characters put
// into 260 bytes keep 259 and the zero. The text must not lie inside the field, as the clearing
// would wipe it.
void CopyField(char* field, size_t size, const char* text) {
  if (size == 0) return;
  memset(field, 0, size);
  if (text == nullptr) return;
  size_t n = strnlen(text, size - 1);
  memcpy(field, text, n);
}

}  // namespace qelbridge

using namespace qelbridge;

// The caller provides XFER_RECORD_SIZE bytes at out. The single byte of replyFlag puts startTime
// at offset 3 and zero27 at offset 27, so the fields are packed one by one rather than copied as a
// struct.
void XferRecordWrite(const XferRecord& x, uint8_t* out) {
  qel::ByteWriter w(std::span<uint8_t>(out, XFER_RECORD_SIZE));
  w.u16le(x.flags);
  w.bytes(&x.replyFlag, 1);
  w.u32le(x.startTime);
  w.u32le(x.blockNumber);
  w.u32le(x.fileId);
  w.u32le(x.requestValue);
  w.u32le(x.size);
  w.u32le(x.received);
  w.u32le(x.zero27);
  w.bytes(x.shortName, sizeof x.shortName);
  w.bytes(x.displayName, sizeof x.displayName);
  w.bytes(x.further, sizeof x.further);
  w.bytes(x.fileName, sizeof x.fileName);
  w.bytes(x.folder, sizeof x.folder);
  w.bytes(x.originalName, sizeof x.originalName);
}

bool XferRecordRead(const uint8_t* bytes, uint32_t length, XferRecord* x) {
  *x = XferRecord{};
  if (bytes == nullptr || length < XFER_RECORD_SIZE) return false;
  qel::ByteReader r(std::span<const uint8_t>(bytes, XFER_RECORD_SIZE));
  x->flags = r.u16le();
  x->replyFlag = r.u8();
  x->startTime = r.u32le();
  x->blockNumber = r.u32le();
  x->fileId = r.u32le();
  x->requestValue = r.u32le();
  x->size = r.u32le();
  x->received = r.u32le();
  x->zero27 = r.u32le();
  Text(r, x->shortName, sizeof x->shortName);
  Text(r, x->displayName, sizeof x->displayName);
  // Read raw, without the ending zero that Text forces, so its last byte survives and it cannot be
  // relied on to end like a text.
  r.bytes(x->further, sizeof x->further);
  Text(r, x->fileName, sizeof x->fileName);
  Text(r, x->folder, sizeof x->folder);
  Text(r, x->originalName, sizeof x->originalName);
  return r.ok();
}

namespace qelbridge {

std::vector<uint8_t> AppListHeader() {
  std::vector<uint8_t> bytes(EXAPP_LIST_HEADER_SIZE, 0);
  bytes[0] = 1;  // version 1, little-endian
  return bytes;
}

// Five numbers and a 16-bit zero take 22 bytes, six texts 1560 and the location 4, which makes
// 1586; the rest of the 2610 keeps the zeros the vector was made with.
std::vector<uint8_t> WriteAppRecord(const ExAppRecord& a) {
  std::vector<uint8_t> bytes(EXAPP_RECORD_SIZE, 0);
  qel::ByteWriter w(bytes);
  w.u32le(a.id);
  w.u32le(0);
  w.u32le(a.version);
  w.u32le(a.flags);
  w.u32le(a.listId);
  w.u16le(0);
  w.bytes(a.subfolder, 260);
  w.bytes(a.installFolder, 260);
  w.bytes(a.program, 260);
  w.bytes(a.title, 260);
  w.bytes(a.text53, 260);
  w.bytes(a.uninstall, 260);
  w.u32le(a.location);
  return bytes;  // 1024 zero bytes follow
}

// The length alone tells the two layouts apart, so it must match one of them exactly.
bool ReadAppRecord(const uint8_t* bytes, uint32_t length, ExAppRecord* a, bool* older) {
  *a = ExAppRecord{};
  if (older != nullptr) *older = false;
  if (bytes == nullptr || (length != EXAPP_RECORD_SIZE && length != EXAPP_RECORD_OLD_SIZE)) return false;
  qel::ByteReader r(std::span<const uint8_t>(bytes, length));
  a->id = r.u32le();
  r.u32le();
  a->version = r.u32le();
  a->flags = r.u32le();
  a->listId = r.u32le();
  r.u16le();
  Text(r, a->subfolder, 260);
  Text(r, a->installFolder, 260);
  Text(r, a->program, 260);
  Text(r, a->title, 260);
  Text(r, a->text53, 260);
  Text(r, a->uninstall, 260);
  // Both layouts agree up to offset 1582, where the older one ends and the current one holds the
  // location.
  if (length == EXAPP_RECORD_SIZE) {
    a->location = r.u32le();
    return r.ok();
  }
  if (older != nullptr) *older = true;
  // The older layout kept the subfolder in front of the program's name; a
  // program the member locates keeps its whole text.
  a->location = EXAPP_FOLDER_SETTLED;
  // Only the first backslash splits: "GAMES\BIN\CHESS.EXE" gives the subfolder "GAMES" and the
  // program "BIN\CHESS.EXE". Without a backslash both fields stay as read.
  if ((a->flags & EXAPP_LOCATE_WHEN_MISSING) == 0) {
    if (char* slash = strchr(a->program, '\\')) {
      *slash = '\0';
      CopyField(a->subfolder, a->program);
      char rest[260];
      // The remainder lies inside program, which CopyField clears before copying, so it goes
      // through a buffer of its own.
      CopyField(rest, slash + 1);
      CopyField(a->program, rest);
    }
  }
  return r.ok();
}

std::vector<uint8_t> WriteComponentRecord(const ExComponentRecord& c) {
  // The vector gets its final size before anything is written, because the writers work on views
  // into it and growing it would leave them dangling. Two files need 1497 + 2 * 307 = 2111 bytes.
  std::vector<uint8_t> bytes(EXCOMPONENT_HEAD_SIZE + EXCOMPONENT_FILE_SIZE * c.files.size(), 0);
  qel::ByteWriter w(bytes);
  w.u32le(1);  // the layout mark, written at every store
  w.u32le(c.componentId);
  w.u32le(c.flags);
  w.u32le(static_cast<uint32_t>(c.files.size()));
  w.u32le(c.status);
  XferRecordWrite(c.xfer, bytes.data() + EXCOMP_XFER);
  // XferRecordWrite filled its block without moving w, so a new writer starts at the subfolder
  // behind that block.
  w = qel::ByteWriter(std::span<uint8_t>(bytes).subspan(EXCOMP_SUBFOLDER));
  w.bytes(c.subfolder, 260);
  w.bytes(c.setupPath, 260);
  for (const ExComponentFile& f : c.files) {
    w.bytes(f.name, 260);
    w.bytes(f.text, 39);
    w.u32le(f.size);
    w.u32le(0);
  }
  return bytes;
}

namespace {

// The files of a record, as many as its count says and its bytes hold.
void ReadFiles(const uint8_t* bytes, uint32_t length, uint32_t head, uint32_t count, ExComponentRecord* c) {
  // The length must be at least head, or the unsigned subtraction would wrap; both callers check
  // this first. With 714 bytes behind the head there is room for 714 / 307 = 2 entries, so a
  // stored count of 5 becomes 2 and cannot force a huge allocation.
  const uint32_t room = (length - head) / EXCOMPONENT_FILE_SIZE;
  if (count > room) count = room;
  c->files.resize(count);
  qel::ByteReader r(std::span<const uint8_t>(bytes + head, length - head));
  for (ExComponentFile& f : c->files) {
    Text(r, f.name, 260);
    Text(r, f.text, 39);
    f.size = r.u32le();
    // Skips the zero number that closes an entry, keeping the step at 260 + 39 + 4 + 4 = 307
    // bytes.
    r.u32le();
  }
}

}  // namespace

bool ReadComponentRecord(const uint8_t* bytes, uint32_t length, ExComponentRecord* c) {
  *c = ExComponentRecord{};
  if (bytes == nullptr || length < EXCOMPONENT_HEAD_SIZE) return false;
  qel::ByteReader r(std::span<const uint8_t>(bytes, length));
  if (r.u32le() != 1) return false;
  c->componentId = r.u32le();
  c->flags = r.u32le();
  const uint32_t count = r.u32le();
  c->status = r.u32le();
  XferRecordRead(bytes + EXCOMP_XFER, XFER_RECORD_SIZE, &c->xfer);
  r = qel::ByteReader(std::span<const uint8_t>(bytes + EXCOMP_SUBFOLDER, length - EXCOMP_SUBFOLDER));
  Text(r, c->subfolder, 260);
  Text(r, c->setupPath, 260);
  ReadFiles(bytes, length, EXCOMPONENT_HEAD_SIZE, count, c);
  return true;
}

// This layout carries no mark to test, so the caller must already know that the record is an old
// one.
bool ReadOldComponentRecord(const uint8_t* bytes, uint32_t length, ExComponentRecord* c) {
  *c = ExComponentRecord{};
  if (bytes == nullptr || length < EXCOMPONENT_OLD_HEAD_SIZE) return false;
  qel::ByteReader r(std::span<const uint8_t>(bytes, length));
  c->componentId = r.u32le();
  c->flags = r.u32le();
  const uint32_t count = r.u32le();
  // The transfer record follows three 4-byte numbers, hence offset 12, and the subfolder follows
  // it at 969. Two texts of 260 bytes then end the head at 1489.
  XferRecordRead(bytes + 12, XFER_RECORD_SIZE, &c->xfer);
  c->status = EXREC_STATUS_CONVERTED;
  r = qel::ByteReader(std::span<const uint8_t>(bytes + 969, length - 969));
  char subfolder[260];
  Text(r, subfolder, 260);
  Text(r, c->setupPath, 260);
  // The older subfolder held the application's subfolder first.
  const char* slash = strchr(subfolder, '\\');
  // "APP\DATA" becomes "DATA", and a lone "APP" becomes an empty subfolder.
  CopyField(c->subfolder, slash != nullptr ? slash + 1 : "");
  ReadFiles(bytes, length, EXCOMPONENT_OLD_HEAD_SIZE, count, c);
  return true;
}

}  // namespace qelbridge
