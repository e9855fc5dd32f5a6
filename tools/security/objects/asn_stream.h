// Streaming forms of the element readers: stages that take the input in
// pieces as they arrive (in any sizes) instead of from one buffer.
//
// Feed answers SEC_STAGE_DONE (0) when the stage has finished, with the
// unused rest of the piece left in it to be given back to the chain's
// input; SEC_STAGE_MORE when it has used the whole piece and wants more; or
// an error word. End says the input is over.
#pragma once

#include <vector>

#include "asn_codec.h"

enum : int { SEC_STAGE_DONE = 0, SEC_STAGE_MORE = 1 };

class SecAsnStage {
 public:
  virtual ~SecAsnStage();
  virtual int Feed(SecByteBuffer& piece) = 0;
  // The end of input: 0 when the stage had finished, else an error word.
  virtual int End() = 0;
};

// Reads one header octet by octet. End before the header is complete: 0x40001.
class SecAsnHeaderStage : public SecAsnStage {
 public:
  int Feed(SecByteBuffer& piece) override;
  int End() override;
  void Restart();
  bool done() const { return done_; }
  const SecAsnHeader& header() const { return header_; }

 private:
  unsigned char pending_[16] = {};
  unsigned count_ = 0;
  bool done_ = false;
  SecAsnHeader header_ = {};
};

// Receives what a content stage reads.
class SecAsnSink {
 public:
  virtual ~SecAsnSink();
  virtual int OnContent(const SecByteBuffer& bytes) = 0;
};

// The content of one element whose header has been read: gathered into one
// buffer and handed to the sink at the end (Gather), passed on piece by
// piece (Deliver), or consumed (Skip). A constructed content is walked to
// its primitive pieces (when skipping, only an indefinite one: a definite
// element is taken as its remaining octets); a definite length takes
// exactly the remaining octets and gives the excess back. Inner elements
// that run past their parent, more than 65535 gathered bytes, or input that
// ends early: 0xA0002.
class SecAsnContentStage : public SecAsnStage {
 public:
  enum Mode { Gather, Deliver, Skip };
  SecAsnContentStage(const SecAsnHeader& header, Mode mode, SecAsnSink* sink);
  int Feed(SecByteBuffer& piece) override;
  int End() override;
  // Octets consumed so far (after the element's header).
  uint32_t used() const { return used_; }

 private:
  struct Frame {
    bool walks;  // its inner headers are read (else its octets are taken)
    bool definite;
    uint32_t remaining;
  };
  bool Walks(const SecAsnHeader& header) const;
  int Take(uint32_t n);
  int Emit(const SecByteBuffer& bytes);

  Mode mode_;
  SecAsnSink* sink_;
  std::vector<Frame> frames_;
  SecAsnHeaderStage headerStage_;
  SecByteBuffer gathered_;
  uint32_t used_ = 0;
  bool finished_ = false;
};

// Lets the owner handle each inner element of a constructed content.
class SecAsnElementHandler {
 public:
  virtual ~SecAsnElementHandler();
  // Called with each inner header; sets *stage to a stage (owned by the
  // walker from then on) that consumes the element's content, or leaves it
  // null to have the element skipped.
  virtual int OnElement(const SecAsnHeader& header, SecAsnStage** stage) = 0;
};

class SecAsnConstructedWalker : public SecAsnStage {
 public:
  SecAsnConstructedWalker(const SecAsnHeader& header, SecAsnElementHandler* handler);
  ~SecAsnConstructedWalker() override;
  int Feed(SecByteBuffer& piece) override;
  int End() override;

 private:
  int Count(uint32_t n);

  SecAsnHeader header_;
  SecAsnElementHandler* handler_;
  SecAsnHeaderStage headerStage_;
  SecAsnStage* inner_ = nullptr;
  uint32_t used_ = 0;
  bool finished_ = false;
};

// Turns content pieces into output (for the element writer).
class SecAsnTransform {
 public:
  virtual ~SecAsnTransform();
  virtual int Transform(const SecByteBuffer& in, SecByteBuffer& out) = 0;
  virtual int Flush(SecByteBuffer& out) = 0;
};

// Writes a header, then each content piece (through the transform when one
// is given), and at the end the end-of-contents octets of an indefinite
// header. Output that would pass 65535 bytes: 0xA0002.
class SecAsnElementWriter : public SecAsnStage {
 public:
  SecAsnElementWriter(const SecAsnHeader& header, SecByteBuffer* out, SecAsnTransform* transform = nullptr);
  int Feed(SecByteBuffer& piece) override;
  int End() override;

 private:
  int Start();
  SecAsnHeader header_;
  SecByteBuffer* out_;
  SecAsnTransform* transform_;
  bool started_ = false;
};
