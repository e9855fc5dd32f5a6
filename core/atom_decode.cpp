// Decoding of atom payloads (the compact record encoding with its prefix
// records), the stream buffers of BufferedAtom records and their replay.
#include <cstring>
#include <memory>
#include <vector>

#include "atom_engine.h"
#include "qel/mem.h"

namespace qelcore::atoms {

namespace {

// A host stream can ask to loop (ATOM_RC_MARK, ATOM_RC_REPEAT) until a
// handler answers otherwise; a loop that never ends would freeze the client,
// so once a parse or replay has repeated, it delivers at most this many more
// atoms and then fails the stream.
constexpr uint32_t kMaxRepeatedAtoms = 65535;

// Copies a record's data with a 0 byte after it, so the handler sees the
// terminator the delivery promises without the engine writing into bytes
// that are not its own.
class AtomData {
 public:
  AtomData(const uint8_t* data, uint32_t length) : bytes_(size_t(length) + 1, 0) {
    if (length != 0) std::memcpy(bytes_.data(), data, length);
  }
  const uint8_t* data() const { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
};

bool IsHold(uint32_t rc) { return rc == ATOM_RC_HOLD || rc == ATOM_RC_HOLD_ALT; }

}  // namespace

namespace {

// The record at pos, read with plain bounds checks: the parse loop calls
// this for every record, so it is kept where the compiler can inline it.
inline bool DecodeAt(const uint8_t* payload, uint32_t size, uint32_t pos, AtomRecord* record) {
  *record = {};
  if (pos >= size) return false;
  const uint8_t b = payload[pos++];
  const uint8_t style = b >> 5;
  const uint8_t n = b & 0x1F;
  switch (style) {
    case 0: {
      if (size - pos < 2) return false;
      record->protocol = n;
      record->atom = payload[pos];
      uint32_t length = payload[pos + 1];
      pos += 2;
      if (length >= 0x80) {
        if (pos >= size) return false;
        length = ((length << 8) | payload[pos++]) & 0x7FFF;
      }
      record->length = length;
      break;
    }
    case 1:
    case 2: {
      if (pos >= size) return false;
      const uint8_t b2 = payload[pos++];
      record->protocol = n;
      record->atom = b2 & 0x1F;
      if (style == 1) {
        record->length = b2 >> 5;
      } else {
        record->inlineData = true;
        record->inlineValue = b2 >> 5;
        record->length = 1;
      }
      break;
    }
    case 3:
      record->keptProtocol = true;
      record->atom = n;
      break;
    case 4:
      if (pos >= size) return false;
      record->keptProtocol = true;
      record->atom = n;
      record->length = payload[pos++];
      break;
    case 5:
    case 6:
      record->keptProtocol = true;
      record->atom = n;
      record->inlineData = true;
      record->inlineValue = style == 5 ? 0 : 1;
      record->length = 1;
      break;
    default:
      record->prefix = true;
      record->prefixByte = b;
      break;
  }
  record->dataOffset = pos;
  if (!record->inlineData) {
    if (size - pos < record->length) return false;
    pos += record->length;
  }
  record->next = pos;
  return true;
}

}  // namespace

bool DecodeRecord(const uint8_t* payload, uint32_t size, uint32_t pos, AtomRecord* record) {
  return DecodeAt(payload, size, pos, record);
}

QelWord ParsePayload(StreamSlot* slot, const uint8_t* payload, uint32_t length, uint32_t* result) {
  *result = 0;
  QelWord value = 0;
  // The engine works on its own copy of the payload: it puts a 0 after each
  // atom's data while the handler runs, and the sender's bytes stay as sent.
  const std::unique_ptr<uint8_t[]> own(new uint8_t[size_t(length) + 1]);
  if (length != 0) std::memcpy(own.get(), payload, length);
  own[length] = 0;
  uint8_t* data = own.get();
  const SlotRef ref = RefOf(slot);
  // The prefix in force: protocol and atom prefixes, sticky or for one record.
  bool prefixActive = false, sticky = false;
  uint16_t protoPrefix = 0, atomPrefix = 0;
  uint32_t pos = 0, mark = slot->repeatMark, repeats = 0;
  while (pos < length && *result != ATOM_RC_ERROR) {
    AtomRecord rec;
    if (!DecodeAt(data, length, pos, &rec)) {
      *result = ATOM_RC_ERROR;
      CloseStream(slot, STREAM_CLOSE_ABORT);
      break;
    }
    if (rec.prefix) {
      protoPrefix = static_cast<uint16_t>((rec.prefixByte & 0x18) << 2);
      atomPrefix = static_cast<uint16_t>((rec.prefixByte & 0x06) << 4);
      sticky = (rec.prefixByte & 1) != 0;
      prefixActive = true;
      *result = 0;
      pos = rec.next;
      continue;
    }
    const uint16_t atom = static_cast<uint16_t>(rec.atom | (prefixActive ? atomPrefix : 0));
    if (rec.keptProtocol) {
      if (prefixActive) slot->protocol = static_cast<uint16_t>(slot->protocol | protoPrefix);
    } else {
      slot->protocol = static_cast<uint16_t>(rec.protocol | (prefixActive ? protoPrefix : 0));
    }
    if (rec.inlineData) {
      const uint8_t bytes[2] = {rec.inlineValue, 0};
      value = DeliverAtom(slot, atom, bytes, 1, result);
    } else {
      uint8_t* after = data + rec.dataOffset + rec.length;
      const uint8_t saved = *after;
      *after = 0;
      value = DeliverAtom(slot, atom, data + rec.dataOffset, rec.length, result);
      *after = saved;
    }
    pos = rec.next;
    if (!ref.Alive()) break;  // a handler closed the stream
    if (repeats != 0 && ++repeats > kMaxRepeatedAtoms) {
      *result = ATOM_RC_ERROR;
      CloseStream(slot, STREAM_CLOSE_ABORT);
      break;
    }
    if (prefixActive && !sticky) {
      prefixActive = false;
      slot->protocol &= 0x1F;
    }
    if (*result == ATOM_RC_MARK) {
      mark = pos;
      slot->repeatMark = static_cast<uint16_t>(pos);
    } else if (*result == ATOM_RC_REPEAT) {
      if (repeats == 0) repeats = 1;
      pos = mark;
    } else if (*result == ATOM_RC_CLOSE) {
      *result = 0;
      CloseStream(slot, STREAM_CLOSE_NORMAL);
      break;
    }
  }
  if (ref.Alive() && slot->held != 0 && *result != ATOM_RC_ERROR) *result = ATOM_RC_HOLD;
  return value;
}

void FreeBuffer(StreamSlot* slot, uint16_t which) {
  if (slot->buffer[which] != nullptr) Mem_Free2(slot->buffer[which]);
  slot->buffer[which] = nullptr;
  slot->capacity[which] = 0;
  slot->used[which] = 0;
  slot->readPos[which] = 0;
}

uint32_t AppendBuffered(StreamSlot* slot, uint16_t which, uint16_t protocol, uint16_t atom, const uint8_t* data,
                        uint32_t length, uint32_t reserve, bool raw) {
  const uint32_t header = raw ? 0 : 4;
  const uint32_t room = (reserve != 0 ? reserve : length) + 4;
  const uint32_t used = slot->used[which];
  if (length > kMaxBuffer || used + header + length > kMaxBuffer) {
    ShowCoreError(701);
    return ATOM_RC_ERROR;
  }
  if (slot->capacity[which] < used + room) {
    uint32_t capacity = slot->capacity[which] + room + 68;
    if (capacity > kMaxBuffer) capacity = kMaxBuffer;
    void* grown = slot->buffer[which] == nullptr ? Mem_StdAlloc2(capacity, 0)
                                                 : Mem_StdReAlloc2(slot->buffer[which], capacity, 0);
    if (grown == nullptr) {
      ShowCoreError(701);
      return ATOM_RC_ERROR;
    }
    slot->buffer[which] = static_cast<uint8_t*>(grown);
    slot->capacity[which] = static_cast<uint16_t>(capacity);
  }
  uint8_t* out = slot->buffer[which] + used;
  if (!raw) {
    out[0] = static_cast<uint8_t>(protocol);
    out[1] = static_cast<uint8_t>(atom);
    out[2] = static_cast<uint8_t>(length >> 8);
    out[3] = static_cast<uint8_t>(length);
    out += 4;
  }
  if (data != nullptr && length != 0) std::memcpy(out, data, length);
  slot->used[which] = static_cast<uint16_t>(used + header + (data != nullptr ? length : 0));
  return 1;
}

QelWord ReplayBuffer(StreamSlot* slot, uint16_t which, uint32_t* result) {
  *result = 0;
  QelWord value = 0;
  if (slot == nullptr || which >= STREAM_BUFFER_COUNT) return 0;
  const SlotRef ref = RefOf(slot);
  const uint8_t bit = static_cast<uint8_t>(1u << which);
  const uint8_t wasReplaying = slot->replaying & bit;
  slot->replaying |= bit;
  uint32_t mark = slot->readPos[which], repeats = 0;
  bool stoppedOnHold = false;
  while (ref.Alive() && slot->readPos[which] < slot->used[which]) {
    // A stream put on hold by a replayed atom (UNI_HOLD_STREAM) keeps the
    // rest of its held atoms for the next release.
    if (which == STREAM_BUFFER_HELD && slot->held != 0) {
      stoppedOnHold = true;
      break;
    }
    const uint32_t start = slot->readPos[which];
    const uint32_t used = slot->used[which];
    const uint8_t* buf = slot->buffer[which];
    if (used - start < 4 || used - start - 4 < ((uint32_t(buf[start + 2]) << 8) | buf[start + 3])) {
      *result = ATOM_RC_ERROR;
      CloseStream(slot, STREAM_CLOSE_ABORT);
      break;
    }
    const uint16_t protocol = buf[start];
    const uint16_t atom = buf[start + 1];
    const uint32_t length = (uint32_t(buf[start + 2]) << 8) | buf[start + 3];
    // The data is copied: a handler may add to this buffer, which moves it.
    const AtomData copy(buf + start + 4, length);
    slot->protocol = protocol;
    slot->readPos[which] = static_cast<uint16_t>(start + 4 + length);
    value = DeliverAtom(slot, atom, copy.data(), length, result);
    if (!ref.Alive()) break;
    if (repeats != 0 && ++repeats > kMaxRepeatedAtoms) {
      *result = ATOM_RC_ERROR;
      CloseStream(slot, STREAM_CLOSE_ABORT);
      break;
    }
    if (IsHold(*result)) {
      if (which == STREAM_BUFFER_HELD) slot->readPos[which] = static_cast<uint16_t>(start);
      stoppedOnHold = true;
      break;
    }
    if (*result == ATOM_RC_MARK) {
      mark = slot->readPos[which];
    } else if (*result == ATOM_RC_REPEAT) {
      if (repeats == 0) repeats = 1;
      slot->readPos[which] = static_cast<uint16_t>(mark);
    } else if (*result == ATOM_RC_CLOSE) {
      CloseStream(slot, STREAM_CLOSE_NORMAL);
      break;
    } else if (*result == ATOM_RC_ERROR) {
      break;
    }
  }
  if (!ref.Alive()) return value;
  if (!wasReplaying) slot->replaying &= static_cast<uint8_t>(~bit);
  if (which == STREAM_BUFFER_HELD && (stoppedOnHold || slot->held != 0)) {
    if (*result != ATOM_RC_ERROR) *result = ATOM_RC_HOLD;
  } else if (!wasReplaying) {
    // A held atom of a large or built atom was copied into the held buffer.
    FreeBuffer(slot, which);
  }
  return value;
}

QelWord ReleaseStream(StreamSlot* slot) {
  if (slot == nullptr || slot->open == 0 || slot->held == 0) return 0;
  TraceStream(slot->sid, TRACE_RELEASED);
  slot->held = 0;
  uint32_t rc = 0;
  return ReplayBuffer(slot, STREAM_BUFFER_HELD, &rc);
}

}  // namespace qelcore::atoms

using namespace qelcore::atoms;

QelWord AtomizerDoBufferStream(StreamSlot* slot, uint16_t which, uint32_t sid) {
  StreamSlot* s = Resolve(slot, sid);
  if (s == nullptr || s->sid == 0) return 0;
  uint32_t rc = 0;
  return ReplayBuffer(s, which, &rc);
}

QelWord AtomizerChangeStream(StreamSlot* slot, uint32_t sid) {
  StreamSlot* s = Resolve(slot, sid);
  if (s == nullptr || s->sid == 0) return 0;
  return ReleaseStream(s);
}
