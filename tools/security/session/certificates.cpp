// Certificate objects, the certificate store and list, and the best-path
// chain evaluation.
#include "certificates.h"

#include <cstring>

#include "asn_structures.h"
#include "random_objects.h"

namespace {

// One definite element from the front of in: its header and content (a
// view). Certificates are DER, so an indefinite length is malformed here.
int ReadDefinite(SecByteBuffer& in, SecAsnHeader* header, SecByteBuffer& content) {
  // The header read moves in past the tag and length, so from here in starts at the content. The
  // declared length is checked against what is left before the slice. On success in stands at the
  // next element, which lets callers walk siblings by calling again.
  int rc = SecAsnReadHeader(in, nullptr, header);
  if (rc) return rc;
  if (!header->definite() || header->length > in.length()) return SEC_E_ASN_FORMAT;
  content = SecByteBuffer::Slice(in, 0, header->length);
  in.Skip(header->length);
  return SEC_OK;
}

const unsigned char kOidCommonName[] = {0x55, 0x04, 0x03};
const unsigned char kOidBasicConstraints[] = {0x55, 0x1D, 0x13};
const unsigned char kOidKeyUsage[] = {0x55, 0x1D, 0x0F};

// The first element of a SEQUENCE element, whole (header included).
int FirstElement(const SecByteBuffer& sequence, SecByteBuffer& out) {
  SecByteBuffer in(sequence), content;
  SecAsnHeader h;
  int rc = ReadDefinite(in, &h, content);
  if (rc) return rc;
  if (!h.Is(SEC_TAG_SEQUENCE)) return SEC_E_ASN_FORMAT;
  // start remembers the content before the read consumes its first element. The difference in
  // length is that element with its header: of 20 content bytes with 5 left afterwards, the first
  // 15 are returned.
  SecByteBuffer start(content), inner;
  rc = ReadDefinite(content, &h, inner);
  if (rc) return rc;
  out = SecByteBuffer::Slice(start, 0, start.length() - content.length());
  return SEC_OK;
}

// basicConstraints: SEQUENCE { cA BOOLEAN DEFAULT FALSE, pathLen OPTIONAL }.
int ReadBasicConstraints(const SecByteBuffer& value, bool* ca) {
  SecByteBuffer in(value), content;
  SecAsnHeader h;
  int rc = ReadDefinite(in, &h, content);
  if (rc || !h.Is(SEC_TAG_SEQUENCE) || !in.empty()) return SEC_E_ASN_FORMAT;
  *ca = false;
  // An empty SEQUENCE is well formed and means the default, cA FALSE. The same result stands when
  // the first element is not a BOOLEAN, as when only a path length is given.
  if (content.empty()) return SEC_OK;
  SecByteBuffer first;
  rc = ReadDefinite(content, &h, first);
  if (rc) return rc;
  if (h.Is(SEC_TAG_BOOLEAN)) {
    if (first.length() != 1) return SEC_E_ASN_FORMAT;
    *ca = first[0] != 0;
  }
  return SEC_OK;
}

// keyUsage: BIT STRING; keyCertSign is bit 5 (0x04 of the first octet).
int ReadKeyCertSign(const SecByteBuffer& value, bool* sign) {
  SecByteBuffer in(value), content;
  SecAsnHeader h;
  int rc = ReadDefinite(in, &h, content);
  // The first content octet counts the unused bits, so the flags start at content[1]. Bits are
  // numbered from the top, which makes bit 5 equal to 0x80 >> 5 = 0x04. A string with only the
  // count octet is valid and grants nothing.
  if (rc || !h.Is(SEC_TAG_BIT_STRING) || !in.empty() || content.empty()) return SEC_E_ASN_FORMAT;
  *sign = content.length() >= 2 && (content[1] & 0x04) != 0;
  return SEC_OK;
}

}  // namespace

// The fields are ordered for comparison, lower being better: codes rank 1, 2, 3, 0, 4. An unlisted
// code gives 0, which SecCombineStatus treats as no trust statement.
uint16_t SecTrustField(uint16_t trustCode) {
  switch (trustCode) {
    case 1: return 0x100;
    case 2: return 0x200;
    case 3: return 0x300;
    case 0: return 0x400;
    case 4: return 0x500;
    default: return 0;
  }
}

