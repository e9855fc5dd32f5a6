#include <gtest/gtest.h>

#include <poll.h>
#include <termios.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "comm/pty_peer.h"
#include "plat/comm_ports.h"
#include "windows.h"

namespace {

class CommPort : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.Open("COM2"));
    port_ = CreateFile("COM2", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
  }
  void TearDown() override {
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
  }
  void SetReadTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
    COMMTIMEOUTS t = {interval, multiplier, constant, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port_, &t));
  }
  std::string ReadNow() {
    char buf[256];
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(port_, buf, sizeof(buf), &got, nullptr));
    return std::string(buf, got);
  }
  void Write(const std::string& s) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port_, s.data(), static_cast<DWORD>(s.size()), &written, nullptr));
    EXPECT_EQ(written, s.size());
  }
  // The modem answers the command with OK; the port reads the reply.
  void ExchangeAt(const std::string& command) {
    Write(command + "\r");
    ASSERT_EQ(peer_.ReadUntil("\r"), command + "\r");
    peer_.Send("\r\nOK\r\n");
    std::string reply;
    for (int i = 0; i < 200 && reply.size() < 6; i++) {
      reply += ReadNow();
      if (reply.size() < 6) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(reply, "\r\nOK\r\n");
  }

  PtyPeer peer_;
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

TEST_F(CommPort, ModemExchangeAndDtrDropSeenByPeer) {
  ASSERT_TRUE(SetupComm(port_, 24376, 8192));
  DCB dcb;
  std::memset(&dcb, 0, sizeof(dcb));
  ASSERT_TRUE(BuildCommDCB("COM2:9600,n,8,1", &dcb));
  dcb.fBinary = 1;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_TOGGLE;
  ASSERT_TRUE(SetCommState(port_, &dcb));
  SetReadTimeouts(MAXDWORD, 0, 0);

  ExchangeAt("ATZ");
  ExchangeAt("ATDT5551212");

  // Replies waiting in the input queue are counted before they are read.
  peer_.Send("CONNECT 9600\r\n");
  COMSTAT stat;
  DWORD errors = 1;
  for (int i = 0; i < 100; i++) {
    ASSERT_TRUE(ClearCommError(port_, &errors, &stat));
    if (stat.cbInQue == 14) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(stat.cbInQue, 14u);
  EXPECT_EQ(ReadNow(), "CONNECT 9600\r\n");

  // Dropping DTR hangs the line up for the peer; raising it lets the port
  // talk to the modem again.
  EXPECT_FALSE(peer_.HungUp(50));
  ASSERT_TRUE(EscapeCommFunction(port_, CLRDTR));
  int state = QelCommLineState(port_);
  EXPECT_EQ(state & QEL_COMM_DTR, 0);
  EXPECT_NE(state & QEL_COMM_EMULATED, 0);
  EXPECT_TRUE(peer_.HungUp());
  ASSERT_TRUE(EscapeCommFunction(port_, SETDTR));
  EXPECT_NE(QelCommLineState(port_) & QEL_COMM_DTR, 0);
  EXPECT_FALSE(peer_.HungUp(50));
  ExchangeAt("AT");

  ASSERT_TRUE(EscapeCommFunction(port_, CLRRTS));
  EXPECT_EQ(QelCommLineState(port_) & QEL_COMM_RTS, 0);
  ASSERT_TRUE(EscapeCommFunction(port_, SETRTS));
  EXPECT_NE(QelCommLineState(port_) & QEL_COMM_RTS, 0);

  // A state set while DTR is down reaches the device once DTR rises with it.
  ASSERT_TRUE(EscapeCommFunction(port_, CLRDTR));
  ASSERT_TRUE(BuildCommDCB("19200,e,7,1", &dcb));
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  ASSERT_TRUE(SetCommState(port_, &dcb));
  EXPECT_FALSE(peer_.HungUp(50));
  int look = open(peer_.slaveName_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(look, 0);
  struct termios tio;
  ASSERT_EQ(tcgetattr(look, &tio), 0);
  close(look);
  // (A pseudo-terminal always keeps 8 bits without parity; its speed and
  // raw mode show the state.)
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);

  // Closing the handle hangs up too.
  ASSERT_TRUE(CloseHandle(port_));
  port_ = INVALID_HANDLE_VALUE;
  EXPECT_TRUE(peer_.HungUp());
}

TEST_F(CommPort, StateRoundTripsAndBadSettingsAreRefused) {
  DCB dcb;
  ASSERT_TRUE(GetCommState(port_, &dcb));
  ASSERT_TRUE(BuildCommDCB("baud=56000 parity=E data=7 stop=2", &dcb));
  ASSERT_TRUE(SetCommState(port_, &dcb));
  DCB back;
  ASSERT_TRUE(GetCommState(port_, &back));
  EXPECT_EQ(back.BaudRate, 56000u);
  EXPECT_EQ(back.Parity, EVENPARITY);
  EXPECT_EQ(back.ByteSize, 7);
  EXPECT_EQ(back.StopBits, TWOSTOPBITS);

  struct {
    const char* what;
    DWORD baud;
    BYTE size, parity, stop;
  } bad[] = {{"rate 0", 0, 8, NOPARITY, ONESTOPBIT},
             {"byte size 9", 9600, 9, NOPARITY, ONESTOPBIT},
             {"parity 5", 9600, 8, 5, ONESTOPBIT},
             {"1.5 stop bits with 8 data bits", 9600, 8, NOPARITY, ONE5STOPBITS}};
  for (const auto& b : bad) {
    DCB d = back;
    d.BaudRate = b.baud;
    d.ByteSize = b.size;
    d.Parity = b.parity;
    d.StopBits = b.stop;
    SetLastError(0);
    EXPECT_FALSE(SetCommState(port_, &d)) << b.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << b.what;
  }
  ASSERT_TRUE(GetCommState(port_, &dcb));
  EXPECT_EQ(dcb.BaudRate, 56000u);  // a refused state leaves the old one

  EXPECT_FALSE(EscapeCommFunction(port_, 42));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(CommPort, ReadTimeouts) {
  // Total timeout: nothing arrives, the read ends empty after the time.
  SetReadTimeouts(0, 0, 100);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadNow(), "");
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 90);

  // No timeouts: the read waits for the whole count, arriving in pieces.
  SetReadTimeouts(0, 0, 0);
  std::thread modem([this] {
    peer_.Send("CONN");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    peer_.Send("ECT\r\n");
  });
  char buf[9];
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(port_, buf, 9, &got, nullptr));
  modem.join();
  EXPECT_EQ(std::string(buf, got), "CONNECT\r\n");

  // Interval timeout: the read ends when the line goes quiet.
  SetReadTimeouts(30, 0, 0);
  peer_.Send("RING");
  char big[64];
  EXPECT_TRUE(ReadFile(port_, big, sizeof(big), &got, nullptr));
  EXPECT_EQ(std::string(big, got), "RING");
}

