// Qelwire: the service's communications library, which owns the connection
// devices and their drivers, the line and the byte stream to the host. This
// is our stand-in. It keeps the GlobalEnv pointer and its status flags, the
// list of device drivers (one record per device type, filled by the driver
// with its fourteen functions), routes device commands to the drivers,
// opens and closes their ports, runs device detection, and carries host
// packets on a link:
//
//   - a link runs on a port record: once QelwireStartLink is called for it,
//     QelwireSendPacket frames each packet and writes it to that port
//     (QelwireWritePort), and the bytes the port receives (QelwireReceiveData)
//     are deframed into packets that reach the bus as host tokens. Before a
//     link is started, received bytes wait for QelwireReadPort (a connection
//     script reads them).
//   - besides the drivers that tools register, the library has a built-in
//     network device of type 20 that answers the device commands of the
//     connectivity tool and connects over TCP to the host address of the
//     setting [Qelwire] Host of "qel.ini" in the application folder (default
//     QELWIRE_DEFAULT_HOST; a loopback address and a port, "127.0.0.1:7420"),
//     or of the environment variable QELWIRE_HOST_VARIABLE when it is set.
//
// Everything runs on the GUI thread: bytes from the network reach the bus
// from the message loop (a watch thread only tells the loop that the socket
// is ready, through a message to a hidden window of the library).
#pragma once

#include <cstdint>

#include "qel/core_types.h"
#include "qel/global_env.h"

#define QELWIRE_API extern "C" __attribute__((visibility("default")))

// Status bits of QelwireSetFlags / QelwireClearFlags.
enum : uint32_t {
  QELWIRE_FLAG_AUTO_SESSION = 0x01,  // an automatic session runs (mail tool)
  QELWIRE_FLAG_STAGE4 = 0x10,        // start-up stage 4 reached
  // Cleared by the modem driver when it opens a port (what sets it lies
  // outside these tools; the library itself never does).
  QELWIRE_FLAG_CLEARED_ON_PORT_OPEN = 0x80,
};

// ---- Framing -----------------------------------------------------------------
//
// On a byte stream every host packet travels as one frame:
//
//   offset   size  content
//   0        2     the start mark 'Q' 'w'
//   2        2     n, the packet's length, big-endian (2 to 65535)
//   4        1     header check: 0xA5 XOR both bytes of n
//   5        n     the packet: its two token characters, then its data
//   5 + n    4     CRC-32C (Castagnoli, reflected, initial and final value
//                  0xFFFFFFFF) of the n packet bytes, big-endian
//
// A receiver looks for the start mark, checks the header, waits for the
// whole frame and checks the CRC. A frame whose header or CRC is wrong is
// dropped and the search for the next start mark begins one byte after the
// dropped mark, so a cut or damaged frame loses that packet only.
enum : uint32_t {
  QELWIRE_FRAME_MARK0 = 'Q',
  QELWIRE_FRAME_MARK1 = 'w',
  QELWIRE_FRAME_HEAD = 5,
  QELWIRE_FRAME_TAIL = 4,
  QELWIRE_FRAME_OVERHEAD = QELWIRE_FRAME_HEAD + QELWIRE_FRAME_TAIL,
  QELWIRE_PACKET_MIN = 2,
  QELWIRE_PACKET_MAX = 65535,
  QELWIRE_HEADER_CHECK = 0xA5,
};

// CRC-32C of the bytes, continuing from crc (0 to start).
QELWIRE_API uint32_t QelwireCrc32c(uint32_t crc, const uint8_t* bytes, uint32_t length);
// Writes the frame of a packet into out (length + QELWIRE_FRAME_OVERHEAD
// bytes). Its size, or 0 for a packet of a length outside 2 to 65535 or an
// out buffer that is too small.
QELWIRE_API uint32_t QelwireFramePacket(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t outSize);

// The state of one receiver. Zero-fill it to start; QelwireDeframerFree
// releases what it holds.
struct QelwireDeframer {
  uint8_t* buffer;     // bytes of a frame not yet whole (core memory)
  uint32_t used;
  uint32_t capacity;
  uint32_t packets;    // sound frames delivered
  uint32_t dropped;    // frames dropped for a bad header or CRC
};
// Called for every sound packet; the bytes stay valid during the call only.
typedef void (*QelwirePacketFn)(void* context, const uint8_t* packet, uint32_t length);
// Feeds received bytes: calls fn for each whole, sound packet, in order, and
// keeps an unfinished frame for the next call. Returns the number of
// packets delivered. fn must not feed the same deframer.
QELWIRE_API uint32_t QelwireDeframerFeed(QelwireDeframer* d, const uint8_t* bytes, uint32_t count,
                                         QelwirePacketFn fn, void* context);
QELWIRE_API void QelwireDeframerFree(QelwireDeframer* d);

// ---- Drivers -------------------------------------------------------------------

