// The security tool's object model: reference-counted interface objects that
// find each other by 16-byte identifiers, the providers that route a class of
// service to one of their members, the context stack through which nested
// code finds the object in charge, and the tool's error words.
#pragma once

#include <cstddef>
#include <cstdint>

// Error words: module << 16 | number.
enum : int {
  SEC_OK = 0,
  SEC_E_LIBRARY = 0x20000,        // | the cryptographic library's code
  SEC_E_SHORT_KEY = 0x20210,      // key material shorter than needed (library 528)
  SEC_E_PARAM_MISMATCH = 0x2021D, // parameter out of range or not matching (library 541)
  SEC_E_UNKNOWN_KIND = 0x30001,   // unknown digest or random-generator kind
  SEC_E_ASN_SHORT = 0x40001,      // the buffer ended inside a header
  SEC_E_ASN_FORMAT = 0x40002,     // wrong tag, wrong length, short content, missing field
  SEC_E_ASN_WIDTH = 0x40003,      // an INTEGER too wide for the asked width
  SEC_E_NO_INTERFACE = 0x70001,
  SEC_E_NOT_AVAILABLE = 0x70002,
  SEC_E_STRENGTH = 0x70002,       // keys stronger than a strength limit allows
  SEC_E_HS_MALFORMED = 0x80001,   // malformed handshake message, alert received, start out of turn
  SEC_E_HS_UNEXPECTED = 0x80002,  // handshake message not expected in the state
  SEC_E_HS_COMPLETE = 0x80003,    // handshake message after completion
  SEC_E_HS_FINISHED = 0x80004,    // the server's Finished does not match
  SEC_E_NO_KEYS = 0x80005,        // session keys not installed
  SEC_E_HS_SUITE = 0x80009,       // cipher suite not in the table (or not offered)
  SEC_E_CHAIN = 0x8000A,          // certificate chain not accepted
  SEC_E_IDENTITY = 0x8000B,       // identity certificate signed by no trusted key
  SEC_E_CERT_EXPIRED = 0x8000C,   // a certificate of the chain has expired
  SEC_E_CERT_NOT_YET = 0x8000D,   // a certificate of the chain is not yet valid
  SEC_E_TIME = 0x90001,           // a time that cannot be represented
  SEC_E_STAGE_OP = 0xA0001,       // a stage asked for an operation it does not offer
  SEC_E_STREAM = 0xA0002,         // a streamed element overruns or has an unexpected kind
  SEC_E_CONTENT_TYPE = 0xA0003,   // a content type other than the known ones
  SEC_E_STAGE_LIMIT = 0xA0004,    // a channel or its nesting beyond what a session allows
  SEC_E_MAC = 0xB0002,            // a MAC value that does not match
  SEC_E_REPLAY = 0xC0001,         // a sequence number refused by the replay window
  SEC_E_NO_COUNTER = 0xD0001,     // no high-resolution counter
  SEC_E_NO_PROVIDER = 0xF0001,
  SEC_E_NO_SESSION = 0xFA0001,    // no IP session of that handle or name
};

inline int SecLibraryError(int code) { return code ? (SEC_E_LIBRARY | (code & 0xFFFF)) : 0; }

// An interface or class identifier, compared bytewise.
struct SecIid {
  unsigned char bytes[16];
};
bool operator==(const SecIid& a, const SecIid& b);