// Merges field by field, the fixed and time fields taking the larger, hence worse, value. For
// example, a leaf alone with trust code 0 (0x2431) and a verified link to a certificate of code 1
// (0x1131) give 0x1131.
uint16_t SecCombineStatus(uint16_t a, uint16_t l) {
  uint16_t fixed = (a & SEC_STATUS_FIXED) > (l & SEC_STATUS_FIXED) ? (a & SEC_STATUS_FIXED) : (l & SEC_STATUS_FIXED);
  uint16_t time = (a & SEC_STATUS_TIME) > (l & SEC_STATUS_TIME) ? (a & SEC_STATUS_TIME) : (l & SEC_STATUS_TIME);
  const uint16_t ac = a & SEC_STATUS_CLASS, lc = l & SEC_STATUS_CLASS;
  // ALONE only describes a path without links, so the first link's class replaces it. After that
  // the larger class wins, and one broken link keeps the whole path broken.
  uint16_t cls = (ac && ac != SEC_STATUS_ALONE && ac > lc) ? ac : lc;
  const uint16_t at = a & SEC_STATUS_TRUST, lt = l & SEC_STATUS_TRUST;
  uint16_t trust = lt;
  // The link's trust normally replaces the accumulated one. The old value stays when the link has
  // none, or when it is worse and is not 0x400, the field of code 0. So 0x500 persists along the
  // path, while an uncoded leaf does not spoil a trusted issuer.
  if (lt == 0 || (at && at != 0x400 && at > lt)) trust = at;
  return uint16_t(cls | trust | fixed | time);
}

// ---- Certificate ----------------------------------------------------------------------------------
SecCertificate::~SecCertificate() = default;

int SecCertificate::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecCertificate};
  return Answer(iid, out, known, 1);
}

int SecCertificate::Decode(const SecByteBuffer& der) {
  // Decoding runs over the certificate's own copy, so the caller's buffer need not outlive the
  // call.
  if (!encoding_.SetBytes(der.data(), der.length(), true)) return SEC_E_ASN_FORMAT;
  SecByteBuffer in(encoding_);
  int rc = der_.Decode(in);
  if (!rc && !in.empty()) rc = SEC_E_ASN_FORMAT;
  // Without a digest object the signature could not be checked later, so such a certificate is
  // refused now. The extensions are read only once the whole decode has succeeded.
  if (!rc && !der_.digest()) rc = SEC_E_ASN_FORMAT;
  if (!rc) ReadExtensions();
  return rc;
}

// Reads what decides whether the certificate may issue others.
void SecCertificate::ReadExtensions() {
  // Starts from permission, and the code below can only withdraw it. No later extension can
  // restore what an earlier one took away.
  mayIssue_ = true;
  const SecAsnFieldValue& version = der_.tbs.Field(SecTbsCertificate::kVersion);
  // Version 1 is the DER default: the field is absent, or holds the single octet 0. Such a
  // certificate returns below with permission to issue.
  const bool v1 = !version.present || (version.bytes.length() == 1 && version.bytes[0] == 0);
  const SecAsnFieldValue& extensions = der_.tbs.Field(SecTbsCertificate::kExtensions);
  if (v1 || !extensions.present) return;
  // [3] { SEQUENCE OF Extension { extnID, critical DEFAULT FALSE, extnValue } }
  SecByteBuffer in(extensions.bytes), explicitContent, list;
  SecAsnHeader h;
  if (ReadDefinite(in, &h, explicitContent) || ReadDefinite(explicitContent, &h, list) || !h.Is(SEC_TAG_SEQUENCE)) {
    mayIssue_ = false;
    return;
  }
  while (!list.empty()) {
    SecByteBuffer extension, oid, field;
    if (ReadDefinite(list, &h, extension) || !h.Is(SEC_TAG_SEQUENCE) || ReadDefinite(extension, &h, oid) ||
        !h.Is(SEC_TAG_OID)) {
      mayIssue_ = false;
      return;
    }
    // The third element is either the optional critical flag or already the value. When it is a
    // BOOLEAN, the next read overwrites h and field with the element after it, so the OCTET STRING
    // test below serves both forms.
    if (ReadDefinite(extension, &h, field)) {
      mayIssue_ = false;
      return;
    }
    if (h.Is(SEC_TAG_BOOLEAN) && ReadDefinite(extension, &h, field)) {
      mayIssue_ = false;
      return;
    }
    if (!h.Is(SEC_TAG_OCTET_STRING)) {
      mayIssue_ = false;
      return;
    }
    bool flag = false;
    if (oid.Equals(kOidBasicConstraints, sizeof kOidBasicConstraints)) {
      // An extension that cannot be parsed counts the same as one that denies the right. The loop
      // goes on, so a malformed entry further along is still noticed.
      if (ReadBasicConstraints(field, &flag) || !flag) mayIssue_ = false;
    } else if (oid.Equals(kOidKeyUsage, sizeof kOidKeyUsage)) {
      if (ReadKeyCertSign(field, &flag) || !flag) mayIssue_ = false;
    }
  }
}