struct QelwireDriverTable;
// The same record is the driver's port record: the library hands it to every
// driver function and answers it from QelwireOpenPort.
typedef QelwireDriverTable QelwirePortRecord;
struct QelwireDetection;

// The fourteen driver functions, in slot order.
typedef uint32_t (*QelwireOpenCommPortFn)(QelwirePortRecord* port, const char* portName);
typedef uint32_t (*QelwireCloseCommPortFn)(QelwirePortRecord* port, uint32_t dropLine, QelWord unused);
typedef uint16_t (*QelwireReadCommPortFn)(QelWord a, QelWord b, QelWord c);
typedef uint16_t (*QelwireWriteCommPortFn)(QelwirePortRecord* port, const uint8_t* bytes, uint16_t length);
typedef uint32_t (*QelwireSpecialFn)(QelWord a, QelWord b);
typedef uint32_t (*QelwireFlushFn)(QelwirePortRecord* port, QelWord unused);
typedef uint32_t (*QelwireEnumFn)(QelWord unused, QelwireDetection* detection, uint32_t stop);
typedef uint32_t (*QelwireSetupFn)(QelWord a, QelWord b, QelWord c);
typedef QelWord (*QelwireMsgFn)(QelwirePortRecord* port, uint32_t command, QelWord a, QelWord b);
typedef uint32_t (*QelwireDestroyParmsFn)(QelWord unused, void* block);
typedef uint32_t (*QelwireInitDcbFn)(QelwirePortRecord* port, const char* settings);
typedef int32_t (*QelwireEscapeFn)(QelwirePortRecord* port, uint32_t code);
typedef uint32_t (*QelwireGetErrorFn)(QelwirePortRecord* port, void* comStat);
typedef uint32_t (*QelwireSetDcbFn)(QelwirePortRecord* port, uint32_t kind, uint32_t value);

// The library's record of one device type (one per type, made on first
// use, kept for the life of the process).
struct QelwireDriverTable {
  // The library's fields.
  uint16_t deviceType;
  uint16_t state;             // QELWIRE_DRIVER_* bits
  QelWord portHandle;         // written by OpenCommPort; (QelWord)-1 while closed
  QelwireDriverTable* next;   // the registered drivers, in registration order
  // The driver's functions, filled by the driver before it registers.
  QelwireOpenCommPortFn OpenCommPort;
  QelwireCloseCommPortFn CloseCommPort;
  QelwireReadCommPortFn ReadCommPort;
  QelwireWriteCommPortFn WriteCommPort;
  QelwireSpecialFn SpecialFunc;
  QelwireFlushFn FlushFunc;
  QelwireEnumFn EnumFunc;
  QelwireSetupFn SetupFunc;
  QelwireMsgFn MsgFunc;
  QelwireDestroyParmsFn DestroyParmsFunc;
  QelwireInitDcbFn Init_DCB;
  QelwireEscapeFn Escape_Function;
  QelwireGetErrorFn Get_Error;
  QelwireSetDcbFn Set_DCB;
};

enum : uint16_t {
  QELWIRE_DRIVER_REGISTERED = 0x01,
  QELWIRE_DRIVER_PORT_OPEN = 0x02,
};

#define QELWIRE_NO_HANDLE (static_cast<QelWord>(-1))

// The device type's record (made on first use), or null for type 0.
QELWIRE_API QelwireDriverTable* QelwireGetDriverTable(uint16_t deviceType);
// Registers the filled record for the type: from then on device commands for
// the type go to its MsgFunc. 1, or 0 when the record is not the type's own
// or has no MsgFunc.
QELWIRE_API uint32_t QelwireRegisterDriver(uint16_t deviceType, QelwireDriverTable* table);
// Unregisters the type's driver; its port is closed first when open. 1, or 0
// when none is registered.
QELWIRE_API uint32_t QelwireRemoveDriver(uint16_t deviceType);
// The next record of the registered drivers; null after the last, and the
// call after that starts from the first again.
QELWIRE_API QelwireDriverTable* QelwireNextDriver(void);
// The registered driver at that place of the list (from 0), or null; unlike
// QelwireNextDriver it keeps no place of its own.
QELWIRE_API QelwireDriverTable* QelwireDriverByIndex(uint32_t index);
// The answer of the type's driver (MsgFunc(record, command, a, b)); 0 when no
// driver is registered for the type.
QELWIRE_API QelWord QelwireDeviceCommand(uint16_t deviceType, uint32_t command, QelWord a, QelWord b);

// ---- Ports -----------------------------------------------------------------------

