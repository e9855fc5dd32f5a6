// Streaming element readers and the element writer.
#include "asn_stream.h"

SecAsnStage::~SecAsnStage() = default;
SecAsnSink::~SecAsnSink() = default;
SecAsnElementHandler::~SecAsnElementHandler() = default;
SecAsnTransform::~SecAsnTransform() = default;

// ---- Header ---------------------------------------------------------------------------------
void SecAsnHeaderStage::Restart() {
  count_ = 0;
  done_ = false;
  header_ = SecAsnHeader{};
}

int SecAsnHeaderStage::Feed(SecByteBuffer& piece) {
  if (done_) return SEC_STAGE_DONE;
  // One octet at a time: the header is complete as soon as it parses.
  while (!piece.empty()) {
    if (count_ == sizeof pending_) return SEC_E_ASN_FORMAT;
    pending_[count_++] = piece[0];
    piece.Skip(1);
    SecByteBuffer view(pending_, count_);
    int rc = SecAsnReadHeader(view, nullptr, &header_);
    if (rc == SEC_E_ASN_SHORT) continue;
    if (rc) return rc;
    done_ = true;
    return SEC_STAGE_DONE;
  }
  return SEC_STAGE_MORE;
}

int SecAsnHeaderStage::End() { return done_ ? SEC_OK : SEC_E_ASN_SHORT; }

// ---- Content --------------------------------------------------------------------------------
SecAsnContentStage::SecAsnContentStage(const SecAsnHeader& header, Mode mode, SecAsnSink* sink)
    : mode_(mode), sink_(sink) {
  uint32_t read = header.consumed - header.headerOctets;
  uint32_t remaining = header.definite() && read < header.length ? header.length - read : 0;
  frames_.push_back({Walks(header), header.definite(), remaining});
}

// Whether the inner elements of an element are read one by one. Skipping
// takes a definite element as exactly its remaining octets, whatever they
// hold, as the in-memory skipper does, so the same bytes get the same
// answer on both paths; only an indefinite element must be walked to find
// its end.
bool SecAsnContentStage::Walks(const SecAsnHeader& header) const {
  return header.constructed() && !(mode_ == Skip && header.definite());
}

// Counts n octets against every definite frame; an inner part that runs
// past its parent's length is refused.
int SecAsnContentStage::Take(uint32_t n) {
  for (Frame& f : frames_) {
    if (!f.definite) continue;
    if (f.remaining < n) return SEC_E_STREAM;
    f.remaining -= n;
  }
  used_ += n;
  return SEC_OK;
}

int SecAsnContentStage::Emit(const SecByteBuffer& bytes) {
  if (bytes.empty()) return SEC_OK;
  if (mode_ == Gather) return gathered_.Append(bytes) ? SEC_OK : SEC_E_STREAM;
  if (mode_ == Deliver && sink_) return sink_->OnContent(bytes);
  return SEC_OK;
}

int SecAsnContentStage::Feed(SecByteBuffer& piece) {
  if (finished_) return SEC_STAGE_DONE;
  for (;;) {
    while (!frames_.empty()) {
      const Frame& top = frames_.back();
      bool over = top.walks ? (top.definite && top.remaining == 0) : top.remaining == 0;
      if (!over) break;
      frames_.pop_back();
    }
    if (frames_.empty()) {
      finished_ = true;
      if (mode_ == Gather && sink_) {
        int rc = sink_->OnContent(gathered_);
        if (rc) return rc;
      }
      return SEC_STAGE_DONE;
    }
    if (piece.empty()) return SEC_STAGE_MORE;
    Frame& top = frames_.back();
    if (!top.walks) {
      uint32_t take = top.remaining < piece.length() ? top.remaining : piece.length();
      int rc = Emit(SecByteBuffer::Slice(piece, 0, take));
      if (rc) return rc;
      rc = Take(take);
      if (rc) return rc;
      piece.Skip(take);
      continue;
    }
    size_t before = piece.length();
    int rc = headerStage_.Feed(piece);
    uint32_t octets = uint32_t(before - piece.length());
    if (rc == SEC_STAGE_MORE) {
      rc = Take(octets);
      if (rc) return rc;
      return SEC_STAGE_MORE;
    }
    if (rc) return SEC_E_STREAM;
    rc = Take(octets);
    if (rc) return rc;
    SecAsnHeader inner = headerStage_.header();
    headerStage_.Restart();
    if (inner.IsEnd()) {
      if (top.definite) return SEC_E_STREAM;  // an end mark inside a definite content
      frames_.pop_back();
      continue;
    }
    // Nesting is bounded where an element is walked, at the depth where the
    // in-memory readers stop.
    bool walks = Walks(inner);
    if (walks && frames_.size() >= kSecAsnMaxDepth) return SEC_E_STREAM;
    frames_.push_back({walks, inner.definite(), inner.length});
  }
}

