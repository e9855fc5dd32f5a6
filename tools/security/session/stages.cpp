// Stages, chains, the scheduler and the wrap and unwrap chains.
#include "stages.h"

#include <cstring>

#include "asn_values.h"
#include "digest_objects.h"
#include "guard_session.h"
#include "random_objects.h"
#include "sequence.h"
#include "suites.h"

// Passes data through chains of stages that encipher, MAC and frame it, or parse, decipher and
// check it. Stages are attached from the output end to the input end, so a chain's input goes to
// the stage attached last and each stage hands its output to the one attached before it. Start
// links the stages and must come before any input; Input and EndOfInput then run a queue of ready
// stages until it is empty, and the first error stays in the chain. When unwrapping, the plaintext
// is collected by the last stage and released only at the end, after the MAC and the sequence
// number have been checked.
const unsigned char kSecOidWrapped[21] = {0x69, 0x81, 0xF8, 0x9D, 0x97, 0x92, 0xD3, 0xB3, 0xAA, 0xBD, 0xC1,
                                          0x8A, 0x93, 0xCF, 0xCB, 0xD1, 0xE0, 0xAE, 0xBE, 0x42, 0x01};
// Differs from kSecOidWrapped in the last byte only. This one marks an outer content that names a
// suite and holds a wrapped content. The length 21 is also written out in the head that Begin
// builds and in the comparisons of the reader, so all of them must change together.
const unsigned char kSecOidSelectorWrapped[21] = {0x69, 0x81, 0xF8, 0x9D, 0x97, 0x92, 0xD3, 0xB3, 0xAA, 0xBD, 0xC1,
                                                  0x8A, 0x93, 0xCF, 0xCB, 0xD1, 0xE0, 0xAE, 0xBE, 0x42, 0x02};