// Opens the port (a name "COM1" to "COM4") through the type's driver: the
// port record, or null when the driver refuses or none is registered.
QELWIRE_API QelwirePortRecord* QelwireOpenPort(uint16_t deviceType, const char* portName);
// Closes the port through its driver; a link on it ends. 1, 0 for null.
QELWIRE_API uint32_t QelwireClosePort(QelwirePortRecord* port, uint32_t dropLine, QelWord unused);
// Takes up to maximum bytes received before a link was started; their count.
QELWIRE_API uint16_t QelwireReadPort(QelwirePortRecord* port, uint8_t* buffer, uint16_t maximum);
// Writes the bytes through the port's driver. The number of bytes taken.
QELWIRE_API uint32_t QelwireWritePort(QelwirePortRecord* port, const uint8_t* bytes, uint32_t length);
// Bytes a driver read from its line: deframed into host packets while a
// link runs, else kept for QelwireReadPort (at most 65536 bytes are kept;
// older bytes are dropped first). The number of packets delivered.
QELWIRE_API uint32_t QelwireReceiveData(const uint8_t* buffer, uint32_t count);

// ---- Detection -------------------------------------------------------------------

// Called once per device found (finished 0) and once at the end (finished 1)
// or on cancel (cancelled 1). device points at the driver's detected device
// data (size bytes; 0 when none).
typedef uint32_t (*QelwireDetectFn)(uint32_t finished, uint32_t cancelled, const char* info, void* device,
                                    uint32_t size);
// Starts detection: every registered driver's EnumFunc is called with the
// detection context; their reports reach the callback, and the end is
// reported once every driver has finished. Mode 0 or 1 is kept for the
// drivers. 1 when started; 0 for a null callback or while a detection runs.
QELWIRE_API uint32_t QelwireDetectDevices(QelwireDetectFn callback, uint32_t mode);
// The mode of the detection under way (for the drivers).
QELWIRE_API uint32_t QelwireDetectionMode(QelwireDetection* detection);
// A driver's report of one device, or of its end or cancellation. A report
// for a detection that is not under way is ignored. 1 when passed on.
QELWIRE_API uint32_t QelwireReportDevice(QelwireDetection* detection, uint32_t finished, uint32_t cancelled,
                                         const char* info, void* device, uint32_t size);

// ---- Link ------------------------------------------------------------------------

// Called when a link comes up (1) and when it ends (0).
typedef void (*QelwireLinkWatchFn)(uint32_t up);

// Called once at start-up before the tools load: keeps env and registers
// the built-in network device.
QELWIRE_API void QelwireInit(GlobalEnv* env);
QELWIRE_API void QelwireSetFlags(uint32_t mask);
QELWIRE_API void QelwireClearFlags(uint32_t mask);
// The library's status bits (for the tools and for tests).
QELWIRE_API uint32_t QelwireGetFlags(void);
// Starts the link on an open port record: bytes received before are taken
// as link data. 1; 0 for null or a port that is not open.
QELWIRE_API uint32_t QelwireStartLink(QelwirePortRecord* port);
// One watcher (the session service) hears of the link going up and down;
// null removes it.
QELWIRE_API void QelwireSetLinkWatcher(QelwireLinkWatchFn watcher);
// Nonzero while a link runs.
QELWIRE_API uint32_t QelwireIsConnected(void);
// Drops the link: the built-in network device closes its connection; the
// watcher hears of it. 1 when a link ran.
QELWIRE_API uint32_t QelwireDisconnect(uint32_t how);
// Called once a packet handed over with it is on its way, later, from the
// GUI thread's message loop (never from inside QelwireSendPacket).
typedef void (*QelwireSentFn)(QelWord context);
// Hands one whole host packet (two token characters, then its data) to the
// link, framed. 1 when written; 0 without a link or for a packet of a length
// outside 2 to 65535. The result is informational. completion, when given,
// is a QelwireSentFn called with context after a packet that was written
// (never for one that was not).
QELWIRE_API uint32_t QelwireSendPacket(const uint8_t* packet, uint32_t length, QelWord completion, QelWord context);
// One whole host packet arrived (its first two bytes are the token, the
// first character in the low byte of the token word): it is sent to the bus
// as TOOL_CLASS_TOKEN / TOOL_BROADCAST, message = token word, arguments
// (pointer to the bytes after the token, their length). The bytes stay the
// caller's. Returns the bus's answer; a packet shorter than its token is
// dropped and answers 0.
QELWIRE_API QelWord QelwireDeliverPacket(const uint8_t* packet, uint32_t length);

// ---- The built-in network device ---------------------------------------------

#define QELWIRE_DEFAULT_HOST "127.0.0.1:7420"
#define QELWIRE_HOST_SECTION "Qelwire"
#define QELWIRE_HOST_KEY "Host"
// The environment variable that, when set and not empty, names the host
// address in place of the setting, in the same form: scripts/run points one
// run of the client at the host it started without touching the member's
// qel.ini.
#define QELWIRE_HOST_VARIABLE "QEL_WIRE_HOST"
// The settings file the network device reads: "qel.ini" of the application
// folder (the loader's), written into path (MAX_PATH bytes); path.
QELWIRE_API char* QelwireSettingsFile(char* path);