int SecAsnContentStage::End() { return finished_ ? SEC_OK : SEC_E_STREAM; }

// ---- Constructed walker -----------------------------------------------------------------------
SecAsnConstructedWalker::SecAsnConstructedWalker(const SecAsnHeader& header, SecAsnElementHandler* handler)
    : header_(header), handler_(handler) {}

SecAsnConstructedWalker::~SecAsnConstructedWalker() { delete inner_; }

int SecAsnConstructedWalker::Count(uint32_t n) {
  used_ += n;
  if (header_.definite() && used_ > header_.length) return SEC_E_STREAM;
  return SEC_OK;
}

int SecAsnConstructedWalker::Feed(SecByteBuffer& piece) {
  if (finished_) return SEC_STAGE_DONE;
  if (!header_.constructed()) return SEC_E_STREAM;
  for (;;) {
    if (!inner_ && header_.definite() && used_ == header_.length) {
      finished_ = true;
      return SEC_STAGE_DONE;
    }
    if (!inner_ && piece.empty()) return SEC_STAGE_MORE;
    // Never hand an inner stage more than the rest of a definite content.
    SecByteBuffer part = piece;
    if (header_.definite()) part.AssignFirst(piece, header_.length - used_);
    size_t before = part.length();
    int rc = inner_ ? inner_->Feed(part) : headerStage_.Feed(part);
    uint32_t octets = uint32_t(before - part.length());
    piece.Skip(octets);
    int crc = Count(octets);
    if (crc) return crc;
    if (rc == SEC_STAGE_MORE) {
      // An inner element that wants more than its parent's length holds.
      if (!piece.empty() || (header_.definite() && used_ == header_.length)) return SEC_E_STREAM;
      return SEC_STAGE_MORE;
    }
    if (rc) return rc;
    if (inner_) {  // the inner element is done
      delete inner_;
      inner_ = nullptr;
      continue;
    }
    SecAsnHeader h = headerStage_.header();
    headerStage_.Restart();
    if (h.IsEnd()) {
      if (header_.definite()) return SEC_E_STREAM;
      finished_ = true;
      return SEC_STAGE_DONE;
    }
    SecAsnStage* stage = nullptr;
    rc = handler_ ? handler_->OnElement(h, &stage) : SEC_OK;
    if (rc) {
      delete stage;
      return rc;
    }
    inner_ = stage ? stage : new SecAsnContentStage(h, SecAsnContentStage::Skip, nullptr);
  }
}

int SecAsnConstructedWalker::End() { return finished_ ? SEC_OK : SEC_E_STREAM; }

// ---- Element writer -----------------------------------------------------------------------------
SecAsnElementWriter::SecAsnElementWriter(const SecAsnHeader& header, SecByteBuffer* out, SecAsnTransform* transform)
    : header_(header), out_(out), transform_(transform) {}

int SecAsnElementWriter::Start() {
  if (started_) return SEC_OK;
  started_ = true;
  return SecAsnWriteHeader(header_, *out_) ? SEC_E_STREAM : SEC_OK;
}

int SecAsnElementWriter::Feed(SecByteBuffer& piece) {
  int rc = Start();
  if (rc) return rc;
  if (transform_) {
    rc = transform_->Transform(piece, *out_);
    if (rc) return rc;
  } else if (!out_->Append(piece)) {
    return SEC_E_STREAM;
  }
  piece.Skip(piece.length());
  return SEC_STAGE_MORE;
}

int SecAsnElementWriter::End() {
  int rc = Start();
  if (rc) return rc;
  if (transform_) {
    rc = transform_->Flush(*out_);
    if (rc) return rc;
  }
  return SecAsnWriteEnd(header_, *out_) ? SEC_E_STREAM : SEC_OK;
}
