// Wrapped data: SVC_SECURITY messages 1 and 2 (the host session's wrap
// channels), token "Wc" (its unwrap channels) and messages 7 and 8 (IP
// sessions, whole buffers).
#include <cstring>

#include "guard_internal.h"
#include "qel/mem.h"
#include "qel/trace.h"
#include "stages.h"
#include "suites.h"

namespace {

// Each stream number opens a chain on the host's say-so: at most this many
// live at once.
constexpr uint16_t kMaxUnwrapChains = 16;
// An inner packet may itself be "Wc", which is unwrapped while the outer one
// is delivered: at most this deep.
constexpr int kMaxNesting = 4;
int g_nesting = 0;

QelWord Arg(uint32_t nargs, const QelWord* args, uint32_t i) { return args && i < nargs ? args[i] : 0; }

// A new core block of the bytes (plus a 0 byte when asked), handed to the
// caller's out-parameters.
void GiveBlock(const unsigned char* bytes, uint16_t length, bool zero, QelWord outPointer, QelWord outLength) {
  size_t size = size_t(length) + (zero ? 1 : 0);
  auto* block = static_cast<unsigned char*>(Mem_StdAlloc2(size ? size : 1, 1));
  if (length) std::memcpy(block, bytes, length);
  if (zero) block[length] = 0;
  if (outPointer) *reinterpret_cast<void**>(outPointer) = block;
  else Mem_Free2(block);
  if (outLength) *reinterpret_cast<uint16_t*>(outLength) = length;
}

// The host session for data, held while it is used: none without a session
// or while its security is off (the caller then decides); reported when its
// keys are not installed.
HostSession* SecuredHost(const char* operation) {
  HostSession* host = Guard().host;
  if (!host || host->switchedOff) return nullptr;
  if (!host->ready()) {
    GuardReport(operation, SEC_E_NO_KEYS, host);
    return nullptr;
  }
  host->AddRef();
  return host;
}

}  // namespace

void GuardWrapData(const QelWord* args, uint32_t nargs) {
  const auto* data = reinterpret_cast<const unsigned char*>(Arg(nargs, args, 4));
  const uint16_t length = data ? uint16_t(Arg(nargs, args, 5)) : 0;
  if (Guard().host && Guard().host->switchedOff) {
    GuardSendPacket(data, length);
    return;
  }
  SecRef<HostSession> host(SecuredHost("WrapQelData"));
  if (!host.get()) return;
  SecContextGuard context(host.get());
  host->wrapFactory()->SetTokens(uint16_t(Arg(nargs, args, 1)), uint16_t(Arg(nargs, args, 2)));
  GuardReport("WrapQelData",
              host->wrapChannels().Input(uint32_t(Arg(nargs, args, 0)), CLSID_SecWrapChannels, SecByteBuffer(data, length)),
              host.get());
}

void GuardWrapEnd(const QelWord* args, uint32_t nargs) {
  SecRef<HostSession> host(SecuredHost("WrapQelEndOfData"));
  if (!host.get()) return;
  SecContextGuard context(host.get());
  GuardReport("WrapQelEndOfData", host->wrapChannels().End(uint32_t(Arg(nargs, args, 0))), host.get());
}

void GuardWrappedToken(const unsigned char* data, size_t length) {
  SecRef<HostSession> host(SecuredHost("ProcessQelWrappedData"));
  if (!host.get()) return;
  int rc = SEC_OK;
  if (length < 2) {
    rc = SEC_E_STREAM;
  } else if (g_nesting >= kMaxNesting) {
    rc = SEC_E_STAGE_LIMIT;
  } else {
    // The stream word: the number in the low 15 bits, bit 15 on the last
    // packet of the stream.
    const uint16_t word = uint16_t((data[0] << 8) | data[1]);
    const uint32_t stream = word & 0x7FFF;
    SecChannelList& chains = host->unwrapChannels();
    SecContextGuard context(host.get());
    ++g_nesting;
    if (length > 2) {
      if (!chains.Has(stream) && chains.live() >= kMaxUnwrapChains)
        rc = SEC_E_STAGE_LIMIT;
      else
        rc = chains.Input(stream, CLSID_SecUnwrapChannels, SecByteBuffer(data + 2, length - 2));
    }
    if (!rc && (word & 0x8000)) rc = chains.End(stream);
    --g_nesting;
  }
  GuardReport("ProcessQelWrappedData", rc, host.get());
}

void GuardIpData(bool unwrap, const QelWord* args, uint32_t nargs) {
  const auto* name = reinterpret_cast<const unsigned char*>(Arg(nargs, args, 0));
  const uint16_t nameLength = name ? uint16_t(Arg(nargs, args, 1)) : 0;
  const uint16_t selector = uint16_t(Arg(nargs, args, 2));
  const auto* data = reinterpret_cast<const unsigned char*>(Arg(nargs, args, 3));
  const uint16_t length = data ? uint16_t(Arg(nargs, args, 4)) : 0;
  const QelWord outPointer = Arg(nargs, args, 5), outLength = Arg(nargs, args, 6);
  if (outPointer) *reinterpret_cast<void**>(outPointer) = nullptr;
  if (outLength) *reinterpret_cast<uint16_t*>(outLength) = 0;
  const char* operation = unwrap ? "UnWrapIPData" : "WrapIpData";

  IpSession* session = FindIpSessionByName(name, nameLength);
  SecByteBuffer result;
  int rc = SEC_OK;
  if (!session) {
    rc = SEC_E_NO_SESSION;
  } else if (!session->ready()) {
    rc = SEC_E_NO_KEYS;
  } else {
    SecRef<IpSession> held(session);
    session->AddRef();
    SecContextGuard context(session);
    if (unwrap) {
      // A selector limits which suites' keys the content may ask for.
      SecRef<SecStrengthLimit> limit(selector ? new SecStrengthLimit(selector, session->suiteKeys()) : nullptr);
      SecContextGuard limited(limit.get());
      rc = SecUnwrapBuffer(SecByteBuffer(data, length), result);
    } else {
      SecSuiteKeys* keys = nullptr;
      if (selector) rc = session->suiteKeys()->ForSuite(selector, &keys);
      SecRef<SecSuiteKeys> held(keys);
      if (!rc) rc = SecWrapBuffer(SecByteBuffer(data, length), selector, keys, result);
    }
  }
  if (rc == SEC_OK) {
    GiveBlock(result.data(), result.length(), unwrap, outPointer, outLength);
    return;
  }
  if (session)
    GuardReport(operation, rc, session);
  else
    GuardReportStray(operation, rc);
  if (IpSession* named = FindIpSessionByName(name, nameLength)) named->ReportToHost(rc);
  const unsigned char blank[1] = {' '};
  GiveBlock(blank, 1, true, outPointer, outLength);
}
