// The link: host packets framed onto a port and deframed from what the port
// receives; before a link starts, received bytes wait for QelwireReadPort.
#include <cstring>
#include <vector>

#include "dice_devcmd.h"
#include "qel/mem.h"
#include "qel/trace.h"
#include "qelwire.h"
#include "wire_internal.h"

namespace {

// Upper bound, in bytes, of what is kept for QelwireReadPort or a later link.
constexpr uint32_t kWaitingMax = 65536;

struct LinkState {
  QelwirePortRecord* port = nullptr;  // the link's port; null without a link
  QelwireDeframer deframer = {};
  std::vector<uint8_t> waiting;  // received before a link started
  // Bytes that arrived while packets were being delivered (a handler may
  // pump messages); they are fed after the delivery under way.
  std::vector<uint8_t> backlog;
  // True while FeedLink is on the stack; the deframer may not be entered or freed then.
  bool feeding = false;
  // Called with 1 when a link starts and 0 when it ends.
  QelwireLinkWatchFn watcher = nullptr;
};
LinkState g_link;

void Deliver(void*, const uint8_t* packet, uint32_t length) {
  if (g_link.port == nullptr) return;  // the link ended during an earlier packet
  QelwireDeliverPacket(packet, length);
}

// Returns the packets delivered. A nested call, made while a handler runs, only stores its bytes
// and returns 0; the outer call feeds and counts them. Entering the deframer again could move the
// buffer from which the current packet is being read.
uint32_t FeedLink(const uint8_t* bytes, uint32_t count) {
  if (g_link.feeding) {
    g_link.backlog.insert(g_link.backlog.end(), bytes, bytes + count);
    return 0;
  }
  g_link.feeding = true;
  uint32_t delivered = QelwireDeframerFeed(&g_link.deframer, bytes, count, Deliver, nullptr);
  // Each round swaps the backlog out, since deliveries may append to it during the feed. The
  // stream stays in arrival order, and the loop stops when the link ends.
  while (!g_link.backlog.empty() && g_link.port != nullptr) {
    std::vector<uint8_t> more;
    more.swap(g_link.backlog);
    delivered += QelwireDeframerFeed(&g_link.deframer, more.data(), static_cast<uint32_t>(more.size()), Deliver,
                                     nullptr);
  }
  g_link.backlog.clear();
  g_link.feeding = false;
  if (g_link.port == nullptr) QelwireDeframerFree(&g_link.deframer);  // the link ended meanwhile
  return delivered;
}

// Keeps the newest kWaitingMax bytes and drops the oldest. With 60000 waiting and 10000 new, room
// is 55536, so the first 4464 go and 65536 remain.
void Keep(const uint8_t* bytes, uint32_t count) {
  if (count >= kWaitingMax) {
    g_link.waiting.assign(bytes + (count - kWaitingMax), bytes + count);
    return;
  }
  const size_t room = kWaitingMax - count;
  if (g_link.waiting.size() > room) g_link.waiting.erase(g_link.waiting.begin(), g_link.waiting.end() - room);
  g_link.waiting.insert(g_link.waiting.end(), bytes, bytes + count);
}

// The port is cleared first, so Deliver skips packets still to come from the current feed. The
// watcher is called last, when the old link's state is gone, and hears nothing if there was no
// link.
void EndLink() {
  if (g_link.port == nullptr) return;
  g_link.port = nullptr;
  // During a delivery the packet may lie in the deframer's buffer, so FeedLink frees it
  // afterwards.
  if (!g_link.feeding) QelwireDeframerFree(&g_link.deframer);
  g_link.backlog.clear();
  g_link.waiting.clear();
  if (g_link.watcher != nullptr) g_link.watcher(0);
}

}  // namespace

