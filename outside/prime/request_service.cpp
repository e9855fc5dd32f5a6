// The request service (SVC_REQUEST): builds a host packet of a token and
// atoms, in the atom-stream encoding, and hands it to the communications
// library (QelwireSendPacket). See qelprime_connection.h for the packet.
#include <cstring>
#include <map>
#include <vector>

#include "prime_connection.h"
#include "prime_internal.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/services.h"
#include "qel/trace.h"
#include "qelwire.h"

namespace {

// The most data one atom record holds (its length has 15 bits).
constexpr uint32_t kRecordMax = 0x7FFF;

struct Request {
  QelWord callback;
  uint32_t kind;
  uint16_t replyProtocol;
  bool hasToken = false;
  uint8_t token[2] = {};
  bool broken = false;  // an append failed: the request is not sent
  std::vector<uint8_t> atoms;
  std::vector<size_t> ends;  // where each atom record ends in atoms
};

struct RequestState {
  std::map<QelWord, Request> open;  // by handle
  QelWord nextHandle = 1;
};
RequestState& State() {
  static RequestState s;
  return s;
}

Request* Find(QelWord handle) {
  auto it = State().open.find(handle);
  return it != State().open.end() ? &it->second : nullptr;
}

}  // namespace

namespace qelprime {

// One atom record of the stream encoding: the long form (protocol in the
// first byte, the atom, a one- or two-byte length) behind a one-record
// protocol prefix for protocols 32 to 127. False when the atom cannot be
// written so (protocol above 127, atom above 255, data above 32767 bytes).
bool EncodeAtom(std::vector<uint8_t>& out, uint32_t protocol, uint32_t atom, const uint8_t* data,
                uint32_t length) {
  if (protocol > 127 || atom > 255 || length > 0x7FFF || (length != 0 && data == nullptr)) return false;
  if (protocol >= 32) out.push_back(static_cast<uint8_t>(0xE0 | ((protocol >> 5) << 3)));
  out.push_back(static_cast<uint8_t>(protocol & 0x1F));
  out.push_back(static_cast<uint8_t>(atom));
  if (length < 0x80) {
    out.push_back(static_cast<uint8_t>(length));
  } else {
    out.push_back(static_cast<uint8_t>(0x80 | (length >> 8)));
    out.push_back(static_cast<uint8_t>(length & 0xFF));
  }
  if (length != 0) out.insert(out.end(), data, data + length);
  return true;
}

QelWord RequestHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  RecordCall(SVC_REQUEST, static_cast<uint16_t>(msg), args ? nargs : 0, args);
  auto arg = [&](uint32_t i) -> QelWord { return args != nullptr && i < nargs ? args[i] : 0; };
  *result = 1;  // every message of the service is answered here
  if (msg == MSG_REQUEST_NEW) {
    const QelWord handle = State().nextHandle++;
    Request& r = State().open[handle];
    r.callback = arg(0);
    r.kind = static_cast<uint32_t>(arg(1));
    r.replyProtocol = static_cast<uint16_t>(arg(2));
    return handle;
  }
  Request* r = Find(arg(0));
  if (r == nullptr) return 0;
  // Data longer than a record holds goes as consecutive atoms of the same
  // number, each of at most kRecordMax bytes.
  auto add = [&](uint32_t atom, uint32_t protocol, const uint8_t* data, uint32_t length) -> QelWord {
    uint32_t at = 0;
    do {
      const uint32_t n = length - at < kRecordMax ? length - at : kRecordMax;
      if (!EncodeAtom(r->atoms, protocol, atom, data != nullptr ? data + at : nullptr, n)) {
        WarningMsg("Request: atom %u of protocol %u cannot be encoded", atom, protocol);
        r->broken = true;
        return 0;
      }
      r->ends.push_back(r->atoms.size());
      at += n;
    } while (at < length);
    return 1;
  };
  auto number = [](QelWord value, uint32_t width, uint8_t* out) {
    for (uint32_t i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
  };
  switch (msg) {
    case MSG_REQUEST_SET_TOKEN: {
      const QelWord word = arg(1);
      r->token[0] = static_cast<uint8_t>(word >> 8);
      r->token[1] = static_cast<uint8_t>(word);
      r->hasToken = true;
      return 1;
    }
    case MSG_REQUEST_ADD_DATA:
      return add(static_cast<uint32_t>(arg(3)), static_cast<uint32_t>(arg(4)),
                 reinterpret_cast<const uint8_t*>(arg(1)), static_cast<uint16_t>(arg(2)));
    case MSG_REQUEST_ADD_STRING: {
      const char* text = reinterpret_cast<const char*>(arg(1));
      uint32_t length = static_cast<uint32_t>(arg(2));
      if (text != nullptr && length == 0) length = static_cast<uint32_t>(strlen(text));
      if (text == nullptr) length = 0;
      return add(static_cast<uint32_t>(arg(3)), static_cast<uint32_t>(arg(4)),
                 reinterpret_cast<const uint8_t*>(text), length);
    }
    case MSG_REQUEST_ADD_NUMBER: {
      const uint32_t width = static_cast<uint32_t>(arg(2));
      if (width != 0 && width != 1 && width != 2 && width != 4) {
        r->broken = true;
        return 0;
      }
      uint8_t bytes[4];
      number(arg(1), width, bytes);
      return add(static_cast<uint32_t>(arg(3)), static_cast<uint32_t>(arg(4)), bytes, width);
    }
    case MSG_REQUEST_ADD_ITEM: {
      // A bare item travels as the data of a protocol-0 UNI_DATA atom.
      const uint32_t width = static_cast<uint32_t>(arg(2));
      if (width != 1 && width != 2 && width != 4) {
        r->broken = true;
        return 0;
      }
      uint8_t bytes[4];
      number(arg(1), width, bytes);
      return add(UNI_DATA, ATOM_PROTO_UNI, bytes, width);
    }
    case MSG_REQUEST_PART:
      return add(UNI_NOOP, ATOM_PROTO_UNI, nullptr, 0);
    case MSG_REQUEST_SEND: {
      Request done = std::move(*r);
      State().open.erase(arg(0));
      if (!done.hasToken || done.broken) {
        WarningMsg("Request: not sent (%s)", !done.hasToken ? "no token" : "an atom could not be written");
        return 0;
      }
      // A request longer than a packet goes as several packets of its
      // token, each cut after a whole atom record.
      QelWord sent = 0;
      size_t from = 0;
      size_t next = 0;
      do {
        size_t to = from;
        while (next < done.ends.size() && done.ends[next] - from + 2 <= QELWIRE_PACKET_MAX) to = done.ends[next++];
        std::vector<uint8_t> packet{done.token[0], done.token[1]};
        packet.insert(packet.end(), done.atoms.begin() + static_cast<std::ptrdiff_t>(from),
                      done.atoms.begin() + static_cast<std::ptrdiff_t>(to));
        sent = QelwireSendPacket(packet.data(), static_cast<uint32_t>(packet.size()), 0, 0);
        from = to;
      } while (sent != 0 && from < done.atoms.size());
      return sent;
    }
    default:
      *result = TOOL_RC_PASS;
      return 0;
  }
}

void RequestReset() { State() = RequestState{}; }

}  // namespace qelprime