// Bytes of a pattern that shows a lost, doubled or moved byte.
std::string Pattern(size_t n, size_t from = 0) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(((from + i) * 7 + (from + i) / 251) & 0xFF);
  return s;
}

// The peer writes everything, waiting for room as the line takes it.
std::thread SendAll(int master, std::string bytes) {
  return std::thread([master, bytes = std::move(bytes)] {
    size_t at = 0;
    for (int idle = 0; at < bytes.size() && idle < 1000;) {
      ssize_t n = write(master, bytes.data() + at, bytes.size() - at);
      if (n > 0) {
        at += static_cast<size_t>(n);
        idle = 0;
        continue;
      }
      struct pollfd p = {master, POLLOUT, 0};
      if (poll(&p, 1, 10) == 0) ++idle;
    }
  });
}

TEST_F(CommPort, ReceiveQueueHoldsWhatArrivesUpToItsSizeInOrder) {
  ASSERT_TRUE(SetupComm(port_, 24376, 8192));
  SetReadTimeouts(MAXDWORD, 0, 0);
  // The port takes what arrives while nobody reads: its queue fills to the
  // size asked, beyond what the host's tty holds, and then the sender waits.
  std::thread sender = SendAll(peer_.master_, Pattern(40000));
  COMSTAT stat{};
  for (int i = 0; i < 400 && stat.cbInQue < 24376; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(ClearCommError(port_, nullptr, &stat));
  }
  EXPECT_GE(stat.cbInQue, 24376u);
  EXPECT_LE(stat.cbInQue, 24376u + 4096u);
  // Read as the modem driver reads: what the status shows, in pieces.
  std::string got;
  std::vector<char> buf(32767);
  for (int i = 0; i < 2000 && got.size() < 40000; i++) {
    ASSERT_TRUE(ClearCommError(port_, nullptr, &stat));
    DWORD n = 0;
    const DWORD piece = 1000 + static_cast<DWORD>(i % 7);
    const DWORD want = stat.cbInQue < piece ? stat.cbInQue : piece;
    ASSERT_TRUE(ReadFile(port_, buf.data(), want, &n, nullptr));
    EXPECT_EQ(n, want);
    got.append(buf.data(), n);
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  sender.join();
  EXPECT_TRUE(got == Pattern(40000)) << got.size();

  // A megabyte while the reader keeps up, in reads of the driver's size.
  const size_t kBig = 1 << 20;
  sender = SendAll(peer_.master_, Pattern(kBig, 3));
  got.clear();
  for (int i = 0; i < 20000 && got.size() < kBig; i++) {
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(port_, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr));
    got.append(buf.data(), n);
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sender.join();
  EXPECT_TRUE(got == Pattern(kBig, 3)) << got.size();

  // Purging and a dropped DTR (the line hung up) empty the queue.
  peer_.Send("ABC");
  stat = {};
  for (int i = 0; i < 200 && stat.cbInQue < 3; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(ClearCommError(port_, nullptr, &stat));
  }
  ASSERT_EQ(stat.cbInQue, 3u);
  ASSERT_TRUE(EscapeCommFunction(port_, CLRDTR));
  ASSERT_TRUE(ClearCommError(port_, nullptr, &stat));
  EXPECT_EQ(stat.cbInQue, 0u);
  ASSERT_TRUE(EscapeCommFunction(port_, SETDTR));
  EXPECT_EQ(ReadNow(), "");
}

// The time-outs hold for bytes the port has already queued as well.
TEST_F(CommPort, ReadTimeoutsOverQueuedBytes) {
  peer_.Send("HELLO");
  COMSTAT stat{};
  for (int i = 0; i < 200 && stat.cbInQue < 5; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(ClearCommError(port_, nullptr, &stat));
  }
  ASSERT_EQ(stat.cbInQue, 5u);
  // First byte: returns what is queued at once.
  SetReadTimeouts(MAXDWORD, MAXDWORD, 1000);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadNow(), "HELLO");
  auto ms = [&start] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  EXPECT_LT(ms(), 500);
  // Interval: queued bytes, then the line goes quiet.
  peer_.Send("WORLD");
  SetReadTimeouts(50, 0, 0);
  char buf[64];
  DWORD got = 0;
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ReadFile(port_, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "WORLD");
  EXPECT_GE(ms(), 45);
  // Total: a part of the count arrives; the read ends at the time with it.
  peer_.Send("AB");
  SetReadTimeouts(0, 10, 100);
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ReadFile(port_, buf, 4, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "AB");
  EXPECT_GE(ms(), 130);
}

