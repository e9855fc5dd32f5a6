// The session's small members and its service routing.
#include "session_members.h"

#include <initializer_list>

namespace {

int AskMember(SecUnknown* member, const SecIid& iid, SecUnknown** out) {
  if (!member) {
    *out = nullptr;
    return SEC_E_NOT_AVAILABLE;
  }
  return member->QueryInterface(iid, out);
}

}  // namespace

// ---- Key set ------------------------------------------------------------------------------
SecKeySet::SecKeySet(SecUnknown* sendCipher, SecUnknown* recvCipher, SecUnknown* sendMac, SecUnknown* recvMac)
    : objects_{sendCipher, recvCipher, sendMac, recvMac} {
  for (SecUnknown* o : objects_)
    if (o) o->AddRef();
}

SecKeySet::~SecKeySet() {
  for (SecUnknown* o : objects_)
    if (o) o->Release();
}

int SecKeySet::QueryService(const SecIid& clsid, const SecIid& iid, SecUnknown** out) {
  static const SecIid* const kClasses[4] = {&IID_SecSendCipher, &IID_SecRecvCipher, &IID_SecSendMac,
                                            &IID_SecRecvMac};
  for (int i = 0; i < 4; ++i)
    if (clsid == *kClasses[i]) return AskMember(objects_[i], iid, out);
  *out = nullptr;
  return SEC_E_NOT_AVAILABLE;
}

// ---- Handshake output sink ----------------------------------------------------------------
SecHandshakeSink::SecHandshakeSink(SecSession* session)
    : session_(session), buffer_(SecByteBuffer::WithCapacity(kInitialCapacity)) {}

int SecHandshakeSink::Append(const unsigned char* bytes, size_t count) {
  if (count > SecByteBuffer::kMax - buffer_.length()) return SEC_E_STREAM;
  return buffer_.Append(bytes, count) ? SEC_OK : SEC_E_STREAM;
}

int SecHandshakeSink::Append(const SecByteBuffer& bytes) { return Append(bytes.data(), bytes.length()); }

int SecHandshakeSink::Flush() {
  if (!session_) return SEC_E_NOT_AVAILABLE;
  // The session may append the next flight while it sends this one: hand it
  // its own view and empty the sink first.
  SecByteBuffer flight(buffer_);
  buffer_ = SecByteBuffer::WithCapacity(kInitialCapacity);
  return session_->SendHandshakeData(flight);
}

// ---- Key installer ------------------------------------------------------------------------
int SecKeyInstaller::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecKeyInstaller};
  return Answer(iid, out, known, 1);
}

int SecKeyInstaller::Install(SecKeySet* keys) {
  if (!session_ || !keys) return SEC_E_NOT_AVAILABLE;
  session_->InstallKeys(keys);
  return session_->HandshakeComplete();
}

// ---- Channel lists ------------------------------------------------------------------------
struct SecChannelList::Slot {
  uint32_t key;
  SecChannelChain* chain;
};

void SecChannelList::Slots::ReleaseItem(void* item) {
  auto* slot = static_cast<Slot*>(item);
  if (!slot) return;
  slot->chain->Release();
  delete slot;
}

SecChannelList::SecChannelList() = default;
SecChannelList::~SecChannelList() = default;  // the slots release their chains

SecChannelList::Slot* SecChannelList::Find(uint32_t key) const {
  for (uint16_t i = 0; i < slots_.count(); ++i) {
    auto* slot = static_cast<Slot*>(slots_.At(i));
    if (slot && slot->key == key) return slot;
  }
  return nullptr;
}

uint16_t SecChannelList::live() const {
  uint16_t n = 0;
  for (uint16_t i = 0; i < slots_.count(); ++i)
    if (slots_.At(i)) ++n;
  return n;
}

// Empties the slot that holds this record (found again by address, since a
// nested request may have moved the array) and destroys the chain.
void SecChannelList::Remove(Slot* slot) {
  for (uint16_t i = 0; i < slots_.count(); ++i)
    if (slots_.At(i) == slot) {
      slots_.Set(i, nullptr);
      slot->chain->Release();
      delete slot;
      return;
    }
}

// Runs the chain as the current one; a null data pointer means end of input.
int SecChannelList::Run(Slot* slot, const SecByteBuffer* data) {
  SecChannelChain* chain = slot->chain;
  // A nested request may end this very chain; keep it alive until we return.
  chain->AddRef();
  SecChannelChain* previous = current_;
  current_ = chain;
  const int rc = data ? chain->Input(*data) : chain->EndOfInput();
  current_ = previous;
  chain->Release();
  return rc;
}