// Walks the nested sets and returns the value of the first common name found. A malformed name
// gives an empty buffer, the same answer as a name without one.
SecByteBuffer SecCertificate::CommonName() const {
  // Name: SEQUENCE OF SET OF SEQUENCE { type, value }.
  SecByteBuffer in(subject()), name;
  SecAsnHeader h;
  if (ReadDefinite(in, &h, name)) return SecByteBuffer();
  while (!name.empty()) {
    SecByteBuffer set;
    if (ReadDefinite(name, &h, set)) break;
    while (!set.empty()) {
      SecByteBuffer pair, oid, value;
      if (ReadDefinite(set, &h, pair) || ReadDefinite(pair, &h, oid)) return SecByteBuffer();
      // A SET may hold several attributes, so another type only moves on to the next pair.
      if (!h.Is(SEC_TAG_OID) || !oid.Equals(kOidCommonName, sizeof kOidCommonName)) continue;
      if (ReadDefinite(pair, &h, value) || h.constructed()) return SecByteBuffer();
      return value;
    }
  }
  return SecByteBuffer();
}

void SecCertificate::SetTrust(uint16_t code) {
  // Setting the same code again keeps the cached evaluation.
  if (code != trust_) status_ = 0;
  trust_ = code;
}

uint16_t SecCertificate::TimeField(uint32_t now) const {
  // Both limits are inclusive: a time equal to notBefore or notAfter is still valid.
  if (now < notBefore()) return SEC_TIME_NOT_YET;
  if (now > notAfter()) return SEC_TIME_EXPIRED;
  return SEC_TIME_VALID;
}

uint16_t SecCertificate::OwnStatus(uint32_t now) const {
  // For trust code 1 within its validity this is 0x2000 | 0x100 | 0x30 | 1 = 0x2131.
  return uint16_t(SEC_STATUS_ALONE | SecTrustField(trust_) | SEC_STATUS_FIXED | TimeField(now));
}

int SecCertificate::MakePublicKey(SecRandomObject* random, SecRsaKeyObject** out) const {
  *out = nullptr;
  SecByteBuffer algorithm;
  // The key object takes the algorithm identifier separately, and that is the first element inside
  // the public key info. On success the caller owns the new key and must release it.
  int rc = FirstElement(publicKeyInfo(), algorithm);
  if (rc) return rc;
  auto* key = new SecRsaKeyObject;
  rc = key->InitFromCertificate(algorithm, publicKeyInfo(), random);
  if (rc) {
    key->Release();
    return rc;
  }
  *out = key;
  return SEC_OK;
}

int SecCertificate::VerifyWith(SecRsaKeyObject* key, int* verified) const {
  *verified = 0;
  const SecByteBuffer& signature = der_.Field(SecCertificateDer::kSignature).bytes;
  // The return code tells whether the check could run, and verified tells its outcome. Callers
  // need both, as SignedBy does.
  return der_.digest() ? der_.digest()->VerifySignature(signature, key, verified) : SEC_E_ASN_FORMAT;
}

bool SecCertificate::SignedBy(SecRsaKeyObject* key) const {
  int verified = 0;
  return der_.AlgorithmsAgree() && VerifyWith(key, &verified) == SEC_OK && verified == 1;
}

// ---- Store ------------------------------------------------------------------------------------------
SecCertStore::~SecCertStore() {
  for (SecCertificate* c : certs_) c->Release();
}

int SecCertStore::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecCertStore};
  return Answer(iid, out, known, 1);
}