TEST_F(CommPort, EventsPurgeAndTransmitChar) {
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR | EV_TXEMPTY));
  DWORD mask = 0;
  ASSERT_TRUE(GetCommMask(port_, &mask));
  EXPECT_EQ(mask, static_cast<DWORD>(EV_RXCHAR | EV_TXEMPTY));

  ASSERT_TRUE(TransmitCommChar(port_, 'A'));
  EXPECT_EQ(peer_.ReadUntil("A"), "A");
  DWORD event = 0;
  ASSERT_TRUE(WaitCommEvent(port_, &event, nullptr));
  EXPECT_EQ(event, static_cast<DWORD>(EV_TXEMPTY));

  peer_.Send("OK");
  ASSERT_TRUE(WaitCommEvent(port_, &event, nullptr));
  EXPECT_EQ(event, static_cast<DWORD>(EV_RXCHAR));

  ASSERT_TRUE(PurgeComm(port_, PURGE_TXCLEAR | PURGE_RXCLEAR));
  COMSTAT stat;
  ASSERT_TRUE(ClearCommError(port_, nullptr, &stat));
  EXPECT_EQ(stat.cbInQue, 0u);

  // Changing the mask ends a wait in another thread with no event.
  event = 99;
  std::thread waiter([&] { EXPECT_TRUE(WaitCommEvent(port_, &event, nullptr)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
  waiter.join();
  EXPECT_EQ(event, 0u);
}

TEST_F(CommPort, OpenErrorsAndForeignHandles) {
  // Open already: a port is not shared, in either spelling of its name.
  HANDLE again = CreateFile("\\\\.\\com2", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(again, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(CloseHandle(port_));
  port_ = CreateFile("\\\\.\\com2", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(port_, INVALID_HANDLE_VALUE);

  PtyPeer::RemoveMapping("COM7");
  EXPECT_EQ(CreateFile("COM7", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ASSERT_TRUE(PtyPeer::SetMapping("COM7", "/nonexistent/tty"));
  EXPECT_EQ(CreateFile("COM7", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  PtyPeer::RemoveMapping("COM7");

  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  DCB dcb;
  DWORD status;
  for (HANDLE h : {event, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    SetLastError(0);
    EXPECT_FALSE(GetCommState(h, &dcb));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(GetCommModemStatus(h, &status));
    EXPECT_EQ(QelCommLineState(h), -1);
  }
  CloseHandle(event);
}

TEST(CommBuildDcb, BothForms) {
  struct {
    const char* text;
    DWORD baud;
    BYTE parity, size, stop;
  } good[] = {{"baud=9600 parity=N data=8 stop=1", 9600, NOPARITY, 8, ONESTOPBIT},
              {"9600,n,8,1", 9600, NOPARITY, 8, ONESTOPBIT},
              {"COM2:19200,e,7,2", 19200, EVENPARITY, 7, TWOSTOPBITS},
              {"96,o,7,1", 9600, ODDPARITY, 7, ONESTOPBIT},
              {"com1: baud=2400 parity=m data=5 stop=1.5", 2400, MARKPARITY, 5, ONE5STOPBITS},
              {"115200,S,8,1", 115200, SPACEPARITY, 8, ONESTOPBIT}};
  for (const auto& g : good) {
    DCB dcb;
    std::memset(&dcb, 0, sizeof(dcb));
    ASSERT_TRUE(BuildCommDCB(g.text, &dcb)) << g.text;
    EXPECT_EQ(dcb.BaudRate, g.baud) << g.text;
    EXPECT_EQ(dcb.Parity, g.parity) << g.text;
    EXPECT_EQ(dcb.ByteSize, g.size) << g.text;
    EXPECT_EQ(dcb.StopBits, g.stop) << g.text;
  }
  const char* bad[] = {"", "9600,q,8,1", "9600,n,9,1", "9600,n,8,3", "baud=fast", "speed=9600", "x,n,8,1",
                       "9600,n,8,1,z,1"};
  for (const char* b : bad) {
    DCB dcb;
    std::memset(&dcb, 0, sizeof(dcb));
    dcb.BaudRate = 1234;
    SetLastError(0);
    EXPECT_FALSE(BuildCommDCB(b, &dcb)) << b;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << b;
    EXPECT_EQ(dcb.BaudRate, 1234u) << b;  // a refused text changes nothing
  }
  EXPECT_FALSE(BuildCommDCB(nullptr, nullptr));
}

}  // namespace