extern const SecIid IID_SecUnknown, IID_SecHostOps;
extern const SecIid CLSID_SecRandom, CLSID_SecKeyInstaller, IID_SecKeyInstaller;
extern const SecIid CLSID_SecWrapChannels, CLSID_SecUnwrapChannels, IID_SecChannelFactory;
extern const SecIid IID_SecSendCipher, IID_SecRecvCipher, IID_SecSendMac, IID_SecRecvMac;
extern const SecIid CLSID_SecKeyExchange, IID_SecServerKey, CLSID_SecSequence, IID_SecSequence;
extern const SecIid CLSID_SecCertManager, CLSID_SecCertChain, CLSID_SecCertStore, CLSID_SecTrustedKeys;
extern const SecIid IID_SecEncryptor, IID_SecDecryptor;
extern const SecIid OP_SecEncrypt, OP_SecDecrypt, IID_SecCipherKey, OP_SecGetContext;
extern const SecIid IID_SecCryptoObject, IID_SecCipherContext;
extern const SecIid OP_SecMakeMac, IID_SecMac, IID_SecMacKey, IID_SecMacSecret, OP_SecSetMacKey, IID_SecEntropy;
extern const SecIid IID_SecDigest, IID_SecRandomSource, IID_SecRsaKey;
extern const SecIid IID_SecKey, IID_SecTrustedKeys, IID_SecCertificate, IID_SecCertStore, IID_SecCertList;
extern const SecIid IID_SecCertManager, IID_SecPeerIdentity, IID_SecHandshake, IID_SecStrengthLimit;
extern const SecIid CLSID_SecSuiteKeys, IID_SecSuiteKeys;

// Allocation that must succeed: a failure ends the program.
void* SecMustAlloc(size_t size);

// The base of every object. The count starts at 1; the last Release runs
// the deleting destructor.
class SecUnknown {
 public:
  SecUnknown() = default;
  SecUnknown(const SecUnknown&) = delete;
  SecUnknown& operator=(const SecUnknown&) = delete;

  virtual uint32_t AddRef();
  virtual uint32_t Release();
  // Stores the object (with a new reference) when it answers iid; else null
  // and 0x70001.
  virtual int QueryInterface(const SecIid& iid, SecUnknown** out);

 protected:
  virtual ~SecUnknown();
  // Answers for IID_SecUnknown and the given identifiers.
  int Answer(const SecIid& iid, SecUnknown** out, const SecIid* const* known, size_t count);

 private:
  uint32_t refs_ = 1;
};

// An object that offers services of its members.
class SecServiceProvider : public SecUnknown {
 public:
  // Asks the member providing the class for the interface; 0x70002 (null
  // out) for a class it does not provide.
  virtual int QueryService(const SecIid& clsid, const SecIid& iid, SecUnknown** out);
};

// A typed query: answers the object as T.
template <class T>
int SecQuery(SecUnknown* object, const SecIid& iid, T** out) {
  SecUnknown* found = nullptr;
  int rc = object ? object->QueryInterface(iid, &found) : SEC_E_NO_INTERFACE;
  *out = static_cast<T*>(found);
  return rc;
}

// Keeps one reference; releases it when it goes.
template <class T>
class SecRef {
 public:
  SecRef() = default;
  explicit SecRef(T* adopted) : p_(adopted) {}
  SecRef(const SecRef&) = delete;
  SecRef& operator=(const SecRef&) = delete;
  ~SecRef() { Reset(); }
  void Reset(T* adopted = nullptr) {
    if (p_) p_->Release();
    p_ = adopted;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** out() {
    Reset();
    return &p_;
  }
  T* Detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

// ---- Context stack (process-wide, made on first use) -------------------------------------
void SecContextPush(SecServiceProvider* object);  // adds a reference
void SecContextPop();                             // releases the top entry
// Asks the entries from the top down; 0x70001 when none answers.
int SecContextQuery(const SecIid& clsid, const SecIid& iid, SecUnknown** out);
unsigned SecContextDepth();

// Pushes a non-null object for the life of the guard.
class SecContextGuard {
 public:
  explicit SecContextGuard(SecServiceProvider* object) : pushed_(object != nullptr) {
    if (pushed_) SecContextPush(object);
  }
  ~SecContextGuard() {
    if (pushed_) SecContextPop();
  }
  SecContextGuard(const SecContextGuard&) = delete;
  SecContextGuard& operator=(const SecContextGuard&) = delete;

 private:
  bool pushed_;
};