int SecCertStore::Add(const SecByteBuffer& der, SecCertificate** out) {
  *out = nullptr;
  // An encoding is stored once. Adding it again returns the same object, with the trust code and
  // cached status it already has.
  for (SecCertificate* c : certs_)
    if (c->encoding().Equals(der)) {
      c->AddRef();
      *out = c;
      return SEC_OK;
    }
  auto* cert = new SecCertificate;
  int rc = cert->Decode(der);
  if (rc) {
    cert->Release();
    return rc;
  }
  // The reference from creation stays with the store and is dropped by its destructor. The AddRef
  // below is the caller's, to be released separately.
  certs_.push_back(cert);
  cert->AddRef();
  *out = cert;
  return SEC_OK;
}

int SecCertStore::FindBySubject(const SecByteBuffer& name, std::vector<SecCertificate*>& out) const {
  // The result vector is reused between calls by SecEvaluateLeaf, so old entries must go even when
  // nothing matches.
  out.clear();
  for (SecCertificate* c : certs_)
    if (c->subject().Equals(name)) out.push_back(c);
  return out.empty() ? SEC_E_NOT_AVAILABLE : SEC_OK;
}

int SecCertStore::FindByIssuerSerial(const SecByteBuffer& issuer, const SecByteBuffer& serial,
                                     SecCertificate** out) const {
  *out = nullptr;
  for (SecCertificate* c : certs_)
    if (c->issuer().Equals(issuer) && c->serial().Equals(serial)) {
      *out = c;
      return SEC_OK;
    }
  return SEC_E_NOT_AVAILABLE;
}

// ---- List -------------------------------------------------------------------------------------------
int SecCertList::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecCertList};
  return Answer(iid, out, known, 1);
}

void SecCertList::Append(const SecByteBuffer& der) {
  // Each entry is copied, because FromHandshake passes slices of a message body that the list may
  // outlive.
  SecByteBuffer copy;
  copy.SetBytes(der.data(), der.length(), true);
  certs_.push_back(copy);
}

int SecCertList::FromHandshake(const SecByteBuffer& body, SecCertList** out) {
  *out = nullptr;
  if (body.length() < 2) return SEC_E_HS_MALFORMED;
  const size_t total = body[0] | (size_t(body[1]) << 8);
  // The length test above keeps this subtraction from wrapping. Bytes after the announced total
  // are ignored, and a total of 0 gives an empty list.
  if (total > body.length() - 2u) return SEC_E_HS_MALFORMED;
  auto* list = new SecCertList;
  size_t at = 2;
  const size_t end = 2 + total;
  while (at < end) {
    if (end - at < 2) {
      list->Release();
      return SEC_E_HS_MALFORMED;
    }
    const size_t length = body[at] | (size_t(body[at + 1]) << 8);
    at += 2;
    // Comparing with the remaining space keeps at within end, so the loop stops exactly at the
    // total.
    if (length > end - at) {
      list->Release();
      return SEC_E_HS_MALFORMED;
    }
    list->Append(SecByteBuffer::Slice(body, at, length));
    at += length;
  }
  *out = list;
  return SEC_OK;
}

int SecCertList::FromStored(const SecByteBuffer& der, SecCertList** out) {
  *out = nullptr;
  SecByteBuffer in(der);
  SecElementList elements;
  int rc = elements.Decode(in);
  if (!rc && !in.empty()) rc = SEC_E_ASN_FORMAT;
  if (rc) return rc;
  // Unlike FromHandshake, a stored chain must hold at least one certificate.
  if (elements.items.count() == 0) return SEC_E_ASN_SHORT;
  auto* list = new SecCertList;
  for (uint16_t i = 0; i < elements.items.count(); ++i) list->Append(*elements.items.Item(i));
  *out = list;
  return SEC_OK;
}

int SecCertList::Encode(SecByteBuffer& out) const {
  SecElementList elements;
  for (const SecByteBuffer& c : certs_) {
    auto* copy = new SecByteBuffer(c);
    // The element list takes over the copy when the append succeeds; only a refused copy is
    // deleted here.
    if (!elements.items.Append(copy)) {
      delete copy;
      return SEC_E_ASN_FORMAT;
    }
  }
  return SecAsnWriteObject(elements, out);
}

// ---- Evaluation -------------------------------------------------------------------------------------
namespace {

struct Node {
  SecHeapItem item;  // first, so a heap item is its node
  SecCertificate* cert;
  uint16_t status = 0;
  uint16_t length = 0;
  int from = -1;
  bool reached = false;
  bool taken = false;
};

// Status fills the high half, so length decides only between equal statuses: 0x1131 at length 2
// gives 0x11310002. Smaller is better.
uint32_t Key(const Node& n) { return (uint32_t(n.status) << 16) | n.length; }

}  // namespace

