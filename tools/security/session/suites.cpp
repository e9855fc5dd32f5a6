// The cipher suite table, the handshake's pseudo-random function and the
// derivation of a suite's keys.
#include "suites.h"

#include "digest_objects.h"

using C = SecSuiteCipherKey;

// Each row fixes how much key material a suite draws and how its keys are built. Derive looks a
// row up by suite number, stretches the master secret and both randoms through SecPrf, cuts the
// result into MAC secrets and cipher keys, and returns them as a key set. That set keeps the
// master secret and randoms, so ForSuite can later derive another suite from them. Lookup goes by
// number, so rows need not be in numeric order.
const SecSuiteRow kSecSuites[13] = {
    {9, C::DesEde3, SEC_CIPHER_DES_EDE3, 24, false, 0, 1, 20},
    {7, C::Rc2, SEC_CIPHER_RC2, 16, false, 128, 1, 20},
    {10, C::Desx, SEC_CIPHER_DESX, 24, false, 0, 1, 20},
    {12, C::Rc5, SEC_CIPHER_RC5_12, 8, true, 12, 1, 20},
    {13, C::Rc5, SEC_CIPHER_RC5_16, 8, true, 16, 1, 20},
    {5, C::DesEde3, SEC_CIPHER_DES_EDE3, 24, false, 0, 0, 16},
    {2, C::Rc2, SEC_CIPHER_RC2, 16, false, 128, 0, 16},
    {6, C::Desx, SEC_CIPHER_DESX, 24, false, 0, 0, 16},
    {8, C::Des, SEC_CIPHER_DES, 8, false, 0, 1, 20},
    {4, C::Des, SEC_CIPHER_DES, 8, false, 0, 0, 16},
    {3, C::Rc2, SEC_CIPHER_RC2, 7, true, 56, 0, 16},
    {1, C::Rc2, SEC_CIPHER_RC2, 5, true, 40, 0, 16},
    {11, C::Rc2, SEC_CIPHER_RC2, 0, true, 40, 0, 16},
};

const SecSuiteRow* SecFindSuite(uint16_t suite) {
  for (const SecSuiteRow& row : kSecSuites)
    if (row.suite == suite) return &row;
  return nullptr;
}

// The table is indexed directly by suite number. Suites 0, 11 and anything from 14 up give 0, so a
// result of 0 does not tell an unknown suite from suite 11, which has a row but draws no secret
// key bytes.
uint16_t SecSuiteStrength(uint16_t suite) {
  // Bits of the security levels by number, the numbers being the suites'.
  static const uint16_t kBits[14] = {0, 40, 128, 56, 56, 112, 128, 128, 56, 112, 128, 0, 64, 64};
  return suite < 14 ? kBits[suite] : 0;
}

// Hashes the parts as one concatenated message, in array order. The first failure skips the
// remaining steps and is returned.
int SecMd5(const SecByteBuffer* parts, size_t count, SecByteBuffer& out) {
  SecRef<SecDigestObject> md5(new SecDigestObject);
  int rc = md5->Begin(SEC_DIGEST_MD5);
  for (size_t i = 0; !rc && i < count; ++i) rc = md5->Update(parts[i]);
  if (!rc) rc = md5->FinalInto(out);
  return rc;
}

// The caller sets the output length through the free space in out. Each 16-byte block is
// MD5(secret, MD5(label, secret, a, b)), and the last is cut to fit. After an error out may hold a
// partial result.
int SecPrf(const SecByteBuffer& secret, const SecByteBuffer& a, const SecByteBuffer& b, SecByteBuffer& out) {
  // Must be read before Clear, since this is the length asked for.
  const size_t wanted = out.space();
  out.Clear();
  out.MarkSecret();
  unsigned char letters[26];
  for (size_t i = 0; out.length() < wanted; ++i) {
    if (i >= sizeof letters) return SEC_E_PARAM_MISMATCH;  // more than 26 blocks: 416 bytes
    // The label grows by one letter per block and changes letter, A, BB, CCC, so that no two
    // blocks hash the same input.
    for (size_t j = 0; j <= i; ++j) letters[j] = static_cast<unsigned char>('A' + i);
    SecByteBuffer label(letters, i + 1);
    SecByteBuffer inner = SecByteBuffer::WithCapacity(16);
    inner.MarkSecret();
    const SecByteBuffer innerParts[] = {label, secret, a, b};
    int rc = SecMd5(innerParts, 4, inner);
    SecByteBuffer block = SecByteBuffer::WithCapacity(16);
    block.MarkSecret();
    const SecByteBuffer outerParts[] = {secret, inner};
    if (!rc) rc = SecMd5(outerParts, 2, block);
    if (rc) return rc;
    size_t take = wanted - out.length();
    if (!out.Append(block.data(), take < block.length() ? take : block.length())) return SEC_E_PARAM_MISMATCH;
  }
  return SEC_OK;
}

int SecSuiteKeys::MasterSecret(const SecByteBuffer& premasterRandom, const SecByteBuffer& clientRandom,
                               const SecByteBuffer& serverRandom, SecByteBuffer& master) {
  // The capacity is what asks SecPrf for 48 bytes, three full blocks.
  master = SecByteBuffer::WithCapacity(48);
  return SecPrf(premasterRandom, clientRandom, serverRandom, master);
}

SecSuiteKeys::SecSuiteKeys(SecUnknown* objects[4], uint16_t suite, const SecByteBuffer& master,
                           const SecByteBuffer& clientRandom, const SecByteBuffer& serverRandom)
    : SecKeySet(objects[0], objects[1], objects[2], objects[3]), suite_(suite) {
  // Own copies: the caller's buffers may be views of memory it frees.
  master_.SetBytes(master.data(), master.length(), true);
  master_.MarkSecret();
  clientRandom_.SetBytes(clientRandom.data(), clientRandom.length(), true);
  serverRandom_.SetBytes(serverRandom.data(), serverRandom.length(), true);
}

