// Feeds arbitrary bytes to the security objects' element codec (headers,
// content, copy, skip, walk), every structure reader (each structure that
// reads is written back and read again), the UTCTime and RC5 parameter
// readers, and the streaming stages, which get the input in pieces of
// every size from 1 to 32 and of the whole input. Differential: an element
// the in-memory reader takes (header and skip) must be taken by the
// streaming reader with the same length, and the reverse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "asn_stream.h"
#include "certificate_der.h"
#include "cipher_objects.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

class Sink : public SecAsnSink {
 public:
  size_t total = 0;
  int OnContent(const SecByteBuffer& b) override {
    total += b.length();
    return 0;
  }
};

class Handler : public SecAsnElementHandler {
 public:
  Sink sink;
  int depth = 0;
  int OnElement(const SecAsnHeader& h, SecAsnStage** stage) override {
    if (h.constructed() && depth < 4) {
      auto* inner = new Handler;
      inner->depth = depth + 1;
      children.emplace_back(inner);
      *stage = new SecAsnConstructedWalker(h, inner);
    } else if (h.tag % 3 == 0) {
      *stage = new SecAsnContentStage(h, SecAsnContentStage::Gather, &sink);
    } else if (h.tag % 3 == 1) {
      *stage = new SecAsnContentStage(h, SecAsnContentStage::Deliver, &sink);
    }
    return 0;
  }
  std::vector<std::unique_ptr<Handler>> children;
};

void Stream(const uint8_t* data, size_t size, size_t piece, int mode) {
  SecAsnHeaderStage header;
  std::unique_ptr<SecAsnStage> stage;
  Handler handler;
  Sink sink;
  bool done = false;
  for (size_t at = 0; at < size && !done; at += piece) {
    SecByteBuffer in(data + at, size - at < piece ? size - at : piece);
    if (!stage) {
      int rc = header.Feed(in);
      if (rc == SEC_STAGE_MORE) continue;
      if (rc) return;
      const SecAsnHeader& h = header.header();
      if (mode == 3) {
        if (!h.constructed()) return;
        stage.reset(new SecAsnConstructedWalker(h, &handler));
      } else {
        stage.reset(new SecAsnContentStage(h, SecAsnContentStage::Mode(mode), &sink));
      }
    }
    size_t before = in.length();
    int rc = stage->Feed(in);
    Check(in.length() <= before);
    if (rc == SEC_STAGE_DONE) done = true;
    else if (rc != SEC_STAGE_MORE) return;
  }
  if (stage) stage->End();
  else header.End();
}

// Octets of the element at the front taken by the in-memory reader, or -1.
long TakenInMemory(const uint8_t* data, size_t size) {
  SecByteBuffer b(data, size);
  SecAsnHeader h;
  if (SecAsnReadHeader(b, nullptr, &h) != 0 || SecAsnSkipElement(b, &h) != 0) return -1;
  return long(size - b.length());
}

// The same through the header stage and the skipping stage, fed in pieces.
long TakenStreamed(const uint8_t* data, size_t size, size_t piece) {
  SecAsnHeaderStage header;
  std::unique_ptr<SecAsnStage> stage;
  for (size_t at = 0; at < size; at += piece) {
    const size_t length = size - at < piece ? size - at : piece;
    SecByteBuffer in(data + at, length);
    if (!stage) {
      int rc = header.Feed(in);
      if (rc == SEC_STAGE_MORE) continue;
      if (rc) return -1;
      stage.reset(new SecAsnContentStage(header.header(), SecAsnContentStage::Skip, nullptr));
    }
    int rc = stage->Feed(in);
    if (rc == SEC_STAGE_DONE) return long(at + length - in.length());
    if (rc != SEC_STAGE_MORE) return -1;
  }
  return -1;
}

template <class T>
void RoundTrip(const uint8_t* data, size_t size) {
  T s;
  SecByteBuffer in(data, size);
  if (s.Decode(in)) return;
  SecByteBuffer out;
  if (SecAsnWriteObject(s, out)) return;
  Check(out.length() == SecAsnObjectSize(s));
  T again;
  SecByteBuffer back(out);
  Check(again.Decode(back) == 0);
  SecByteBuffer out2;
  Check(SecAsnWriteObject(again, out2) == 0 && out2.Equals(out));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > SecByteBuffer::kMax) return 0;
  {
    SecByteBuffer b(data, size);
    SecAsnHeader h;
    uint32_t counter = 0;
    if (SecAsnReadHeader(b, &counter, &h) == 0) {
      SecByteBuffer c1(b), c2(b), c3(b), out, copy;
      SecAsnHeader h1 = h, h2 = h, h3 = h;
      SecAsnReadContent(c1, &h1, out);
      SecAsnSkipElement(c2, &h2);
      SecAsnCopyElement(copy, c3, &h3);
    }
  }
  {
    const long taken = TakenInMemory(data, size);
    for (size_t piece : {size_t(1), size_t(7), size ? size : 1}) Check(TakenStreamed(data, size, piece) == taken);
  }
  RoundTrip<SecAlgorithmId>(data, size);
  RoundTrip<SecValidity>(data, size);
  RoundTrip<SecTbsCertificate>(data, size);
  RoundTrip<SecDigestInfo>(data, size);
  RoundTrip<SecRc5Parameters>(data, size);
  RoundTrip<SecSignedTriple>(data, size);
  RoundTrip<SecPeerIdentityDer>(data, size);
  RoundTrip<SecPairRecord>(data, size);
  RoundTrip<SecElementList>(data, size);
  {
    SecCertificateDer cert;
    SecByteBuffer in(data, size);
    cert.Decode(in);
  }
  {
    uint32_t seconds = 0, rounds = 0;
    unsigned char iv[8];
    SecUtcTimeToSeconds(data, size, &seconds);
    SecDecodeRc5Parameters(SecByteBuffer(data, size), &rounds, iv);
    SecAsnBoolean flag;
    SecAsnTime time;
    SecByteBuffer a(data, size), t(data, size);
    flag.Decode(a);
    time.Decode(t);
  }
  size_t sizes = size < 32 ? size : 32;
  for (size_t piece = 1; piece <= sizes + 1; ++piece) {
    size_t p = piece == sizes + 1 ? (size ? size : 1) : piece;
    for (int mode = 0; mode < 4; ++mode) Stream(data, size, p, mode);
  }
  return 0;
}
