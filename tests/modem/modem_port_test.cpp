// The modem driver's port functions over a pseudo-terminal: bytes both
// ways, the order of writes the port could not take at once, DTR and
// flush, the line settings as the host device has them, the poll rate,
// and the port borrowed from the telephony service.
#include <fcntl.h>
#include <termios.h>

#include "modem_world.h"
#include "plat/clock.h"
#include "plat/comm_ports.h"
#include "qel/settings.h"
#include "tapi.h"

namespace conntest {
namespace {

class PortTest : public ModemWorld {
 protected:
  void SetUp() override {
    ModemWorld::SetUp();
    MapPort(2, line_.slave());
    StartModem();
  }
  void TearDown() override {
    QelClockSetReal();
    ModemWorld::TearDown();
  }
  // Received bytes as the library keeps them before a link starts.
  static std::string Received(int ms = 400) {
    std::string out;
    PumpUntil(
        [&] {
          uint8_t b[4096];
          const uint16_t n = QelwireReadPort(Port(), b, sizeof b);
          out.append(reinterpret_cast<char*>(b), n);
          return false;
        },
        ms);
    return out;
  }
  static HANDLE Handle() { return reinterpret_cast<HANDLE>(Port()->portHandle); }
  RawLine line_;
};

TEST_F(PortTest, BytesPassBothWaysAndWritesTheLineCannotTakeWaitInOrder) {
  QelwirePortRecord* port = QelwireOpenPort(DEVICE_TYPE_MODEM, "COM2");
  ASSERT_EQ(port, Port());
  EXPECT_EQ(QelwireOpenPort(DEVICE_TYPE_MODEM, "COM2"), nullptr);  // one port at a time
  EXPECT_EQ(QelwireWritePort(port, reinterpret_cast<const uint8_t*>("ATZ\r"), 4), 4u);
  EXPECT_EQ(line_.Read(50), "ATZ\r");
  line_.Write("\r\nOK\r\n");
  EXPECT_EQ(Received(), "\r\nOK\r\n");
  // Nobody reads the line: the host's queue fills and the rest waits in
  // the driver, behind which every later write queues, whatever room the
  // line has by then. The bytes come out whole and in order.
  std::string sent;
  for (int i = 0; i < 6; ++i) {
    std::string chunk(16000, static_cast<char>('a' + i));
    chunk[0] = static_cast<char>('0' + i);
    EXPECT_EQ(port->WriteCommPort(port, reinterpret_cast<const uint8_t*>(chunk.data()), static_cast<uint16_t>(chunk.size())),
              chunk.size());
    sent += chunk;
  }
  std::string got = line_.Read(600);
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "the line's bytes differ from what was written";
  QelwireClosePort(port, 1, 0);
}

TEST_F(PortTest, ClosingDropsDtrAndFlushFreesEveryQueuedBlock) {
  QelwirePortRecord* port = QelwireOpenPort(DEVICE_TYPE_MODEM, "COM2");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(QelCommLineState(Handle()) & QEL_COMM_DTR, QEL_COMM_DTR);
  // Three blocks wait behind a full line; a flush frees them all and they
  // never reach the line (ASan sees any block left behind).
  const std::string fill(40000, 'f');
  port->WriteCommPort(port, reinterpret_cast<const uint8_t*>(fill.data()), static_cast<uint16_t>(fill.size()));
  for (const char* block : {"one", "two", "three"}) {
    port->WriteCommPort(port, reinterpret_cast<const uint8_t*>(block), static_cast<uint16_t>(strlen(block)));
  }
  port->FlushFunc(port, 0);
  const std::string got = line_.Read(300);
  EXPECT_EQ(got.find("one"), std::string::npos);
  EXPECT_LT(got.size(), fill.size());
  EXPECT_FALSE(line_.Hung());
  EXPECT_EQ(QelwireClosePort(port, 1, 0), 1u);
  EXPECT_TRUE(line_.Hung());
  EXPECT_EQ(Port()->portHandle, QELWIRE_NO_HANDLE);
  // Closing without a port record still ends the poll and answers 1.
  EXPECT_EQ(Port()->CloseCommPort(nullptr, 1, 0), 1u);
  EXPECT_TRUE(Has(Traces(), "--- Modem Statistics ---"));
}

TEST_F(PortTest, LineSettingsReachTheHostDevice) {
  QelwirePortRecord* port = QelwireOpenPort(DEVICE_TYPE_MODEM, "COM2");
  ASSERT_NE(port, nullptr);
  ASSERT_EQ(port->Init_DCB(port, "COM2:9600,n,8,1"), 1u);
  const int fd = open(line_.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  struct termios t;
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
  DCB dcb = {};
  GetCommState(Handle(), &dcb);
  EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_TOGGLE));
  EXPECT_EQ(dcb.fBinary, 1u);
  // Kind 0 goes through the speed map; the host runs 56000 at 57600.
  struct Case {
    uint32_t kind, value, answer;
    DWORD baud;
    speed_t host;
  } const cases[] = {
      {0, 57600, 1, 56000, B57600}, {0, 14400, 1, 19200, B19200}, {0, 28800, 1, 38400, B38400},
      {0, 33600, 0, 38400, B38400},  // not in the map: 0, which the port refuses
      {0, 115200, 1, 115200, B115200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(port->Set_DCB(port, c.kind, c.value), c.answer) << c.value;
    GetCommState(Handle(), &dcb);
    EXPECT_EQ(dcb.BaudRate, c.baud) << c.value;
    tcgetattr(fd, &t);
    EXPECT_EQ(cfgetospeed(&t), c.host) << c.value;
  }
  // A pseudo-terminal takes 8-bit bytes only: the host refuses 7 and the
  // call answers 0.
  EXPECT_EQ(port->Set_DCB(port, 1, 7), 0u);
  EXPECT_EQ(port->Set_DCB(port, 1, 8), 1u);
  // Kind 2 takes the stop-bits code plus 1: 2 asks for one and a half,
  // which 8-bit bytes cannot have; 3 for two.
  EXPECT_EQ(port->Set_DCB(port, 2, 2), 0u);
  EXPECT_EQ(port->Set_DCB(port, 2, 3), 1u);
  EXPECT_EQ(port->Set_DCB(port, 3, ODDPARITY), 1u);
  EXPECT_EQ(port->Set_DCB(port, 4, 1), 0u);
  EXPECT_EQ(port->Set_DCB(nullptr, 0, 9600), 0u);
  // (A pseudo-terminal keeps no parity of its own: the DCB shows it.)
  GetCommState(Handle(), &dcb);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
  EXPECT_EQ(dcb.Parity, ODDPARITY);
  close(fd);
  EXPECT_EQ(port->Init_DCB(port, "COM2:fast"), 0u);
  EXPECT_TRUE(Has(DiagTexts(), "Failed to create DCB in Init_DCB"));
  QelwireClosePort(port, 0, 0);
}

TEST_F(PortTest, PollRateRecordsOnTheManualClock) {
  constexpr uint32_t kPollRate = (20u << 24) | 336u;
  struct Case {
    std::vector<uint8_t> record;
    uint32_t rate;
    const char* event;
  } const cases[] = {
      {{54, 0, 0, 0}, 125, "Polling rate record is invalid!"},
      {{55, 0, 0, 0}, 55, "Polling rate is now once every 55 ms"},
      {{200, 0, 0, 0}, 200, "Polling rate is now once every 200 ms"},
      {{201, 0, 0, 0}, 125, "Polling rate record is invalid!"},
      {{100, 0}, 125, "Poll speed record not present or wrong size. Defaulting polling rate to once every 125 ms"},
  };
  for (const Case& c : cases) {
    DB_Put(kPollRate, c.record.data(), static_cast<uint32_t>(c.record.size()));
    QelClockSetManual(1000000, 0);
    QelwirePortRecord* port = QelwireOpenPort(DEVICE_TYPE_MODEM, "COM2");
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(Has(DiagTexts(), c.event)) << c.rate;
    line_.Write("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QelClockAdvance(c.rate - 1);
    ProcessMessages(1);
    uint8_t b[8];
    EXPECT_EQ(QelwireReadPort(port, b, sizeof b), 0u) << c.rate;
    QelClockAdvance(1);
    ProcessMessages(1);
    EXPECT_EQ(QelwireReadPort(port, b, sizeof b), 1u) << c.rate;
    QelwireClosePort(port, 0, 0);
    QelClockSetReal();
  }
}

// The registry's device tree as a telephony service leaves it: a modem of
// the class MODEM on a port, with its friendly name.
void EnumFixture(const char* port, const char* friendly, const char* attachedTo) {
  HKEY key = nullptr;
  RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Enum\\Root\\Modem\\0000", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  auto set = [&](const char* name, const char* value) {
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(strlen(value) + 1));
  };
  set("Class", "Modem");
  set("PORTNAME", port);
  set("FriendlyName", friendly);
  RegCloseKey(key);
  // The line's own key, named in its capabilities.
  RegCreateKeyEx(HKEY_LOCAL_MACHINE, (std::string("Software\\Qelora\\Platform\\Lines\\") + port).c_str(), 0, nullptr,
                 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (attachedTo != nullptr) {
    RegSetValueEx(key, "AttachedTo", 0, REG_SZ, reinterpret_cast<const BYTE*>(attachedTo),
                  static_cast<DWORD>(strlen(attachedTo) + 1));
  }
  RegCloseKey(key);
}

TEST_F(PortTest, APortTheTelephonyServiceHoldsIsBorrowedThroughItsLine) {
  ASSERT_EQ(QelTapiHoldPort("COM2"), 1);
  struct Case {
    const char* friendly;  // null: no modem in the device tree
    const char* attachedTo;
    std::string configured;
    bool opens;
  } const cases[] = {
      {nullptr, nullptr, "", false},                      // nothing to try
      {"Modem on COM2", nullptr, "", true},               // no AttachedTo: any port
      {"Modem on COM2", "COM2", "", true},
      {"Modem on COM2", "COM3", "", false},               // attached to another port
      {"Fax on COM2", nullptr, "Modem on COM2", true},    // the configured name comes first
      {nullptr, nullptr, std::string(300, 'M'), false},  // cut to its entry, matching nothing
  };
  for (const Case& c : cases) {
    RegDeleteKey(HKEY_LOCAL_MACHINE, "Enum\\Root\\Modem\\0000");
    RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Qelora\\Platform\\Lines\\COM2");
    if (c.friendly != nullptr) EnumFixture("COM2", c.friendly, c.attachedTo);
    WriteProfileString("QELMAIN", "TapiDev", c.configured.c_str());
    QelwirePortRecord* port = QelwireOpenPort(DEVICE_TYPE_MODEM, "COM2");
    EXPECT_EQ(port != nullptr, c.opens) << (c.friendly != nullptr ? c.friendly : "-") << " " << c.configured.size();
    if (port == nullptr) continue;
    QelwireWritePort(port, reinterpret_cast<const uint8_t*>("AT\r"), 3);
    EXPECT_EQ(line_.Read(50), "AT\r");
    line_.Write("OK");
    EXPECT_EQ(Received(), "OK");
    QelwireClosePort(port, 0, 0);
    EXPECT_TRUE(Has(DiagTexts(), "CloseCommViaTapi: lineClose() returned 0"));
  }
  QelTapiReleasePort("COM2");
}

// A telephony driver whose capabilities name parts beyond the buffer it
// was given (a used size larger than the buffer, or an offset so large that
// offset and size wrap in 32 bits) has those parts left unread: a line name
// out of reach makes the device not eligible, a device-specific part out of
// reach counts as naming no registry key.
TEST_F(PortTest, TelephonyPartsBeyondTheCapabilitiesBufferAreNotRead) {
  ASSERT_EQ(QelTapiHoldPort("COM2"), 1);
  RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Qelora\\Platform\\Lines\\COM2");
  EnumFixture("COM2", "Modem on COM2", "COM3");  // its own key says another port
  struct Case {
    QelTapiCapsFault fault;
    bool opens;
  } const cases[] = {
      {{8192, 0, 0, 4090, 200}, true},                // the part runs past the 4096 bytes
      {{0xFFFFFFF0, 0, 0, 0xFFFFFF00, 0x200}, true},  // offset + size wraps to 0x100
      {{8192, 5000, 100, 0, 0}, false},               // the line name past the buffer
      {{0xFFFFFFF0, 0xFFFFFFF8, 0x10, 0, 0}, false},  // the line name's end wraps
  };
  WriteProfileString("QELMAIN", "TapiDev", "");
  for (const Case& c : cases) {
    QelTapiSetCapsFault(&c.fault);
    QelwirePortRecord* port = QelwireOpenPort(DEVICE_TYPE_MODEM, "COM2");
    QelTapiSetCapsFault(nullptr);
    EXPECT_EQ(port != nullptr, c.opens) << c.fault.usedSize << " " << c.fault.devSpecificOffset;
    if (port != nullptr) QelwireClosePort(port, 0, 0);
  }
  QelTapiReleasePort("COM2");
}

}  // namespace
}  // namespace conntest