// Best-first search from the leaf towards issuers, with store certificates as nodes and
// issuer-subject name matches as links. It returns the best status among all certificates reached,
// not only those where a path stops.
uint16_t SecEvaluateLeaf(SecCertStore* store, SecCertificate* leaf, uint32_t now, SecRandomObject* random,
                         std::vector<SecCertificate*>* chain) {
  const size_t n = store->count();
  std::vector<Node> nodes(n);
  size_t leafIndex = n;
  for (size_t i = 0; i < n; ++i) {
    nodes[i].cert = store->At(i);
    if (nodes[i].cert == leaf) leafIndex = i;
  }
  // The search needs the leaf itself, by pointer, to be in the store, and the heap's size is 16
  // bits wide. Otherwise the leaf is judged alone.
  if (leafIndex == n || n > 0xFFFF) {
    if (chain) chain->assign(1, leaf);
    return leaf->OwnStatus(now);
  }
  // The heap refers to items inside nodes, so that vector must not be resized while the search
  // runs.
  SecHeap queue{static_cast<uint16_t>(n)};
  Node& first = nodes[leafIndex];
  first.status = leaf->OwnStatus(now);
  first.reached = true;
  queue.SetKey(&first.item, Key(first));
  std::vector<SecCertificate*> candidates;
  while (SecHeapItem* best = queue.PopMin()) {
    // Valid only because item is the first member of Node.
    Node& node = *reinterpret_cast<Node*>(best);
    node.taken = true;
    const int nodeIndex = int(&node - nodes.data());
    if (store->FindBySubject(node.cert->issuer(), candidates) != SEC_OK) continue;
    for (SecCertificate* candidate : candidates) {
      // Ends without a bound because the candidates come from the same unchanged store that filled
      // nodes.
      size_t ci = 0;
      while (nodes[ci].cert != candidate) ++ci;
      Node& next = nodes[ci];
      // A taken node is final. This ends cycles between issuers, and a self-signed certificate
      // never links to itself.
      if (next.taken) continue;
      // A link verifies when the candidate may issue and its key verifies
      // the node's signature.
      bool verified = false;
      if (candidate->MayIssue()) {
        SecRsaKeyObject* key = nullptr;
        if (candidate->MakePublicKey(random, &key) == SEC_OK) {
          verified = node.cert->SignedBy(key);
          key->Release();
        }
      }
      // A failed link is still followed, marked BROKEN, so it competes with other paths by status.
      // The trust and time are the candidate's, the node's own being in its accumulated status
      // already.
      const uint16_t link = uint16_t((verified ? SEC_STATUS_VERIFIED : SEC_STATUS_BROKEN) |
                                     SecTrustField(candidate->trust()) | SEC_STATUS_FIXED |
                                     candidate->TimeField(now));
      const uint16_t status = SecCombineStatus(node.status, link);
      const uint16_t length = uint16_t(node.length + 1);
      const uint32_t key = (uint32_t(status) << 16) | length;
      // Only a strictly better key replaces a path, so the first one found wins a tie. SetKey
      // serves both to queue a node and to improve its place.
      if (!next.reached || key < Key(next)) {
        next.reached = true;
        next.status = status;
        next.length = length;
        next.from = nodeIndex;
        queue.SetKey(&next.item, key);
      }
    }
  }
  // Starting at the leaf means a path must beat the leaf alone. With a leaf of 0x2431, a verified
  // anchor gives 0x1131 and becomes the end, whereas a broken link to it gives 0x3131 and the leaf
  // stays.
  size_t end = leafIndex;
  for (size_t i = 0; i < n; ++i)
    if (nodes[i].reached && Key(nodes[i]) < Key(nodes[end])) end = i;
  if (chain) {
    chain->clear();
    // The from links lead back to the leaf, whose from is -1, so inserting at the front puts the
    // leaf first.
    for (int at = int(end); at >= 0; at = nodes[size_t(at)].from) chain->insert(chain->begin(), nodes[size_t(at)].cert);
  }
  leaf->SetEvaluated(nodes[end].status);
  return nodes[end].status;
}