// The caller owns one reference to the returned set. On failure the output stays null.
int SecSuiteKeys::Derive(uint16_t suite, const SecByteBuffer& master, const SecByteBuffer& clientRandom,
                         const SecByteBuffer& serverRandom, SecSuiteKeys** out) {
  *out = nullptr;
  const SecSuiteRow* row = SecFindSuite(suite);
  if (!row) return SEC_E_HS_SUITE;
  // For suite 9 this is 2 * (20 + 24) = 88 bytes: MAC secrets at 0 and 20, cipher keys at 40 and
  // 64. SecPrf makes six blocks and uses 8 bytes of the last.
  SecByteBuffer block = SecByteBuffer::WithCapacity(uint16_t(2 * (row->macLength + row->keyBytes)));
  // The server random goes first here, while MasterSecret puts the client random first. Both ends
  // must keep each order or their keys differ.
  int rc = SecPrf(master, serverRandom, clientRandom, block);
  if (rc) return rc;
  // client MAC secret, server MAC secret, client write key, server write key
  SecByteBuffer clientMac = SecByteBuffer::Slice(block, 0, row->macLength);
  SecByteBuffer serverMac = SecByteBuffer::Slice(block, row->macLength, row->macLength);
  SecByteBuffer clientKey = SecByteBuffer::Slice(block, 2u * row->macLength, row->keyBytes);
  SecByteBuffer serverKey = SecByteBuffer::Slice(block, 2u * row->macLength + row->keyBytes, row->keyBytes);
  if (row->exportable) {
    // One key for both directions, from the server write key and the
    // randoms.
    SecByteBuffer exported = SecByteBuffer::WithCapacity(16);
    exported.MarkSecret();
    // Suite 1 has 5 secret bytes here, hashed with the public randoms into a 16-byte key, so its
    // strength stays 40 bits. Suite 11 has none, so its key comes from the randoms alone. The MAC
    // secrets still differ by direction.
    const SecByteBuffer parts[] = {serverKey, serverRandom, clientRandom};
    rc = SecMd5(parts, 3, exported);
    if (rc) return rc;
    clientKey = exported;
    serverKey = exported;
  }
  SecUnknown* objects[4] = {};
  auto* sendCipher = new SecSuiteCipherKey(row->cipher);
  auto* recvCipher = new SecSuiteCipherKey(row->cipher);
  auto* sendMac = new SecMacSecret(row->macKind);
  auto* recvMac = new SecMacSecret(row->macKind);
  // The order must match the constructor, which passes these on by position. Sending uses the
  // client's half of the block, receiving the server's.
  objects[0] = sendCipher;
  objects[1] = recvCipher;
  objects[2] = sendMac;
  objects[3] = recvMac;
  rc = sendCipher->Set(clientKey, row->parameter);
  if (!rc) rc = recvCipher->Set(serverKey, row->parameter);
  sendMac->Set(clientMac);
  recvMac->Set(serverMac);
  if (!rc) *out = new SecSuiteKeys(objects, suite, master, clientRandom, serverRandom);
  // Drops the references held here whether or not a set was made, so a finished set must hold its
  // own by now.
  for (SecUnknown* o : objects) o->Release();
  return rc;
}

// The set's own suite returns this same object with an added reference, any other a newly derived
// set. Either way the caller releases it.
int SecSuiteKeys::ForSuite(uint16_t suite, SecSuiteKeys** out) {
  if (suite == suite_) {
    AddRef();
    *out = this;
    return SEC_OK;
  }
  return Derive(suite, master_, clientRandom_, serverRandom_, out);
}

// ---- Suite key sources ---------------------------------------------------------------------------
int SecSuiteKeySource::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecSuiteKeys};
  return Answer(iid, out, known, 1);
}

int SecSuiteKeySource::QueryService(const SecIid& clsid, const SecIid& iid, SecUnknown** out) {
  if (clsid == CLSID_SecSuiteKeys) return QueryInterface(iid, out);
  *out = nullptr;
  return SEC_E_NOT_AVAILABLE;
}

int SecSessionSuiteKeys::ForSuite(uint16_t suite, SecSuiteKeys** out) {
  *out = nullptr;
  // The cast gives null for a key set of another kind, which has no master secret to derive from.
  // The session is asked on each call, so its current keys are used.
  auto* keys = session_ ? dynamic_cast<SecSuiteKeys*>(session_->keys()) : nullptr;
  if (!keys) return SEC_E_NO_KEYS;
  return keys->ForSuite(suite, out);
}

uint16_t SecSessionSuiteKeys::negotiated() const {
  auto* keys = session_ ? dynamic_cast<SecSuiteKeys*>(session_->keys()) : nullptr;
  return keys ? keys->suite() : 0;
}

SecStrengthLimit::SecStrengthLimit(uint16_t limit, SecSessionSuiteKeys* below) : limit_(limit), below_(below) {
  if (below_) below_->AddRef();
}

SecStrengthLimit::~SecStrengthLimit() {
  if (below_) below_->Release();
}

int SecStrengthLimit::ForSuite(uint16_t suite, SecSuiteKeys** out) {
  *out = nullptr;
  if (!below_) return SEC_E_NO_KEYS;
  // A suite must pass both the fixed limit and the session's negotiated suite. Checking first
  // means no keys are derived for a refused one.
  if (StrengthExceeds(suite, limit_) || StrengthExceeds(suite, below_->negotiated())) return SEC_E_STRENGTH;
  return below_->ForSuite(suite, out);
}
