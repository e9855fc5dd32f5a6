// The certificate manager and peer identities.
#include "cert_manager.h"

#include "asn_structures.h"
#include "builtin_keys.h"
#include "guard_session.h"

int SecTrustDecision(uint16_t status) {
  const uint16_t cls = status & SEC_STATUS_CLASS, trust = status & SEC_STATUS_TRUST;
  if ((cls != SEC_STATUS_VERIFIED && cls != SEC_STATUS_ALONE) || (trust != 0x100 && trust != 0x200))
    return SEC_E_CHAIN;
  // A certificate past its time, or before it, is refused for every session
  // (not only when an identity asks for it): an expired certificate whose
  // key has leaked would otherwise still be trusted.
  switch (status & SEC_STATUS_TIME) {
    case SEC_TIME_VALID: return SEC_OK;
    case SEC_TIME_NOT_YET: return SEC_E_CERT_NOT_YET;
    default: return SEC_E_CERT_EXPIRED;
  }
}

namespace {

const unsigned char kEmptyItem[2] = {0x05, 0x00};

}  // namespace

int SecReadStoredPair(const SecByteBuffer& record, SecByteBuffer& a, SecByteBuffer& b) {
  a.Reset();
  b.Reset();
  SecPairRecord pair;
  SecByteBuffer in(record);
  int rc = pair.Decode(in);
  if (!rc && !in.empty()) rc = SEC_E_ASN_FORMAT;
  if (rc) return rc;
  const SecByteBuffer& first = pair.Field(SecPairRecord::kA).bytes;
  const SecByteBuffer& second = pair.Field(SecPairRecord::kB).bytes;
  if (!first.Equals(kEmptyItem, 2)) a.SetBytes(first.data(), first.length(), true);
  if (!second.Equals(kEmptyItem, 2)) b.SetBytes(second.data(), second.length(), true);
  return SEC_OK;
}

int SecWriteStoredPair(const SecByteBuffer& a, const SecByteBuffer& b, SecByteBuffer& out) {
  SecPairRecord pair;
  pair.SetField(SecPairRecord::kA, a.empty() ? SecByteBuffer(kEmptyItem, 2) : a);
  pair.SetField(SecPairRecord::kB, b.empty() ? SecByteBuffer(kEmptyItem, 2) : b);
  return SecAsnWriteObject(pair, out);
}

// ---- Peer identity -------------------------------------------------------------------------------
int SecPeerIdentity::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecPeerIdentity};
  return Answer(iid, out, known, 1);
}

int SecPeerIdentity::Make(const SecCertificate* cert, SecPeerIdentity** out) {
  *out = nullptr;
  SecByteBuffer name = cert->CommonName();
  if (name.empty()) return SEC_E_ASN_FORMAT;
  auto* identity = new SecPeerIdentity;
  identity->name_.SetBytes(name.data(), name.length(), true);
  identity->encoding_ = cert->encoding();
  *out = identity;
  return SEC_OK;
}

// ---- Manager -------------------------------------------------------------------------------------
SecCertManager::~SecCertManager() { DropAll(); }

int SecCertManager::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecCertManager};
  return Answer(iid, out, known, 1);
}

int SecCertManager::QueryService(const SecIid& clsid, const SecIid& iid, SecUnknown** out) {
  *out = nullptr;
  if (clsid == CLSID_SecCertManager) return QueryInterface(iid, out);
  if (!(clsid == CLSID_SecCertChain)) return SEC_E_NOT_AVAILABLE;
  SecCertList* list = nullptr;
  int rc = GetChain(&list);
  if (rc) return rc;
  rc = list->QueryInterface(iid, out);
  list->Release();
  return rc;
}

void SecCertManager::DropAll() {
  if (list_) list_->Release();
  if (identity_) identity_->Release();
  list_ = nullptr;
  identity_ = nullptr;
  evaluated_ = false;
}

void SecCertManager::Keep(SecCertList* list) {
  if (list) list->AddRef();
  if (list_) list_->Release();
  list_ = list;
  evaluated_ = false;
}