namespace {

const unsigned char kOidData[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
// The BER end-of-contents mark, which closes an element opened with the indefinite length byte
// 0x80.
const unsigned char kEnd[2] = {0, 0};
// Cipher and MAC updates are made on pieces of at most this many bytes, so
// that a piece and its padding always fit a buffer.
constexpr size_t kPiece = 32768;

// The session in charge (on the context stack), or null.
SecGuardSession* Session() {
  SecUnknown* found = nullptr;
  if (SecContextQuery(IID_SecHostOps, IID_SecHostOps, &found) != SEC_OK) return nullptr;
  // A host object of another type gives null here, which the callers report as SEC_E_NO_PROVIDER.
  auto* session = dynamic_cast<SecGuardSession*>(found);
  found->Release();  // the context holds the session while the chain runs
  return session;
}

// A key object: of the given key set, or of the session on the context.
int KeyObject(SecKeySet* keys, const SecIid& which, const SecIid& iid, SecUnknown** out) {
  // A given key set is the only source: when it fails, its error is returned and the context is
  // not tried.
  if (keys) return keys->QueryService(which, iid, out);
  return SecContextQuery(which, iid, out);
}

}  // namespace

// ---- Stage ------------------------------------------------------------------------------------------
SecStage::~SecStage() = default;

// Only queues the buffer and marks the stage ready. The work is done later from RunReady, so a
// stage that outputs does not run the next one inside its own call, and the call depth does not
// grow with the chain.
void SecStage::TakeInput(const SecByteBuffer& buffer) {
  queue_.push_back(buffer);
  if (chain_) chain_->Ready(this);
}

// The end is a flag and not a queue entry; Run acts on it after the queue is empty, so it cannot
// overtake data.
void SecStage::TakeEnd() {
  endPending_ = true;
  if (chain_) chain_->Ready(this);
}

// Handles all queued buffers and then the end. A buffer leaves the queue before it is handled, so
// one that fails is not tried again.
int SecStage::Run() {
  while (!queue_.empty()) {
    SecByteBuffer buffer = queue_.front();
    queue_.pop_front();
    int rc = OnInput(buffer);
    if (rc) return rc;
  }
  if (endPending_ && !ended_) {
    // Set before the call, so that OnEnd runs at most once even if the stage is made ready again.
    ended_ = true;
    return OnEnd();
  }
  return SEC_OK;
}

// Empty buffers are dropped here, so callers may pass on whatever a cipher gave. The stage at the
// output end has no next one, and output from it would be lost.
void SecStage::Output(const SecByteBuffer& buffer) {
  if (next_ && !buffer.empty()) next_->TakeInput(buffer);
}

// Gives SEC_OK so that an OnEnd can return it directly.
int SecStage::OutputEnd() {
  if (next_) next_->TakeEnd();
  return SEC_OK;
}

// ---- Chain ------------------------------------------------------------------------------------------
SecStageChain::~SecStageChain() {
  // The chain owns its stages from Attach on, so they must come from new and belong to no other
  // chain.
  for (SecStage* s : stages_) delete s;
}

void SecStageChain::Attach(SecStage* stage) {
  stage->chain_ = this;
  stages_.push_back(stage);
}

int SecStageChain::Start() {
  if (started_) return SEC_OK;
  started_ = true;
  // With three stages, stage 2 feeds stage 1 and stage 1 feeds stage 0; stage 0 keeps no next
  // stage. All links are made before the first Begin, because a Begin may already output.
  for (size_t i = stages_.size(); i-- > 1;) stages_[i]->next_ = stages_[i - 1];
  for (SecStage* s : stages_) {
    // Output made in Begin, such as the head of Pkcs7PutContentInfo, only waits in the next
    // stage's queue; it is handled when Input or EndOfInput runs the chain.
    int rc = s->Begin();
    // Kept in error_, so later input is refused with the same code.
    if (rc) return error_ = rc;
  }
  return SEC_OK;
}

// The flag keeps a stage in the queue at most once. Further buffers simply join the stage's own
// queue and are handled in the same run.
void SecStageChain::Ready(SecStage* stage) {
  if (stage->ready_) return;
  stage->ready_ = true;
  ready_.push_back(stage);
}

int SecStageChain::RunReady() {
  while (!ready_.empty()) {
    SecStage* s = ready_.front();
    ready_.pop_front();
    // Cleared before the run, so that the stage can put itself back in the queue while it runs, as
    // SecBatchStage does.
    s->ready_ = false;
    int rc = s->Run();
    if (rc) {
      // The first error stops the chain.
      for (SecStage* r : ready_) r->ready_ = false;
      ready_.clear();
      return error_ = rc;
    }
  }
  return SEC_OK;
}

// The last attached stage is the input end. The call returns once no stage has work left, so what
// the data completes has been handled by then, and its error is this call's result.
int SecStageChain::Input(const SecByteBuffer& data) {
  if (error_) return error_;
  if (stages_.empty()) return SEC_E_STAGE_OP;
  stages_.back()->TakeInput(data);
  return RunReady();
}

int SecStageChain::EndOfInput() {
  if (error_) return error_;
  if (stages_.empty()) return SEC_E_STAGE_OP;
  stages_.back()->TakeEnd();
  return RunReady();
}

// One entry must have both a cipher and a MAC; a cipher in one and a MAC in another do not count.
// The list is filled by MakeReceiver, so a content sent as plain data leaves it empty and gives
// false.
bool SecStageChain::Protected() const {
  for (const SecAlgorithmUse& use : algorithms_)
    if (use.cipherCode && use.macBits) return true;
  return false;
}

// ---- SendData ---------------------------------------------------------------------------------------
namespace {
uint16_t g_streamCounter = 0;
}

// Numbers run from 0 to 0x7FFF and start again at 0. Bit 15 must stay free, because OnEnd sets it
// in the packet header to mark the last packet of a stream.
uint16_t SecTakeStreamNumber() {
  const uint16_t n = g_streamCounter;
  g_streamCounter = n >= 0x7FFF ? 0 : uint16_t(n + 1);
  return n;
}
uint16_t SecPeekStreamNumber() { return g_streamCounter; }
void SecResetStreamNumber() { g_streamCounter = 0; }

SecSendDataStage::SecSendDataStage(uint16_t firstToken, uint16_t nextToken)
    : SecStage("SendData"), firstToken_(firstToken), nextToken_(nextToken), stream_(SecTakeStreamNumber()) {
  // The first header is in place from the start, so OnInput can append data at once.
  Header();
}

// Tokens are written high byte first (the first character in the high
// byte, as the request service takes them).
void SecSendDataStage::Header() {
  // The first packet of a stream carries firstToken_ and the later ones nextToken_; the stream
  // number that follows is the same in all of them.
  const uint16_t token = first_ ? firstToken_ : nextToken_;
  first_ = false;
  packet_[0] = uint8_t(token >> 8);
  packet_[1] = uint8_t(token);
  packet_[2] = uint8_t(stream_ >> 8);
  packet_[3] = uint8_t(stream_);
  used_ = 4;
}

// Leaves used_ at 0 even when sending fails, so Header must run before more data is copied in.
int SecSendDataStage::Send() {
  SecGuardSession* session = Session();
  if (!session) return SEC_E_NO_PROVIDER;
  int rc = session->SendWrappedPacket(SecByteBuffer(packet_, used_));
  used_ = 0;
  return rc;
}

int SecSendDataStage::OnInput(const SecByteBuffer& buffer) {
  // A full packet goes only when more input comes, so the last packet of a
  // stream is never empty.
  for (size_t at = 0; at < buffer.length();) {
    if (used_ == kCapacity) {
      int rc = Send();
      if (rc) return rc;
      Header();
    }
    // Takes the smaller of the room left in the packet and the bytes left in the buffer. A buffer
    // may therefore spread over several packets, and several small buffers may share one.
    size_t take = kCapacity - used_;
    if (take > buffer.length() - at) take = buffer.length() - at;
    std::memcpy(packet_ + used_, buffer.data() + at, take);
    used_ += take;
    at += take;
  }
  return SEC_OK;
}

int SecSendDataStage::OnEnd() {
  if (used_ == 0) Header();
  // The high bit of the stream number marks the last packet: stream 5 has the bytes 00 05 in
  // earlier packets and 80 05 here. A stream without data still sends one packet, made of the four
  // header bytes alone.
  packet_[2] |= 0x80;
  int rc = Send();
  return rc ? rc : OutputEnd();
}

// ---- OutputData ---------------------------------------------------------------------------------------
int SecOutputDataStage::OnInput(const SecByteBuffer& buffer) {
  // The result belongs to whoever made the chain and must outlive it. A failed append, for
  // instance when the result would grow too long, stops the chain.
  return result_->Append(buffer) ? SEC_OK : SEC_E_STREAM;
}

// ---- DerPutSequence -----------------------------------------------------------------------------------
int SecDerPutSequenceStage::Head() {
  written_ = true;
  SecUnknown* found = nullptr;
  int rc = SecContextQuery(CLSID_SecSequence, IID_SecSequence, &found);
  if (rc) return rc;
  SecRef<SecSequence> sequence(static_cast<SecSequence*>(found));
  SecAsnInteger number;
  // The number is taken when the first data or the end arrives, not when the chain is made.
  // Numbers therefore follow the order in which chains begin to carry data, and an unused chain
  // uses up none.
  rc = sequence->Next(&number);
  if (rc) return rc;
  SecByteBuffer head = SecByteBuffer::WithCapacity(32);
  const unsigned char open[2] = {0x30, 0x80};
  head.Append(open, 2);
  rc = SecAsnWriteObject(number, head);
  if (rc) return rc;
  head.Append(open, 2);
  Output(head);
  return SEC_OK;
}

int SecDerPutSequenceStage::OnInput(const SecByteBuffer& buffer) {
  if (!written_) {
    int rc = Head();
    if (rc) return rc;
  }
  Output(buffer);
  return SEC_OK;
}

// A wrap without any input still writes its head, and so still carries a sequence number.
int SecDerPutSequenceStage::OnEnd() {
  if (!written_) {
    int rc = Head();
    if (rc) return rc;
  }
  // Two end-of-contents marks, for the two indefinite-length elements that Head opened.
  static const unsigned char kEnds[4] = {0, 0, 0, 0};
  Output(SecByteBuffer(kEnds, 4));
  return OutputEnd();
}

// ---- Pkcs7PutContentInfo ------------------------------------------------------------------------------
SecPkcs7PutStage::SecPkcs7PutStage(uint16_t suite, SecKeySet* suiteKeys)
    : SecStage("Pkcs7PutContentInfo"), suite_(suite), keys_(suiteKeys) {
  // Null means that the keys come from the session on the context; a given set is held until the
  // stage is destroyed.
  if (keys_) keys_->AddRef();
}

SecPkcs7PutStage::~SecPkcs7PutStage() {
  if (encryptor_) encryptor_->Release();
  if (mac_) mac_->Release();
  if (keys_) keys_->Release();
}

int SecPkcs7PutStage::Key(const SecIid& which, const SecIid& iid, SecUnknown** out) {
  return KeyObject(keys_, which, iid, out);
}

// Makes the cipher and the MAC for this one content and outputs the head that describes them. The
// stages behind it rely on this head being the first output, which holds because Begin runs before
// any input is handled.
int SecPkcs7PutStage::Begin() {
  SecUnknown* found = nullptr;
  int rc = SecContextQuery(CLSID_SecRandom, IID_SecRandomSource, &found);
  if (rc) return rc;
  SecRef<SecRandomObject> random(static_cast<SecRandomObject*>(found));
  rc = Key(IID_SecSendCipher, IID_SecCipherKey, &found);
  if (rc) return rc;
  SecRef<SecSuiteCipherKey> cipherKey(static_cast<SecSuiteCipherKey*>(found));
  rc = Key(IID_SecSendMac, IID_SecMacSecret, &found);
  if (rc) return rc;
  SecRef<SecMacSecret> macSecret(static_cast<SecMacSecret*>(found));

  // A fresh IV and a fresh MAC prefix for every content.
  rc = cipherKey->MakeFromSource(OP_SecGetContext, IID_SecCipherContext, &found, random.get());
  if (rc) return rc;
  SecRef<SecCipherContext> context(static_cast<SecCipherContext*>(found));
  SecByteBuffer cipherAlgorithm;
  // The parameters go into the head as they are, and the receiver makes its decryptor from those
  // bytes in MakeReceiver.
  rc = context->GetParameters(cipherAlgorithm);
  if (!rc) rc = context->CreateCipher(OP_SecEncrypt, IID_SecEncryptor, &found);
  if (rc) return rc;
  encryptor_ = static_cast<SecCipherObject*>(found);
  rc = macSecret->MakeKeyRandom(OP_SecSetMacKey, IID_SecMacKey, &found, random.get());
  if (rc) return rc;
  SecRef<SecMacKey> macKey(static_cast<SecMacKey*>(found));
  SecByteBuffer macAlgorithm;
  // Likewise carried in the head: the receiver imports these bytes into its own MAC secret to get
  // the same MAC key.
  rc = macKey->ExportDer(macAlgorithm);
  if (!rc) rc = macKey->MakeMac(OP_SecMakeMac, IID_SecMac, &found);
  if (rc) return rc;
  mac_ = static_cast<SecHmacObject*>(found);

  // The fixed parts take at most 84 bytes: 32 for the selector's elements, 5 for the largest suite
  // number, 32 for the wrapped content's start and 15 for the inner type and the tags around it.
  // 96 leaves some room.
  SecByteBuffer head = SecByteBuffer::WithCapacity(uint16_t(96 + macAlgorithm.length() + cipherAlgorithm.length()));
  const unsigned char open[2] = {0x30, 0x80}, explicit0[2] = {0xA0, 0x80}, version[3] = {0x02, 0x01, 0x00};
  // An OBJECT IDENTIFIER tag and the length 21, which both type arrays must have.
  const unsigned char oidHead[2] = {0x06, 21};
  // With a suite, three more elements are opened around the wrapped content. The suite number
  // stands in them unenciphered, because the receiver needs it to find the keys before it can read
  // the rest. OnEnd must close these three as well.
  if (suite_) {
    head.Append(open, 2);
    head.Append(oidHead, 2);
    head.Append(kSecOidSelectorWrapped, 21);
    head.Append(explicit0, 2);
    head.Append(open, 2);
    head.Append(version, 3);
    SecAsnInteger suite(suite_);
    SecAsnWriteObject(suite, head);
  }
  head.Append(open, 2);
  head.Append(oidHead, 2);
  head.Append(kSecOidWrapped, 21);
  head.Append(explicit0, 2);
  head.Append(open, 2);
  head.Append(version, 3);
  head.Append(macAlgorithm);
  head.Append(open, 2);
  const unsigned char dataHead[2] = {0x06, sizeof kOidData};
  head.Append(dataHead, 2);
  head.Append(kOidData, sizeof kOidData);
  head.Append(cipherAlgorithm);
  head.Append(explicit0, 2);  // [0] IMPLICIT, constructed, of OCTET STRING pieces
  Output(head);
  return SEC_OK;
}

namespace {

// An OCTET STRING element of the bytes.
SecByteBuffer OctetString(const SecByteBuffer& content) {
  // Up to four bytes of tag and length: 1000 bytes of content start with 04 82 03 E8.
  const size_t size = size_t(content.length()) + 4;
  SecByteBuffer out = SecByteBuffer::WithCapacity(uint16_t(size <= SecByteBuffer::kMax ? size : SecByteBuffer::kMax));
  SecAsnWriteHeader(SecAsnMakeHeader(SEC_TAG_OCTET_STRING, content.length()), out);
  out.Append(content);
  return out;
}

}  // namespace

int SecPkcs7PutStage::OnInput(const SecByteBuffer& buffer) {
  if (!encryptor_) return SEC_E_NOT_AVAILABLE;
  // A buffer of 40000 bytes is handled as 32768 and 7232. The MAC runs over the plaintext, in the
  // order in which the receiver feeds it after deciphering.
  for (size_t at = 0; at < buffer.length(); at += kPiece) {
    SecByteBuffer piece = SecByteBuffer::Slice(buffer, at, buffer.length() - at < kPiece ? buffer.length() - at : kPiece);
    int rc = mac_->Update(piece);
    SecByteBuffer cipher = SecByteBuffer::WithCapacity(uint16_t(piece.length() + 16));
    if (!rc) rc = encryptor_->Update(piece, cipher);
    if (rc) return rc;
    // The cipher may hold back bytes until a block is full, so a short piece can give nothing; no
    // empty OCTET STRING is written for it.
    if (!cipher.empty()) Output(OctetString(cipher));
  }
  return SEC_OK;
}

// Writes the padded last block, then closes the pieces and the enciphered content, and puts the
// MAC value after them. The order matters, as the reader finishes its cipher when the enciphered
// content closes and expects the MAC next.
int SecPkcs7PutStage::OnEnd() {
  if (!encryptor_) return SEC_E_NOT_AVAILABLE;
  SecByteBuffer last = SecByteBuffer::WithCapacity(16);
  int rc = encryptor_->Final(last);
  if (rc) return rc;
  if (!last.empty()) Output(OctetString(last));
  SecByteBuffer value;
  rc = mac_->FinalInto(value);
  if (rc) return rc;
  SecByteBuffer tail = SecByteBuffer::WithCapacity(64);
  tail.Append(kEnd, 2);  // [0] of the pieces
  tail.Append(kEnd, 2);  // the enciphered content
  SecAsnWriteHeader(SecAsnMakeHeader(SEC_TAG_OCTET_STRING, value.length()), tail);
  tail.Append(value);
  // Closes the SEQUENCE, the [0] and the SEQUENCE of the wrapped content, and with a suite the
  // same three of the selector around it.
  for (int i = suite_ ? 6 : 3; i > 0; --i) tail.Append(kEnd, 2);
  Output(tail);
  return OutputEnd();
}

// ---- Reading strings ---------------------------------------------------------------------------------
namespace {

// Returned through the same int as SEC_OK, the error codes and the reader's MORE and GOES_ON, so
// the values must differ from all of those.
enum : int { kWhole = 3, kEnded = 4 };

// The start of a string element with that tag: kWhole with its content when
// it is primitive; 0 when it is constructed (entered: its pieces follow).
int StartString(SecBerReader& reader, uint32_t tag, uint32_t tagClass, SecByteBuffer& content) {
  SecAsnHeader h;
  // Looks at the header without taking the element, since a primitive string is taken whole while
  // a constructed one is entered.
  int rc = reader.Peek(&h);
  if (rc) return rc;
  if (!h.Is(tag, tagClass)) return SEC_E_STREAM;
  if (h.constructed()) return reader.Enter(&h);
  rc = reader.Take(&h, &content, nullptr);
  return rc ? rc : kWhole;
}

// The next piece of a constructed string: 0 with the piece (a primitive
// OCTET STRING), kEnded when the string has ended here.
int NextPiece(SecBerReader& reader, SecByteBuffer& piece) {
  // Leave tells whether the string is over: SEC_OK closes it, GOES_ON means another piece follows,
  // and anything else, such as MORE, goes back to the caller.
  int rc = reader.Leave();
  if (rc == SEC_OK) return kEnded;
  if (rc != SecBerReader::GOES_ON) return rc;
  SecAsnHeader h;
  rc = reader.Take(&h, &piece, nullptr);
  if (rc) return rc;
  return h.Is(SEC_TAG_OCTET_STRING) && !h.constructed() ? SEC_OK : int(SEC_E_STREAM);
}

}  // namespace

// ---- Pkcs7GetContentInfo ------------------------------------------------------------------------------
namespace {

// Where the reader stands in the content, in stream order. After kCiExplicit the type picks one of
// three branches. The selector branch goes back to kCiEnter once for the content inside it, and
// the other two meet at kClose.
enum GetState {
  kCiEnter, kCiType, kCiExplicit,
  kDataBody, kDataPieces,
  kSelEnter, kSelVersion, kSelSuite,
  kWrapEnter, kWrapVersion, kWrapMacAlgorithm, kEncEnter, kEncType, kEncAlgorithm, kEncData, kEncPieces,
  kEncClose, kWrapMac,
  kClose, kDone,
};

}  // namespace

SecPkcs7GetStage::SecPkcs7GetStage() : SecStage("Pkcs7GetContentInfo") {}

SecPkcs7GetStage::~SecPkcs7GetStage() {
  if (decryptor_) decryptor_->Release();
  if (mac_) mac_->Release();
  if (keys_) keys_->Release();
}

// Steps until the reader asks for more bytes, which is no error here. A step that lacks bytes
// leaves state_ as it was, so the next input repeats the same step; this lets elements be split
// anywhere between buffers.
int SecPkcs7GetStage::OnInput(const SecByteBuffer& buffer) {
  int rc = reader_.Feed(buffer);
  while (!rc) rc = Step();
  return rc == SecBerReader::MORE ? SEC_OK : rc;
}

int SecPkcs7GetStage::OnEnd() {
  // Everything must have been read: a cut stream delivers nothing.
  if (state_ != kDone || reader_.held() != 0) return SEC_E_STREAM;
  return OutputEnd();
}

// Looks up the keys for the suite a selector names. From then on KeyObject uses them in place of
// the session's keys. This stage holds the reference until it is destroyed, and nested_ prevents a
// second selector from replacing it.
int SecPkcs7GetStage::Keys(uint16_t suite) {
  SecUnknown* found = nullptr;
  int rc = SecContextQuery(CLSID_SecSuiteKeys, IID_SecSuiteKeys, &found);
  if (rc) return rc;
  SecRef<SecSuiteKeySource> source(static_cast<SecSuiteKeySource*>(found));
  SecSuiteKeys* keys = nullptr;
  rc = source->ForSuite(suite, &keys);
  if (rc) return rc;
  keys_ = keys;
  return SEC_OK;
}

// Makes the receiving MAC and decryptor from the two algorithm elements of the head. It must
// succeed before the first piece arrives, because Decipher uses both objects without testing them.
int SecPkcs7GetStage::MakeReceiver(const SecByteBuffer& macAlgorithm, const SecByteBuffer& cipherAlgorithm) {
  SecUnknown* found = nullptr;
  int rc = KeyObject(keys_, IID_SecRecvCipher, IID_SecCipherKey, &found);
  if (rc) return rc;
  SecRef<SecSuiteCipherKey> cipherKey(static_cast<SecSuiteCipherKey*>(found));
  rc = KeyObject(keys_, IID_SecRecvMac, IID_SecMacSecret, &found);
  if (rc) return rc;
  SecRef<SecMacSecret> macSecret(static_cast<SecMacSecret*>(found));
  rc = macSecret->ImportDer(OP_SecMakeMac, IID_SecMac, &found, macAlgorithm);
  if (rc) return rc;
  mac_ = static_cast<SecHmacObject*>(found);
  rc = cipherKey->MakeFromDer(OP_SecDecrypt, IID_SecDecryptor, &found, cipherAlgorithm);
  if (rc) return rc;
  decryptor_ = static_cast<SecCipherObject*>(found);
  // Recorded once both objects exist. SecUnwrapPacketsStage reads the list through Protected
  // before it releases anything.
  chain()->algorithms().push_back(
      SecAlgorithmUse{cipherKey->AlgorithmCode(), cipherKey->KeyBits(), macSecret->Kind(), macSecret->KeyBits()});
  return SEC_OK;
}

// The MAC is fed the plaintext, so deciphering comes first. The plaintext moves on before the MAC
// is compared, and the stage after it must hold it back until the end, as SecUnwrapPacketsStage
// does.
int SecPkcs7GetStage::Decipher(const SecByteBuffer& piece) {
  for (size_t at = 0; at < piece.length(); at += kPiece) {
    SecByteBuffer part = SecByteBuffer::Slice(piece, at, piece.length() - at < kPiece ? piece.length() - at : kPiece);
    SecByteBuffer plain = SecByteBuffer::WithCapacity(uint16_t(part.length() + 16));
    plain.MarkSecret();
    int rc = decryptor_->Update(part, plain);
    if (!rc) rc = mac_->Update(plain);
    if (rc) return rc;
    Output(plain);
  }
  return SEC_OK;
}

// Gives the bytes the cipher held back, with the padding checked and removed. They must enter the
// MAC before kWrapMac finishes it, or the last block would be missing from the value.
int SecPkcs7GetStage::FinishCipher() {
  SecByteBuffer plain = SecByteBuffer::WithCapacity(16);
  plain.MarkSecret();
  int rc = decryptor_->Final(plain);
  if (!rc) rc = mac_->Update(plain);
  if (!rc) Output(plain);
  return rc;
}

// Handles one element or one piece for each call. SEC_OK asks for another step, MORE waits for
// input, and other codes end the chain.
int SecPkcs7GetStage::Step() {
  SecAsnHeader h;
  SecByteBuffer content, whole;
  int rc = SEC_OK;
  switch (state_) {
    case kCiEnter:
      rc = reader_.Enter(&h);
      if (rc) return rc;
      if (!h.Is(SEC_TAG_SEQUENCE)) return SEC_E_STREAM;
      state_ = kCiType;
      return SEC_OK;
    case kCiType:
      rc = reader_.Take(&h, &content, nullptr);
      if (rc) return rc;
      if (!h.Is(SEC_TAG_OID)) return SEC_E_STREAM;
      // Plain data and a selector are taken at the outer level only; inside a selector the content
      // must be a wrapped one. Selectors therefore cannot be stacked.
      if (content.Equals(kOidData, sizeof kOidData) && !nested_)
        type_ = 0;
      else if (content.Equals(kSecOidWrapped, 21))
        type_ = 1;
      else if (content.Equals(kSecOidSelectorWrapped, 21) && !nested_)
        type_ = 2;
      else
        return SEC_E_CONTENT_TYPE;
      state_ = kCiExplicit;
      return SEC_OK;
    case kCiExplicit:
      rc = reader_.Enter(&h);
      if (rc) return rc;
      if (!h.Is(0, SEC_ASN_CONTEXT)) return SEC_E_STREAM;
      state_ = type_ == 0 ? kDataBody : type_ == 1 ? kWrapEnter : kSelEnter;
      return SEC_OK;

    // A primitive string is passed on at once, a constructed one piece by piece. No algorithm is
    // recorded on this branch, so SecUnwrapPacketsStage refuses such a content at its end.
    case kDataBody:
      rc = StartString(reader_, SEC_TAG_OCTET_STRING, SEC_ASN_UNIVERSAL, content);
      if (rc == kWhole) {
        Output(content);
        state_ = kClose;
        return SEC_OK;
      }
      if (!rc) state_ = kDataPieces;
      return rc;
    case kDataPieces:
      rc = NextPiece(reader_, content);
      if (rc == kEnded) {
        state_ = kClose;
        return SEC_OK;
      }
      if (!rc) Output(content);
      return rc;

    case kSelEnter:
      rc = reader_.Enter(&h);
      if (rc) return rc;
      if (!h.Is(SEC_TAG_SEQUENCE)) return SEC_E_STREAM;
      state_ = kSelVersion;
      return SEC_OK;
    case kSelVersion:
    case kSelSuite: {
      rc = reader_.Take(&h, &content, nullptr);
      if (rc) return rc;
      if (!h.Is(SEC_TAG_INTEGER) || h.constructed()) return SEC_E_STREAM;
      if (state_ == kSelVersion) {
        state_ = kSelSuite;
        return SEC_OK;
      }
      SecAsnInteger suite;
      suite.SetContent(content);
      uint16_t number = 0;
      // A number that does not fit 16 bits is refused before any key lookup.
      if (suite.ToU16(&number) != SEC_OK) return SEC_E_HS_SUITE;
      rc = Keys(number);
      if (rc) return rc;
      // The suite's keys are in place; the next element must be a wrapped content, read by the
      // same states as an outer one.
      nested_ = true;
      state_ = kCiEnter;
      return SEC_OK;
    }

    case kWrapEnter:
    case kEncEnter:
      rc = reader_.Enter(&h);
      if (rc) return rc;
      if (!h.Is(SEC_TAG_SEQUENCE)) return SEC_E_STREAM;
      state_ = state_ == kWrapEnter ? kWrapVersion : kEncType;
      return SEC_OK;
    case kWrapVersion:
      rc = reader_.Take(&h, &content, nullptr);
      if (rc) return rc;
      if (!h.Is(SEC_TAG_INTEGER) || h.constructed()) return SEC_E_STREAM;
      state_ = kWrapMacAlgorithm;
      return SEC_OK;
    case kWrapMacAlgorithm:
      rc = reader_.Take(&h, nullptr, &whole);
      if (rc) return rc;
      if (!h.Is(SEC_TAG_SEQUENCE)) return SEC_E_STREAM;
      // The whole element is kept, header included, because the receiver can be made only when the
      // cipher algorithm arrives some steps later.
      macAlgorithm_ = whole;
      state_ = kEncEnter;
      return SEC_OK;
    case kEncType:
      rc = reader_.Take(&h, &content, nullptr);
      if (rc) return rc;
      if (!h.Is(SEC_TAG_OID) || !content.Equals(kOidData, sizeof kOidData)) return SEC_E_ASN_FORMAT;
      state_ = kEncAlgorithm;
      return SEC_OK;
    case kEncAlgorithm:
      rc = reader_.Take(&h, nullptr, &whole);
      if (rc) return rc;
      if (!h.Is(SEC_TAG_SEQUENCE)) return SEC_E_STREAM;
      rc = MakeReceiver(macAlgorithm_, whole);
      if (rc) return rc;
      state_ = kEncData;
      return SEC_OK;
    // The [0] tag stands in place of the OCTET STRING tag, so the data may be primitive or made of
    // pieces, and both forms are taken.
    case kEncData:
      rc = StartString(reader_, 0, SEC_ASN_CONTEXT, content);
      if (rc == kWhole) {
        rc = Decipher(content);
        if (!rc) state_ = kEncClose;
        return rc;
      }
      if (!rc) state_ = kEncPieces;
      return rc;
    case kEncPieces:
      rc = NextPiece(reader_, content);
      if (rc == kEnded) {
        state_ = kEncClose;
        return SEC_OK;
      }
      return rc ? rc : Decipher(content);
    case kEncClose:
      // Nothing may follow the data inside the enciphered content. Its end is also the sign that
      // all ciphertext has arrived, so the cipher is finished here.
      rc = reader_.Leave();
      if (rc == SecBerReader::GOES_ON) return SEC_E_STREAM;
      if (rc) return rc;
      rc = FinishCipher();
      if (!rc) state_ = kWrapMac;
      return rc;
    case kWrapMac: {
      rc = reader_.Take(&h, &content, nullptr);
      if (rc) return rc;
      if (!h.Is(SEC_TAG_OCTET_STRING) || h.constructed()) return SEC_E_STREAM;
      SecByteBuffer computed;
      rc = mac_->FinalInto(computed);
      if (rc) return rc;
      // An empty computed value is refused, so it can never match an empty received one.
      if (computed.empty() || !computed.EqualsInConstantTime(content)) return SEC_E_MAC;
      state_ = kClose;
      return SEC_OK;
    }

    case kClose:
      // Every element still open must end here.
      while (reader_.depth() > 0) {
        // Each success lowers the depth by one. If the closing marks are cut between buffers, the
        // state stays and the loop goes on from the depth reached.
        rc = reader_.Leave();
        if (rc == SecBerReader::GOES_ON) return SEC_E_STREAM;
        if (rc) return rc;
      }
      state_ = kDone;
      return SEC_OK;
    default:
      // Nothing may follow the content.
      return reader_.held() ? int(SEC_E_STREAM) : int(SecBerReader::MORE);
  }
}

// ---- Batch --------------------------------------------------------------------------------------------
int SecBatchStage::OnInput(const SecByteBuffer& buffer) {
  Output(buffer);
  return SEC_OK;
}

// Hands on one buffer for each run and then queues itself again. Output comes first, which puts
// the next stage ahead in the queue, so each buffer is handled before the following one is passed
// on. With three buffers queued and the end pending, this takes four runs.
int SecBatchStage::Run() {
  if (!queue_.empty()) {
    SecByteBuffer buffer = queue_.front();
    queue_.pop_front();
    Output(buffer);
    if (!queue_.empty() || endPending_) chain()->Ready(this);
    return SEC_OK;
  }
  // Only the end can be left here, and the base class delivers it.
  return SecStage::Run();
}

// ---- UnwrapPackets ------------------------------------------------------------------------------------
namespace {
enum UnwrapState { kUEnter, kUNumber, kUData, kUPieces, kUEnd, kUDone };
}

int SecUnwrapPacketsStage::OnInput(const SecByteBuffer& buffer) {
  int rc = reader_.Feed(buffer);
  while (!rc) rc = Step();
  return rc == SecBerReader::MORE ? SEC_OK : rc;
}

// Reads a SEQUENCE of a number and a string, in the same resumable way as SecPkcs7GetStage. The
// string is gathered in packet_ and nothing is output, so no data leaves before OnEnd has made its
// checks.
int SecUnwrapPacketsStage::Step() {
  SecAsnHeader h;
  SecByteBuffer content;
  int rc = SEC_OK;
  switch (state_) {
    case kUEnter:
      rc = reader_.Enter(&h);
      if (rc) return rc;
      if (!h.Is(SEC_TAG_SEQUENCE)) return SEC_E_STREAM;
      state_ = kUNumber;
      return SEC_OK;
    case kUNumber:
      rc = reader_.Take(&h, &content, nullptr);
      if (rc) return rc;
      if (!h.Is(SEC_TAG_INTEGER) || h.constructed()) return SEC_E_STREAM;
      number_.SetBytes(content.data(), content.length(), true);
      state_ = kUData;
      return SEC_OK;
    case kUData:
      rc = StartString(reader_, SEC_TAG_OCTET_STRING, SEC_ASN_UNIVERSAL, content);
      if (rc == kWhole) {
        state_ = kUEnd;
        // The pieces together must fit one buffer; a packet that grows past it is an error.
        return packet_.Append(content) ? SEC_OK : SEC_E_STREAM;
      }
      if (!rc) state_ = kUPieces;
      return rc;
    case kUPieces:
      rc = NextPiece(reader_, content);
      if (rc == kEnded) {
        state_ = kUEnd;
        return SEC_OK;
      }
      if (rc) return rc;
      return packet_.Append(content) ? SEC_OK : SEC_E_STREAM;
    case kUEnd:
      rc = reader_.Leave();
      if (rc == SecBerReader::GOES_ON) return SEC_E_STREAM;
      if (rc) return rc;
      state_ = kUDone;
      return SEC_OK;
    default:
      return reader_.held() ? int(SEC_E_STREAM) : int(SecBerReader::MORE);
  }
}

// The end reaches this stage only after SecPkcs7GetStage has read its content completely, which
// for a wrapped content includes a matching MAC. The checks then run from structure to protection
// to number, and the packet is released last.
int SecUnwrapPacketsStage::OnEnd() {
  if (state_ != kUDone || reader_.held() != 0) return SEC_E_STREAM;
  // Only a content that a cipher and a MAC protected is taken.
  if (!chain()->Protected()) return SEC_E_NO_INTERFACE;
  // The number is checked once the content's MAC has verified, so a forged
  // content cannot use up a number of the window.
  SecUnknown* found = nullptr;
  int rc = SecContextQuery(CLSID_SecSequence, IID_SecSequence, &found);
  if (rc) return rc;
  SecRef<SecSequence> sequence(static_cast<SecSequence*>(found));
  SecAsnInteger number;
  number.SetContent(number_);
  int accepted = 0;
  // rc tells whether the check could be made, accepted whether the number was taken; both must be
  // right.
  rc = sequence->Check(number, &accepted);
  if (rc) return rc;
  if (!accepted) return SEC_E_REPLAY;
  // A chain made by SecUnwrapBuffer collects into its result, a host chain delivers to the session
  // on the context.
  if (result_) {
    if (!result_->Append(packet_)) return SEC_E_STREAM;
  } else {
    SecGuardSession* session = Session();
    if (!session) return SEC_E_NO_PROVIDER;
    rc = session->DeliverInnerPacket(packet_);
    if (rc) return rc;
  }
  return OutputEnd();
}

// ---- Chains and factories ----------------------------------------------------------------------------
SecStageChain* SecMakeHostWrapChain(uint16_t firstToken, uint16_t nextToken) {
  auto* chain = new SecStageChain;
  chain->Attach(new SecSendDataStage(firstToken, nextToken));
  // Suite 0 and no key set: no selector is written and the session's keys are used.
  chain->Attach(new SecPkcs7PutStage(0, nullptr));
  chain->Attach(new SecDerPutSequenceStage);
  return chain;
}

// Data enters at SecPkcs7GetStage, passes the batch stage and ends in the unwrapping stage, which
// delivers to the session because it has no result. The caller takes over the new chain.
SecStageChain* SecMakeHostUnwrapChain() {
  auto* chain = new SecStageChain;
  chain->Attach(new SecUnwrapPacketsStage(nullptr));
  chain->Attach(new SecBatchStage);
  chain->Attach(new SecPkcs7GetStage);
  return chain;
}

// Runs a whole wrap in one call. A suite other than 0 writes a selector, and suiteKeys should be
// the keys of that suite. Output is appended to out as it is made, so out is to be used only when
// the result is 0.
int SecWrapBuffer(const SecByteBuffer& in, uint16_t suite, SecKeySet* suiteKeys, SecByteBuffer& out) {
  SecRef<SecStageChain> chain(new SecStageChain);
  chain->Attach(new SecOutputDataStage(&out));
  chain->Attach(new SecPkcs7PutStage(suite, suiteKeys));
  chain->Attach(new SecDerPutSequenceStage);
  int rc = chain->Start();
  if (!rc) rc = chain->Input(in);
  if (!rc) rc = chain->EndOfInput();
  return rc;
}

int SecUnwrapBuffer(const SecByteBuffer& in, SecByteBuffer& out) {
  // Appended to a result of the chain's own, so that a content that fails
  // its checks gives nothing.
  SecByteBuffer result;
  // Declared after result, and so destroyed before it, because the first stage keeps a pointer to
  // result.
  SecRef<SecStageChain> chain(new SecStageChain);
  chain->Attach(new SecUnwrapPacketsStage(&result));
  chain->Attach(new SecPkcs7GetStage);
  int rc = chain->Start();
  if (!rc) rc = chain->Input(in);
  if (!rc) rc = chain->EndOfInput();
  if (!rc && !out.Append(result)) rc = SEC_E_STREAM;
  return rc;
}

int SecWrapFactory::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecChannelFactory};
  return Answer(iid, out, known, 1);
}

// Every call makes a new chain, which takes its own stream number and belongs to the caller.
int SecWrapFactory::MakeChain(SecChannelChain** out) {
  *out = SecMakeHostWrapChain(first_, next_);
  return SEC_OK;
}

int SecUnwrapFactory::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecChannelFactory};
  return Answer(iid, out, known, 1);
}

// A chain reads a single content and is then finished, so every content needs a chain of its own.
int SecUnwrapFactory::MakeChain(SecChannelChain** out) {
  *out = SecMakeHostUnwrapChain();
  return SEC_OK;
}
