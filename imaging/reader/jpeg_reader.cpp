// The JPEG front end: baseline and progressive files decoded by libjpeg
// through a suspending data source, fed in blocks of any size. Rows go out
// top-down, grey (one byte a pixel) or blue, green, red.
//
// The bytes the library has not taken yet stay in a staging buffer that
// grows as needed, so a suspension point that needs many unread bytes at
// once (a large marker segment, say) is met. libjpeg's own working memory
// comes from the system library's memory manager, which cannot be routed
// through the reader's allocator; the front end's own blocks are.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "reader_internal.h"

namespace ziqread {
namespace {

struct ErrorExit {
  jpeg_error_mgr pub;
  jmp_buf recovery;
};

struct JpegState {
  jpeg_decompress_struct cinfo;
  ErrorExit err;
  jpeg_source_mgr src;
  bool created;     // the library object exists
  bool started;     // decompression started
  bool progressive;
  bool outputDone;
  // Pass-by-pass display of a progressive file: an output pass is open,
  // and the scan it shows.
  bool outputActive;
  int lastShown;
  ImageDesc* desc;
  uint8_t* stage;   // unread bytes; src points into it
  uint32_t stageCap;
  size_t skip;      // bytes still to skip once they arrive
  uint8_t* row;
  // The row target the rows were last written to, its top row and the
  // distance between rows (null top: the target refused, rows are queued).
  const VyfirRowTarget* targetOf;
  uint8_t* targetTop;
  int32_t targetStride;
};

void OnError(j_common_ptr c) {
  ErrorExit* e = reinterpret_cast<ErrorExit*>(c->err);
  std::longjmp(e->recovery, 1);
}
void OnMessage(j_common_ptr) {}  // the front end keeps no message texts

void SourceInit(j_decompress_ptr) {}
// No more bytes now: the library suspends and resumes at the same place.
boolean SourceFill(j_decompress_ptr) { return FALSE; }
void SourceSkip(j_decompress_ptr c, long n) {
  if (n <= 0) return;
  JpegState* s = reinterpret_cast<JpegState*>(c->client_data);
  size_t want = static_cast<size_t>(n);
  if (want <= s->src.bytes_in_buffer) {
    s->src.next_input_byte += want;
    s->src.bytes_in_buffer -= want;
  } else {
    s->skip += want - s->src.bytes_in_buffer;
    s->src.next_input_byte += s->src.bytes_in_buffer;
    s->src.bytes_in_buffer = 0;
  }
}
void SourceTerm(j_decompress_ptr) {}

// Moves the unread bytes to the staging buffer's start and appends data.
bool Stage(JpegState* s, const uint8_t* data, uint32_t length) {
  if (s->skip && length) {
    uint32_t n = s->skip < length ? static_cast<uint32_t>(s->skip) : length;
    s->skip -= n;
    data += n;
    length -= n;
  }
  size_t unread = s->src.bytes_in_buffer;
  uint64_t need = static_cast<uint64_t>(unread) + length;
  if (need > 0xFFFFFFF0ull) return false;
  if (need > s->stageCap) {
    uint64_t cap = s->stageCap ? s->stageCap : 4096;
    while (cap < need) cap *= 2;
    if (cap > 0xFFFFFFF0ull) cap = need;
    uint8_t* grown = static_cast<uint8_t*>(s->desc->alloc(static_cast<uint32_t>(cap)));
    if (!grown) return false;
    if (unread) std::memcpy(grown, s->src.next_input_byte, unread);
    s->desc->free(s->stage);
    s->stage = grown;
    s->stageCap = static_cast<uint32_t>(cap);
  } else if (unread && s->src.next_input_byte != s->stage) {
    std::memmove(s->stage, s->src.next_input_byte, unread);
  }
  if (length) std::memcpy(s->stage + unread, data, length);
  s->src.next_input_byte = s->stage;
  s->src.bytes_in_buffer = unread + length;
  return true;
}

void EndLibrary(JpegState* s) {
  if (s->created) jpeg_destroy_decompress(&s->cinfo);
  s->created = false;
}

uint32_t CodeOfError(JpegState* s) {
  int code = s->err.pub.msg_code;
  if (code == JERR_SOF_UNSUPPORTED || code == JERR_CONVERSION_NOTIMPL) return kUnsupported;
  if (code == JERR_OUT_OF_MEMORY) return kNoMemory;
  return kBadData;
}

// Rows decoded per input call: the rows wait in the library's queue until
// taken, so one call never queues a whole image.
constexpr uint32_t kRowsPerCall = 16;

// Reads and delivers rows of the open output pass, at most kRowsPerCall;
// true when the pass has delivered its last row.
bool DeliverRows(JpegState* s) {
  jpeg_decompress_struct& c = s->cinfo;
  const VyfirRowTarget* t = s->desc->target;
  if (t != s->targetOf) {
    s->targetOf = t;
    s->targetTop = t ? t->rows(t->user, &s->targetStride) : nullptr;
  }
  if (s->targetTop) {
    // Straight into the caller's rows, as many a library call as it gives.
    JSAMPROW rows[kRowsPerCall];
    for (uint32_t given = 0; c.output_scanline < c.output_height;) {
      if (given == kRowsPerCall) return false;
      const uint32_t first = c.output_scanline;
      uint32_t want = kRowsPerCall - given;
      if (want > c.output_height - first) want = c.output_height - first;
      for (uint32_t k = 0; k < want; ++k)
        rows[k] = s->targetTop + static_cast<ptrdiff_t>(first + k) * s->targetStride;
      const uint32_t n = jpeg_read_scanlines(&c, rows, want);
      if (n == 0) return false;
      t->written(t->user, first, n);
      given += n;
    }
    return true;
  }
  for (uint32_t given = 0; c.output_scanline < c.output_height; ++given) {
    if (given == kRowsPerCall) return false;
    JSAMPROW r = s->row;
    if (jpeg_read_scanlines(&c, &r, 1) != 1) return false;
    s->desc->rowCallback(s->desc->rowUser, c.output_scanline - 1, s->row);
  }
  return true;
}


uint32_t Create(void** state, ImageDesc* d, const uint8_t* data, uint32_t length, uint32_t* consumed) {
  if (!consumed || !data) return kBadArgument;
  if (length == 0) return kNeedData;
  if (length >= 2 && (data[0] != 0xFF || data[1] != 0xD8)) return kBadData;
  if (!d->alloc || !d->free || !d->copy) return kBadArgument;
  JpegState* s = static_cast<JpegState*>(d->alloc(sizeof(JpegState)));
  if (!s) return kNoMemory;
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  *state = s;
  s->desc = d;
  s->cinfo.err = jpeg_std_error(&s->err.pub);
  s->err.pub.error_exit = OnError;
  s->err.pub.output_message = OnMessage;
  if (setjmp(s->err.recovery)) {
    uint32_t code = CodeOfError(s);
    EndLibrary(s);
    return code;
  }
  jpeg_create_decompress(&s->cinfo);
  s->created = true;
  s->cinfo.client_data = s;
  s->src.init_source = SourceInit;
  s->src.fill_input_buffer = SourceFill;
  s->src.skip_input_data = SourceSkip;
  s->src.resync_to_restart = jpeg_resync_to_restart;
  s->src.term_source = SourceTerm;
  s->cinfo.src = &s->src;
  if (!Stage(s, data, length)) return kNoMemory;
  int rc = jpeg_read_header(&s->cinfo, TRUE);
  if (rc == JPEG_SUSPENDED) return kNeedData;
  if (rc != JPEG_HEADER_OK) return kBadData;
  // Arithmetic-coded files are refused, although this library could
  // decode them: the frame type decides.
  if (s->cinfo.arith_code) return kUnsupported;
  if (s->cinfo.num_components == 1) {
    s->cinfo.out_color_space = JCS_GRAYSCALE;
  } else if (s->cinfo.jpeg_color_space == JCS_YCbCr || s->cinfo.jpeg_color_space == JCS_RGB) {
    s->cinfo.out_color_space = JCS_EXT_BGR;
  } else {
    return kUnsupported;  // CMYK and other colour spaces
  }
  s->progressive = jpeg_has_multiple_scans(&s->cinfo) != 0;
  s->cinfo.buffered_image = s->progressive ? TRUE : FALSE;
  jpeg_calc_output_dimensions(&s->cinfo);
  uint32_t columns = s->cinfo.output_width, rows = s->cinfo.output_height;
  uint32_t comps = s->cinfo.out_color_components;
  if (columns == 0 || rows == 0) return kBadData;
  uint64_t rowBytes = (static_cast<uint64_t>(columns) * comps + 3) & ~3ull;
  s->row = static_cast<uint8_t*>(d->alloc(static_cast<uint32_t>(rowBytes)));
  if (!s->row) return kNoMemory;
  VyfirInfo& info = d->info;
  info.rows = rows;
  info.columns = columns;
  info.bits = 8 * comps;
  info.passCount = 1;
  info.pass = 1;
  info.rowsCovered = rows;
  info.columnsCovered = columns;
  info.rowStep = 0;
  if (comps == 1) {
    for (uint32_t i = 0; i < 256; ++i) {
      d->palette[4 * i] = d->palette[4 * i + 1] = d->palette[4 * i + 2] = static_cast<uint8_t>(i);
      d->palette[4 * i + 3] = 0;
    }
    d->hasPalette = true;
    info.paletteCount = 256;
  }
  *consumed = length;  // what the library has not read stays staged
  return 0;
}

// A progressive file shown pass by pass: whenever a new scan has arrived
// and the previous output pass is complete, an output pass for the newest
// scan starts and its rows go out as far as the data allows; the whole
// image is delivered once per pass, each time sharper.
uint32_t ShowScans(JpegState* s, ImageDesc* d) {
  jpeg_decompress_struct& c = s->cinfo;
  for (;;) {
    if (!s->outputActive) {
      int rc;
      do {
        rc = jpeg_consume_input(&c);
      } while (rc != JPEG_SUSPENDED && rc != JPEG_REACHED_EOI);
      const bool complete = jpeg_input_complete(&c) != 0;
      if (c.input_scan_number == s->lastShown) {
        if (!complete) return 0;
        s->outputDone = true;
        return kImageDone;
      }
      if (!jpeg_start_output(&c, c.input_scan_number)) return 0;
      s->outputActive = true;
      s->lastShown = c.input_scan_number;
      d->info.pass = static_cast<uint32_t>(s->lastShown);
    }
    if (!DeliverRows(s)) return 0;
    if (!jpeg_finish_output(&c)) return 0;
    s->outputActive = false;
    if (jpeg_input_complete(&c) && c.input_scan_number == s->lastShown) {
      s->outputDone = true;
      return kImageDone;
    }
  }
}

uint32_t Input(void** state, ImageDesc* d, const uint8_t* data, uint32_t length) {
  JpegState* s = static_cast<JpegState*>(*state);
  if (!s || !d || !d->rowCallback || (length && !data)) return kBadArgument;
  if (!s->created) return kBadArgument;
  s->desc = d;
  if (setjmp(s->err.recovery)) {
    EndLibrary(s);
    return kBadData;
  }
  if (!Stage(s, data, length)) return kNoMemory;
  if (s->outputDone) return kImageDone;
  if (!s->started) {
    if (!jpeg_start_decompress(&s->cinfo)) return 0;
    s->started = true;
  }
  if (!s->progressive) {
    if (!DeliverRows(s)) return 0;
    s->outputDone = true;
    return kImageDone;
  }
  if (d->progressive) return ShowScans(s, d);
  // Progressive: take every scan, then show the final image once.
  if (!s->outputActive) {
    for (;;) {
      int rc = jpeg_consume_input(&s->cinfo);
      if (rc == JPEG_SUSPENDED) return 0;
      if (rc == JPEG_REACHED_EOI) break;
    }
    if (!jpeg_start_output(&s->cinfo, s->cinfo.input_scan_number)) return 0;
    s->outputActive = true;
    d->info.pass = static_cast<uint32_t>(s->cinfo.input_scan_number);
  }
  if (!DeliverRows(s)) return 0;
  jpeg_finish_output(&s->cinfo);
  s->outputActive = false;
  d->info.pass = 1;
  s->outputDone = true;
  return kImageDone;
}

// Rows are written in place for colour images delivered once (not pass by
// pass).
bool AcceptsTarget(void* state, const ImageDesc* d) {
  const JpegState* s = static_cast<const JpegState*>(state);
  return s && s->created && d->info.bits == 24 && !(s->progressive && d->progressive);
}

void Destroy(void** state) {
  JpegState* s = static_cast<JpegState*>(*state);
  if (!s) return;
  EndLibrary(s);
  Free(s->row);
  Free(s->stage);
  Free(s);
  *state = nullptr;
}

}  // namespace

const FormatReaderOps kJpegReader = {VY_TAG_JPEG, Create, Input, Destroy, AcceptsTarget};

}  // namespace ziqread
