// The session's small members and its service routing: the installed key
// set, the handshake output sink, the key installer, the wrap and unwrap
// channel lists, and the session base that routes a class of service to the
// member that provides it.
//
// The members keep a plain pointer back to their session (the session owns
// them, not the other way round); a session that goes detaches them, so a
// member that outlives it answers 0x70002 instead of reaching freed memory.
#pragma once

#include <cstdint>

#include "byte_buffer.h"
#include "containers.h"
#include "sec_object.h"

class SecRandomObject;
class SecSession;

// The four objects of an installed key set: sending and receiving cipher,
// sending and receiving MAC. Asked through QueryService with the key's
// identifier as the class.
class SecKeySet : public SecServiceProvider {
 public:
  // Adds a reference to each non-null object.
  SecKeySet(SecUnknown* sendCipher, SecUnknown* recvCipher, SecUnknown* sendMac, SecUnknown* recvMac);
  int QueryService(const SecIid& clsid, const SecIid& iid, SecUnknown** out) override;

 protected:
  ~SecKeySet() override;

 private:
  SecUnknown* objects_[4];
};

// Collects the handshake bytes of one flight and hands them to the session
// in one piece.
class SecHandshakeSink : public SecUnknown {
 public:
  static constexpr uint16_t kInitialCapacity = 160;
  explicit SecHandshakeSink(SecSession* session);
  // 0, or 0xA0002 when the flight would pass 65535 bytes (nothing added).
  int Append(const unsigned char* bytes, size_t count);
  int Append(const SecByteBuffer& bytes);
  // Calls the session's SendHandshakeData with all bytes, then empties the
  // buffer; the session's result.
  int Flush();
  const SecByteBuffer& pending() const { return buffer_; }
  void Detach() { session_ = nullptr; }

 protected:
  ~SecHandshakeSink() override = default;

 private:
  SecSession* session_;
  SecByteBuffer buffer_;
};

// Installs the key set that a completed handshake produced.
class SecKeyInstaller : public SecUnknown {
 public:
  explicit SecKeyInstaller(SecSession* session) : session_(session) {}
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  // Keeps the key set (with a reference), marks the session ready and calls
  // its HandshakeComplete; the latter's result.
  virtual int Install(SecKeySet* keys);
  void Detach() { session_ = nullptr; }

 protected:
  ~SecKeyInstaller() override = default;

 private:
  SecSession* session_;
};

// A chain of wrapping or unwrapping stages that the channel lists drive.
class SecChannelChain : public SecUnknown {
 public:
  virtual int Start() = 0;
  virtual int Input(const SecByteBuffer& data) = 0;
  virtual int EndOfInput() = 0;

 protected:
  ~SecChannelChain() override = default;
};

// Makes the chains of one direction; found through the context stack as
// (class, IID_SecChannelFactory).
class SecChannelFactory : public SecUnknown {
 public:
  virtual int MakeChain(SecChannelChain** out) = 0;

 protected:
  ~SecChannelFactory() override = default;
};

// The chains of one direction, each tagged with the 32-bit key of its
// channel. A slot freed by a chain that ended is reused by the next one.
class SecChannelList {
 public:
  SecChannelList();
  ~SecChannelList();
  SecChannelList(const SecChannelList&) = delete;
  SecChannelList& operator=(const SecChannelList&) = delete;

  // Hands the data to the key's chain, making and starting one through the
  // factory of the class when the key has none. A chain that fails is
  // removed and destroyed, and its error returned.
  int Input(uint32_t key, const SecIid& clsid, const SecByteBuffer& data);
  // Gives the key's chain end of input, removes and destroys it, and returns
  // its result; 0 when the key has no chain.
  int End(uint32_t key);
  // The chain running now (nested requests reach it), or null.
  SecChannelChain* current() const { return current_; }
  // Chains held now.
  uint16_t live() const;
  // Whether the key has a chain.
  bool Has(uint32_t key) const { return Find(key) != nullptr; }

 private:
  struct Slot;
  class Slots : public SecPtrArray {
   public:
    ~Slots() override { SetCount(0); }

   protected:
    void ReleaseItem(void* item) override;
  };
  Slot* Find(uint32_t key) const;
  void Remove(Slot* slot);
  int Run(Slot* slot, const SecByteBuffer* data);

  Slots slots_;
  SecChannelChain* current_ = nullptr;
};

// The session: routes the classes of service to its members. What a session
// does with handshake data and a completed handshake belongs to the session
// class built over this base.
class SecSession : public SecServiceProvider {
 public:
  SecSession();
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  int QueryService(const SecIid& clsid, const SecIid& iid, SecUnknown** out) override;

  virtual int SendHandshakeData(const SecByteBuffer& data) = 0;
  virtual int HandshakeComplete() = 0;

  bool ready() const { return ready_; }
  SecHandshakeSink* sink() const { return sink_; }
  SecKeyInstaller* installer() const { return installer_; }
  SecChannelList& wrapChannels() { return wrap_; }
  SecChannelList& unwrapChannels() { return unwrap_; }
  SecKeySet* keys() const { return keys_; }

  // Members supplied by the session's owner (each kept with a reference; a
  // member left out answers 0x70002).
  void SetRandom(SecUnknown* random) { Keep(&random_, random); }
  void SetSequence(SecUnknown* sequence) { Keep(&sequence_, sequence); }
  void SetCertStore(SecUnknown* store) { Keep(&certStore_, store); }
  void SetCertManager(SecServiceProvider* manager);
  void SetTrustedKeys(SecUnknown* keys) { Keep(&trustedKeys_, keys); }
  void SetChannelFactories(SecUnknown* wrap, SecUnknown* unwrap);

 protected:
  ~SecSession() override;

 private:
  friend class SecKeyInstaller;
  static void Keep(SecUnknown** slot, SecUnknown* object);
  void InstallKeys(SecKeySet* keys);

  bool ready_ = false;
  SecHandshakeSink* sink_;
  SecKeyInstaller* installer_;
  SecKeySet* keys_ = nullptr;
  SecUnknown* random_ = nullptr;
  SecUnknown* sequence_ = nullptr;
  SecUnknown* certStore_ = nullptr;
  SecServiceProvider* certManager_ = nullptr;
  SecUnknown* trustedKeys_ = nullptr;
  SecUnknown* wrapFactory_ = nullptr;
  SecUnknown* unwrapFactory_ = nullptr;
  SecChannelList wrap_, unwrap_;
};