int SecChannelList::Input(uint32_t key, const SecIid& clsid, const SecByteBuffer& data) {
  Slot* slot = Find(key);
  if (!slot) {
    SecUnknown* found = nullptr;
    int rc = SecContextQuery(clsid, IID_SecChannelFactory, &found);
    if (rc != SEC_OK) return rc;
    // Whatever answers IID_SecChannelFactory is a channel factory.
    auto* factory = static_cast<SecChannelFactory*>(found);
    SecChannelChain* chain = nullptr;
    rc = factory->MakeChain(&chain);
    factory->Release();
    if (rc != SEC_OK) return rc;
    if (!chain) return SEC_E_NOT_AVAILABLE;
    rc = chain->Start();
    if (rc != SEC_OK) {
      chain->Release();
      return rc;
    }
    slot = new Slot{key, chain};
    bool placed = false;
    for (uint16_t i = 0; i < slots_.count() && !placed; ++i)
      if (!slots_.At(i)) {
        slots_.Set(i, slot);
        placed = true;
      }
    if (!placed && !slots_.Append(slot)) {
      chain->Release();
      delete slot;
      return SEC_E_NOT_AVAILABLE;
    }
  }
  const int rc = Run(slot, &data);
  if (rc != SEC_OK) Remove(slot);
  return rc;
}

int SecChannelList::End(uint32_t key) {
  Slot* slot = Find(key);
  if (!slot) return SEC_OK;
  const int rc = Run(slot, nullptr);
  Remove(slot);
  return rc;
}

// ---- Session ------------------------------------------------------------------------------
SecSession::SecSession()
    : sink_(new SecHandshakeSink(this)), installer_(new SecKeyInstaller(this)) {}

SecSession::~SecSession() {
  // Members that others still hold must not reach this session any more.
  sink_->Detach();
  sink_->Release();
  installer_->Detach();
  installer_->Release();
  if (keys_) keys_->Release();
  if (certManager_) certManager_->Release();
  for (SecUnknown** member : {&random_, &sequence_, &certStore_, &trustedKeys_, &wrapFactory_, &unwrapFactory_})
    Keep(member, nullptr);
}

void SecSession::Keep(SecUnknown** slot, SecUnknown* object) {
  if (object) object->AddRef();
  if (*slot) (*slot)->Release();
  *slot = object;
}

void SecSession::SetCertManager(SecServiceProvider* manager) {
  if (manager) manager->AddRef();
  if (certManager_) certManager_->Release();
  certManager_ = manager;
}

void SecSession::SetChannelFactories(SecUnknown* wrap, SecUnknown* unwrap) {
  Keep(&wrapFactory_, wrap);
  Keep(&unwrapFactory_, unwrap);
}

void SecSession::InstallKeys(SecKeySet* keys) {
  keys->AddRef();
  if (keys_) keys_->Release();
  keys_ = keys;
  ready_ = true;
}

int SecSession::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecHostOps};
  return Answer(iid, out, known, 1);
}

int SecSession::QueryService(const SecIid& clsid, const SecIid& iid, SecUnknown** out) {
  *out = nullptr;
  if (clsid == CLSID_SecRandom) return AskMember(random_, iid, out);
  if (clsid == CLSID_SecKeyInstaller) return AskMember(installer_, iid, out);
  if (clsid == CLSID_SecWrapChannels) return AskMember(wrapFactory_, iid, out);
  if (clsid == CLSID_SecUnwrapChannels) return AskMember(unwrapFactory_, iid, out);
  if (clsid == IID_SecSendCipher || clsid == IID_SecRecvCipher || clsid == IID_SecSendMac ||
      clsid == IID_SecRecvMac) {
    // Before a key set is installed there is none to ask.
    if (!keys_) return SEC_E_NOT_AVAILABLE;
    return keys_->QueryService(clsid, iid, out);
  }
  if (clsid == CLSID_SecCertStore) return AskMember(certStore_, iid, out);
  if (clsid == CLSID_SecSequence) return AskMember(sequence_, iid, out);
  // The packet sink member answers with the session itself.
  if (clsid == IID_SecHostOps) return QueryInterface(iid, out);
  if (clsid == CLSID_SecCertManager) return AskMember(certManager_, iid, out);
  if (clsid == CLSID_SecCertChain) {
    if (!certManager_) return SEC_E_NOT_AVAILABLE;
    return certManager_->QueryService(clsid, iid, out);
  }
  if (clsid == CLSID_SecTrustedKeys) return AskMember(trustedKeys_, iid, out);
  return SEC_E_NOT_AVAILABLE;
}