namespace qelwire {

bool LinkOn(QelwirePortRecord* port) { return port != nullptr && port == g_link.port; }

void PortGone(QelwirePortRecord* port) {
  if (port != nullptr && port == g_link.port) EndLink();
}

// A null port stands for whichever link is running. Bytes for another port, or without a link, are
// kept and count as no packets.
uint32_t Receive(QelwirePortRecord* port, const uint8_t* bytes, uint32_t count) {
  if (bytes == nullptr || count == 0) return 0;
  if (g_link.port != nullptr && (port == nullptr || port == g_link.port)) return FeedLink(bytes, count);
  Keep(bytes, count);
  return 0;
}

}  // namespace qelwire

uint32_t QelwireReceiveData(const uint8_t* buffer, uint32_t count) { return qelwire::Receive(nullptr, buffer, count); }

// Takes the oldest waiting bytes. They are not stored by port; the port argument only has to be
// non-null.
uint16_t QelwireReadPort(QelwirePortRecord* port, uint8_t* buffer, uint16_t maximum) {
  if (port == nullptr || buffer == nullptr || maximum == 0 || g_link.waiting.empty()) return 0;
  const uint16_t n = static_cast<uint16_t>(g_link.waiting.size() < maximum ? g_link.waiting.size() : maximum);
  memcpy(buffer, g_link.waiting.data(), n);
  g_link.waiting.erase(g_link.waiting.begin(), g_link.waiting.begin() + n);
  return n;
}

// Needs an open port. Starting again on the linked port changes nothing and returns 1; a link on
// another port is ended first, so the watcher hears 0 before 1.
uint32_t QelwireStartLink(QelwirePortRecord* port) {
  if (port == nullptr || (port->state & QELWIRE_DRIVER_PORT_OPEN) == 0) return 0;
  if (g_link.port == port) return 1;
  if (g_link.port != nullptr) EndLink();
  if (!g_link.feeding) QelwireDeframerFree(&g_link.deframer);
  g_link.port = port;
  TraceMsg("Qelwire: link started");
  if (g_link.watcher != nullptr) g_link.watcher(1);
  // What arrived before the link started is the link's first data.
  if (!g_link.waiting.empty() && g_link.port == port) {
    // Moved out before feeding, because a handler that ends the link clears waiting while these
    // bytes are still being read.
    std::vector<uint8_t> early;
    early.swap(g_link.waiting);
    FeedLink(early.data(), static_cast<uint32_t>(early.size()));
  }
  // The watcher or a packet handler may have ended the link by now, hence the second look at the
  // port. The network device leaves its socket unread until a link runs and has to be told to
  // resume.
  if (g_link.port == port && port->deviceType == DEVICE_TYPE_NETWORK) qelwire::NetworkLinkStarted();
  return 1;
}

void QelwireSetLinkWatcher(QelwireLinkWatchFn watcher) { g_link.watcher = watcher; }

uint32_t QelwireIsConnected(void) { return g_link.port != nullptr ? 1 : 0; }

uint32_t QelwireDisconnect(uint32_t) {
  const bool had = g_link.port != nullptr;
  // Saved because EndLink clears it. Only the network device's connection is dropped; other ports
  // stay open.
  QelwirePortRecord* port = g_link.port;
  EndLink();
  // The network device's connection goes with its link.
  if (port != nullptr && port->deviceType == DEVICE_TYPE_NETWORK) qelwire::NetworkDrop();
  return had ? 1 : 0;
}

uint32_t QelwireSendPacket(const uint8_t* packet, uint32_t length, QelWord completion, QelWord context) {
  if (g_link.port == nullptr || packet == nullptr || length < QELWIRE_PACKET_MIN || length > QELWIRE_PACKET_MAX) {
    return 0;
  }
  std::vector<uint8_t> frame(length + QELWIRE_FRAME_OVERHEAD);
  const uint32_t size = QelwireFramePacket(packet, length, frame.data(), static_cast<uint32_t>(frame.size()));
  // A short write counts as failure: the caller gets 0 and its completion routine is not queued.
  const bool written = QelwireWritePort(g_link.port, frame.data(), size) == size;
  if (written && completion != 0) qelwire::QueueCompletion(reinterpret_cast<QelwireSentFn>(completion), context);
  return written ? 1 : 0;
}
