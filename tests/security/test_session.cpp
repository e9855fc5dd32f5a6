// The tests' security session.
#include "test_session.h"

#include <gtest/gtest.h>

TestSession::TestSession(Kind kind, StoredItems* stored, SecRandomObject* random)
    : SecGuardSession(random, nullptr), kind_(kind), stored_(stored) {
  if (kind_ == Ip) {
    SecKeyList* keys = nullptr;
    EXPECT_EQ(SecMakeIpKeyList(random, &keys), 0);
    SetTrustedKeys(keys);
    if (keys) keys->Release();
  }
}

int TestSession::SendHandshakeData(const SecByteBuffer& data) {
  output_.append(reinterpret_cast<const char*>(data.data()), data.length());
  ++flights;
  return 0;
}

int TestSession::SendWrappedPacket(const SecByteBuffer& packet) {
  packets.emplace_back(reinterpret_cast<const char*>(packet.data()), packet.length());
  return 0;
}

int TestSession::DeliverInnerPacket(const SecByteBuffer& packet) {
  inner.emplace_back(reinterpret_cast<const char*>(packet.data()), packet.length());
  return 0;
}

int TestSession::HandshakeComplete() {
  ++completions;
  return 0;
}

int TestSession::GetTrustedCertificate(SecCertStore* store, SecCertList*, SecPeerIdentity* identity) {
  if (kind_ == Host) return SecAddHostAnchors(store);
  if (!identity) return 0;
  SecCertificate* cert = nullptr;
  int rc = store->Add(identity->encoding(), &cert);
  if (rc) return rc;
  cert->SetTrust(1);
  cert->Release();
  return 0;
}

int TestSession::StoreChain(const SecByteBuffer& bytes) {
  stored_->chain.SetBytes(bytes.data(), bytes.length(), true);
  return 0;
}

int TestSession::StoreCertificate(const SecByteBuffer& bytes) {
  if (kind_ == Ip) stored_->certificate.SetBytes(bytes.data(), bytes.length(), true);
  return 0;
}

int TestSession::DeleteStored() {
  stored_->chain.Reset();
  stored_->certificate.Reset();
  ++stored_->deletes;
  return 0;
}

int TestSession::LoadChain(SecByteBuffer& out) {
  out = stored_->chain;
  return 0;
}

int TestSession::LoadCertificate(SecByteBuffer& out) {
  out = stored_->certificate;
  return 0;
}

std::string TestSession::TakeOutput() {
  std::string out;
  out.swap(output_);
  return out;
}

SecRandomObject* TestRandom() {
  auto* random = new SecRandomObject;
  EXPECT_EQ(random->Init(1), 0);
  random->SeedWord(0x51C0FFEE);
  return random;
}
