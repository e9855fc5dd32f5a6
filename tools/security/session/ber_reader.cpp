// The piecewise BER reader.
#include "ber_reader.h"

int SecBerReader::Feed(const SecByteBuffer& bytes) {
  const size_t need = size_t(pending_.length()) + bytes.length();
  if (need > SecByteBuffer::kMax) return SEC_E_STREAM;
  if (pending_.space() < need) {
    // Room for twice as much, so that many small pieces are not copied over
    // and over.
    size_t grow = need * 2 < SecByteBuffer::kMax ? need * 2 : SecByteBuffer::kMax;
    if (!pending_.Reserve(grow < 256 ? 256 : grow)) return SEC_E_STREAM;
  }
  return pending_.Append(bytes) ? SEC_OK : SEC_E_STREAM;
}

int SecBerReader::Peek(SecAsnHeader* header) {
  if (!frames_.empty() && frames_.back().definite && frames_.back().remaining == 0) return SEC_E_STREAM;
  SecByteBuffer view(pending_);
  int rc = SecAsnReadHeader(view, nullptr, header);
  if (rc == SEC_E_ASN_SHORT) return MORE;
  return rc ? SEC_E_STREAM : SEC_OK;
}

int SecBerReader::Consume(size_t n) {
  // The nearest definite element holds every byte read inside it.
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
    if (!it->definite) continue;
    if (it->remaining < n) return SEC_E_STREAM;
    break;
  }
  for (Frame& f : frames_)
    if (f.definite) f.remaining -= uint32_t(n);
  pending_.Skip(n);
  return SEC_OK;
}

int SecBerReader::Enter(SecAsnHeader* header) {
  int rc = Peek(header);
  if (rc) return rc;
  if (!header->constructed() || frames_.size() >= kMaxDepth) return SEC_E_STREAM;
  rc = Consume(header->headerOctets);
  if (rc) return rc;
  if (header->definite()) {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
      if (it->definite) {
        if (it->remaining < header->length) return SEC_E_STREAM;
        break;
      }
  }
  frames_.push_back(Frame{header->definite(), header->definite() ? header->length : 0});
  return SEC_OK;
}

int SecBerReader::Take(SecAsnHeader* header, SecByteBuffer* content, SecByteBuffer* whole) {
  int rc = Peek(header);
  if (rc) return rc;
  if (!header->definite()) return SEC_E_STREAM;
  const size_t size = size_t(header->headerOctets) + header->length;
  if (size > SecByteBuffer::kMax) return SEC_E_STREAM;
  if (pending_.length() < size) return MORE;
  if (whole) *whole = SecByteBuffer::Slice(pending_, 0, size);
  if (content) *content = SecByteBuffer::Slice(pending_, header->headerOctets, header->length);
  return Consume(size);
}

int SecBerReader::Leave() {
  if (frames_.empty()) return SEC_E_STREAM;
  Frame& top = frames_.back();
  if (top.definite) {
    if (top.remaining != 0) return GOES_ON;
    frames_.pop_back();
    return SEC_OK;
  }
  if (pending_.length() < 2) return MORE;
  if (pending_[0] != 0 || pending_[1] != 0) return GOES_ON;
  int rc = Consume(2);
  if (rc) return rc;
  frames_.pop_back();
  return SEC_OK;
}