int SecCertManager::Evaluate(SecCertList* list) {
  if (!session_) return SEC_E_NOT_AVAILABLE;
  SecCertStore* store = session_->certStore();
  SecCertificate* leaf = nullptr;
  for (size_t i = 0; i < list->count(); ++i) {
    SecCertificate* cert = nullptr;
    int rc = store->Add(list->At(i), &cert);
    if (rc) {
      if (leaf) leaf->Release();
      return rc;
    }
    if (i == 0)
      leaf = cert;
    else
      cert->Release();
  }
  SecRef<SecCertificate> held(leaf);
  if (!leaf) return SEC_E_NOT_AVAILABLE;
  int rc = session_->GetTrustedCertificate(store, list, identity_);
  if (rc) return rc;
  lastStatus_ = SecEvaluateLeaf(store, leaf, session_->CurrentTime(), session_->random(), nullptr);
  return SecTrustDecision(lastStatus_);
}

int SecCertManager::GetChain(SecCertList** out) {
  *out = nullptr;
  if (!session_) return SEC_E_NOT_AVAILABLE;
  if (!list_) {
    SecByteBuffer stored;
    int rc = session_->LoadChain(stored);
    if (!rc && !stored.empty()) {
      SecCertList* loaded = nullptr;
      if (SecCertList::FromStored(stored, &loaded) == SEC_OK) {
        Keep(loaded);
        loaded->Release();
      } else {
        session_->DeleteStored();
      }
    }
  }
  if (!identity_) {
    SecByteBuffer stored;
    int rc = session_->LoadCertificate(stored);
    if (!rc && !stored.empty()) {
      SecRef<SecCertificate> cert(new SecCertificate);
      SecPeerIdentity* made = nullptr;
      rc = cert->Decode(stored);
      if (!rc) rc = VerifyTrusted(cert.get());
      if (!rc) rc = SecPeerIdentity::Make(cert.get(), &made);
      if (rc) {
        session_->DeleteStored();
      } else {
        identity_ = made;
      }
    }
  }
  if (!list_ && identity_) {
    SecRef<SecCertList> alone(new SecCertList);
    alone->Append(identity_->encoding());
    Keep(alone.get());
  }
  if (!list_) return SEC_E_NOT_AVAILABLE;
  if (!evaluated_) {
    int rc = Evaluate(list_);
    if (rc) {
      DropAll();
      session_->DeleteStored();
      return rc;
    }
    evaluated_ = true;
  }
  list_->AddRef();
  *out = list_;
  return SEC_OK;
}

int SecCertManager::SetChain(SecCertList* list) {
  Keep(nullptr);
  if (!list || list->count() == 0) return SEC_OK;
  int rc = Evaluate(list);
  if (rc) return rc;
  Keep(list);
  evaluated_ = true;
  SecByteBuffer encoded;
  rc = list->Encode(encoded);
  if (!rc && session_) rc = session_->StoreChain(encoded);
  return rc;
}

int SecCertManager::VerifyTrusted(const SecCertificate* cert) {
  SecUnknown* found = nullptr;
  int verified = 0;
  if (SecContextQuery(CLSID_SecTrustedKeys, IID_SecTrustedKeys, &found) == SEC_OK) {
    SecRef<SecKeyList> keys(static_cast<SecKeyList*>(found));
    for (size_t i = 0; i < keys->count() && !verified; ++i)
      if (cert->VerifyWith(keys->At(i), &verified) != SEC_OK) verified = 0;
  } else if (SecContextQuery(CLSID_SecTrustedKeys, IID_SecKey, &found) == SEC_OK) {
    SecRef<SecRsaPublicKey> key(static_cast<SecRsaPublicKey*>(found));
    if (cert->VerifyWith(key.get(), &verified) != SEC_OK) verified = 0;
  }
  return verified ? SEC_OK : SEC_E_IDENTITY;
}

int SecCertManager::SetIdentity(const SecByteBuffer& der) {
  SecRef<SecCertificate> cert(new SecCertificate);
  int rc = cert->Decode(der);
  if (!rc) rc = VerifyTrusted(cert.get());
  if (rc) return rc;
  SecPeerIdentity* made = nullptr;
  rc = SecPeerIdentity::Make(cert.get(), &made);
  if (rc) {
    if (session_) session_->DeleteStored();
    return rc;
  }
  if (identity_) identity_->Release();
  identity_ = made;
  return session_ ? session_->StoreCertificate(cert->encoding()) : SEC_OK;
}

int SecCertManager::ServerKey(SecRsaKeyObject** out) {
  *out = nullptr;
  SecCertList* list = nullptr;
  int rc = GetChain(&list);
  if (rc) return rc;
  SecRef<SecCertList> held(list);
  SecRef<SecCertificate> cert(new SecCertificate);
  rc = cert->Decode(list->At(0));
  if (rc) return rc;
  return cert->MakePublicKey(session_->random(), out);
}
