// The security tool's own parts: its state, the host session and IP
// sessions, error reports and the line to the host.
#pragma once

#include <cstdint>
#include <vector>

#include "guard_session.h"
#include "qel/core_types.h"
#include "qel/loader.h"
#include "qelguard.h"
#include "random_objects.h"

class HostSession;
class IpSession;

// The one state of the tool.
struct GuardState {
  ToolRecord* record = nullptr;
  bool started = false;
  bool hostStarted = false;
  HostSession* host = nullptr;
  // A new session takes the first empty slot, else the array grows;
  // removing one moves the later entries down.
  std::vector<IpSession*> ip;
  SecRandomObject* random = nullptr;
  SecEntropySource* entropy = nullptr;
  SecByteBuffer secret;  // the installation secret of protected records, once read
};
GuardState& Guard();

// Sends one host packet (its two token characters first) to the line.
void GuardSendPacket(const unsigned char* packet, uint32_t length);

// Shows the error box for a failed operation (nothing for code 0). A session
// shows at most one box: its later failures, which a host can raise one
// after another, are traced only.
void GuardReport(const char* operation, int code, SecGuardSession* session);
// The same for a failure the host raised that no session owns (a message
// for an unknown IP session): one box until the sessions end.
void GuardReportStray(const char* operation, int code);

// A session of the tool: shows at most one error box.
class GuardSessionBase : public SecGuardSession {
 public:
  using SecGuardSession::SecGuardSession;
  bool boxShown = false;
  uint32_t CurrentTime() const override;
};

// The session with the host over the line.
class HostSession : public GuardSessionBase {
 public:
  HostSession();
  int SendHandshakeData(const SecByteBuffer& data) override;
  int HandshakeComplete() override;
  int DeliverInnerPacket(const SecByteBuffer& packet) override;
  int SendWrappedPacket(const SecByteBuffer& packet) override;
  int GetTrustedCertificate(SecCertStore* store, SecCertList* chain, SecPeerIdentity* identity) override;
  int StoreChain(const SecByteBuffer& bytes) override;
  int StoreCertificate(const SecByteBuffer& bytes) override;
  int DeleteStored() override;
  int LoadChain(SecByteBuffer& out) override;
  int LoadCertificate(SecByteBuffer& out) override;

  // A verified switch token turned security off for this session: data goes
  // out raw and wrapped or handshake tokens are ignored until it ends.
  bool switchedOff = false;

 protected:
  ~HostSession() override = default;
};

// A secured exchange run for a secure field of a form.
class IpSession : public GuardSessionBase {
 public:
  IpSession(uint32_t handle, uint16_t token, const SecByteBuffer& fieldName, SecUnknown* keys);
  int SendHandshakeData(const SecByteBuffer& data) override;
  int HandshakeComplete() override;
  int GetTrustedCertificate(SecCertStore* store, SecCertList* chain, SecPeerIdentity* identity) override;
  int StoreChain(const SecByteBuffer& bytes) override;
  int StoreCertificate(const SecByteBuffer& bytes) override;
  int DeleteStored() override;
  int LoadChain(SecByteBuffer& out) override;
  int LoadCertificate(SecByteBuffer& out) override;

  uint32_t handle() const { return handle_; }
  uint16_t token() const { return token_; }
  // The handshake is under way and no keys are installed yet.
  bool waiting() const { return pending() && !ready(); }
  // The peer name of the accepted identity equals the bytes.
  bool Named(const unsigned char* name, size_t length) const;
  void SetTimer(uint32_t id) { timer_ = id; }
  void ForgetTimer() { timer_ = 0; }
  // Sends the code to the host as SEC_ERROR_CODE (when the session has a
  // token).
  void ReportToHost(int code);

 protected:
  ~IpSession() override;

 private:
  int LoadRecord();
  int WriteRecord();

  uint32_t handle_;
  uint16_t token_;
  SecByteBuffer fieldName_;
  bool loaded_ = false;
  SecByteBuffer itemA_, itemB_;
  uint32_t timer_ = 0;
};

// IP sessions by handle or by peer name (null when none).
IpSession* FindIpSession(uint32_t handle);
IpSession* FindIpSessionByName(const unsigned char* name, size_t length);
// Takes the session out of the array and releases it.
void RemoveIpSession(IpSession* session);

// Adds the post-dispatch hook that stirs the generator (or removes it).
void GuardSetHook(bool add);
// Told when every session has ended (the host went offline).
void GuardSessionsEnded();

// Service handlers.
void GuardWrapData(const QelWord* args, uint32_t nargs);
void GuardWrapEnd(const QelWord* args, uint32_t nargs);
void GuardWrappedToken(const unsigned char* data, size_t length);
void GuardIpData(bool unwrap, const QelWord* args, uint32_t nargs);
void GuardLocalRecord(bool encrypt, const QelWord* args, uint32_t nargs);
// The installation secret of protected records (made at first use when
// create is set).
int GuardSecret(bool create, SecByteBuffer& secret);
QelWord GuardStartIpSession(uint32_t handle, uint16_t token, const unsigned char* name, uint16_t length);
void GuardIpTimerFired(uint32_t id, QelWord handle);
