// A reader of BER elements that arrive in pieces: the bytes are kept until
// the next header or the next whole primitive element is there, so an
// indefinite-length stream can be read as it comes. Constructed elements
// are entered one level at a time, and the reader knows when each ends
// (end-of-contents octets, or a definite length used up).
#pragma once

#include <cstdint>
#include <vector>

#include "asn_codec.h"

class SecBerReader {
 public:
  // Nesting deeper than this is refused, and so are more held bytes than a
  // buffer holds.
  static constexpr unsigned kMaxDepth = 16;

  // More input (0, or 0xA0002 when the held bytes would pass 65535).
  int Feed(const SecByteBuffer& bytes);

  // The answers of the reading calls: 0, MORE (wait for input, nothing
  // consumed), GOES_ON (Leave: the element has more inside) or an error
  // word.
  enum : int { MORE = 1, GOES_ON = 2 };

  // The header of the next element, not consumed.
  int Peek(SecAsnHeader* header);
  // Enters a constructed element (definite or indefinite).
  int Enter(SecAsnHeader* header);
  // Takes a whole definite element: its header, content and all its octets.
  int Take(SecAsnHeader* header, SecByteBuffer* content, SecByteBuffer* whole);
  // 0 when the element last entered has ended here (its end-of-contents
  // octets, which are consumed, or its definite length used up); it is then
  // left. GOES_ON when another element follows inside it; MORE while that
  // cannot be told yet.
  int Leave();

  unsigned depth() const { return unsigned(frames_.size()); }
  uint16_t held() const { return pending_.length(); }

 private:
  struct Frame {
    bool definite;
    uint32_t remaining;
  };
  int Consume(size_t n);

  SecByteBuffer pending_;
  std::vector<Frame> frames_;
};
