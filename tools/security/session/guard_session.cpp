// A security session's members and its handshake.
#include "guard_session.h"

#include <ctime>

#include "cert_manager.h"
#include "certificates.h"
#include "handshake.h"
#include "random_objects.h"
#include "sequence.h"
#include "stages.h"
#include "suites.h"

SecGuardSession::SecGuardSession(SecRandomObject* random, SecEntropySource* entropy)
    : random_(random),
      entropy_(entropy),
      store_(new SecCertStore),
      manager_(new SecCertManager(this)),
      sequence_(new SecSequence(32)),
      wrapFactory_(new SecWrapFactory),
      unwrapFactory_(new SecUnwrapFactory),
      suiteKeys_(new SecSessionSuiteKeys(this)) {
  // The generator and entropy source are shared with the caller, hence the added references. The
  // other members are created here, and their first reference is the one the destructor releases.
  random_->AddRef();
  if (entropy_) entropy_->AddRef();
  SetRandom(random_);
  SetCertStore(store_);
  SetCertManager(manager_);
  SetSequence(sequence_);
  SetChannelFactories(wrapFactory_, unwrapFactory_);
}

int SecGuardSession::QueryService(const SecIid& clsid, const SecIid& iid, SecUnknown** out) {
  if (clsid == CLSID_SecSuiteKeys) return suiteKeys_->QueryInterface(iid, out);
  return SecSession::QueryService(clsid, iid, out);
}

SecGuardSession::~SecGuardSession() {
  // The engine goes first, since it works through the manager and the generator released below.
  // Detach comes before Release so that an object still referenced elsewhere does not keep using
  // this session.
  ReleaseEngine();
  manager_->Detach();
  manager_->Release();
  store_->Release();
  sequence_->Release();
  wrapFactory_->Release();
  unwrapFactory_->Release();
  suiteKeys_->Detach();
  suiteKeys_->Release();
  if (entropy_) entropy_->Release();
  random_->Release();
}

void SecGuardSession::ReleaseEngine() {
  if (!handshake_) return;
  handshake_->Detach();
  handshake_->Release();
  handshake_ = nullptr;
}

int SecGuardSession::StartHandshake() {
  if (handshake_) return SEC_E_HS_MALFORMED;
  SecContextGuard self(this);
  handshake_ = new SecHandshake(this);
  SecContextGuard engine(handshake_);
  // Set before Start and not undone if it fails; EndHandshake or DropHandshake then clears the
  // engine and the flag.
  pending_ = true;
  return handshake_->Start();
}

int SecGuardSession::HandshakeInput(const unsigned char* bytes, size_t count) {
  if (!handshake_) return SEC_E_HS_MALFORMED;
  // Providers (the random generator, the trusted keys, the key installer)
  // are found through the context stack while the engine runs.
  SecContextGuard self(this);
  // SecRef takes over a reference without adding one, hence the AddRef. It keeps the engine alive
  // if a call made during Input releases handshake_.
  SecRef<SecHandshake> engine(handshake_);
  engine->AddRef();
  SecContextGuard top(engine.get());
  const int rc = engine->Input(bytes, count);
  // The pointer comparison guards against releasing an engine that was dropped or replaced during
  // Input. Completion is set before the keys are installed, so the engine goes even when
  // installing fails and rc reports it.
  if (engine->complete() && handshake_ == engine.get()) {
    ReleaseEngine();
    pending_ = false;
  }
  return rc;
}

void SecGuardSession::EndHandshake() {
  if (handshake_) {
    SecContextGuard self(this);
    // Abort sends its alert only while pending_ is true and the session is attached, so it must
    // precede the two steps below.
    handshake_->Abort();
  }
  ReleaseEngine();
  pending_ = false;
}

void SecGuardSession::DropHandshake() {
  ReleaseEngine();
  pending_ = false;
}

int SecGuardSession::DeliverInnerPacket(const SecByteBuffer&) { return SEC_E_NOT_AVAILABLE; }

int SecGuardSession::SendWrappedPacket(const SecByteBuffer&) { return SEC_E_NOT_AVAILABLE; }

uint32_t SecGuardSession::CurrentTime() const { return uint32_t(std::time(nullptr)); }
