// JPEG 2000 codestreams made and decoded in memory with the system's
// OpenJPEG (libopenjp2): the wavelet decoder's anchor. The 9/7 irreversible
// transform with four levels, one quality layer, single-threaded.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <openjpeg.h>

namespace opjmem {

struct Reader {
  const uint8_t* data;
  size_t size, pos;
};

inline OPJ_SIZE_T Read(void* buf, OPJ_SIZE_T n, void* user) {
  Reader* r = static_cast<Reader*>(user);
  if (r->pos >= r->size) return static_cast<OPJ_SIZE_T>(-1);
  const size_t k = n < r->size - r->pos ? n : r->size - r->pos;
  std::memcpy(buf, r->data + r->pos, k);
  r->pos += k;
  return k;
}
inline OPJ_OFF_T Skip(OPJ_OFF_T n, void* user) {
  Reader* r = static_cast<Reader*>(user);
  r->pos += static_cast<size_t>(n);
  return n;
}
inline OPJ_BOOL Seek(OPJ_OFF_T n, void* user) {
  static_cast<Reader*>(user)->pos = static_cast<size_t>(n);
  return OPJ_TRUE;
}

struct Writer {
  std::vector<uint8_t> out;
  size_t pos = 0;
};
inline OPJ_SIZE_T Write(void* buf, OPJ_SIZE_T n, void* user) {
  Writer* w = static_cast<Writer*>(user);
  if (w->pos + n > w->out.size()) w->out.resize(w->pos + n);
  std::memcpy(w->out.data() + w->pos, buf, n);
  w->pos += n;
  return n;
}
inline OPJ_OFF_T WSkip(OPJ_OFF_T n, void* user) {
  Writer* w = static_cast<Writer*>(user);
  w->pos += static_cast<size_t>(n);
  if (w->pos > w->out.size()) w->out.resize(w->pos);
  return n;
}
inline OPJ_BOOL WSeek(OPJ_OFF_T n, void* user) {
  static_cast<Writer*>(user)->pos = static_cast<size_t>(n);
  return OPJ_TRUE;
}

inline void Quiet(const char*, void*) {}

// Compresses B,G,R rows at the ratio raw bytes / compressed bytes.
inline std::vector<uint8_t> Encode(const uint8_t* bgr, uint32_t w, uint32_t h, float ratio) {
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.irreversible = 1;
  p.numresolution = 5;
  p.tcp_numlayers = 1;
  p.tcp_rates[0] = ratio;
  p.cp_disto_alloc = 1;
  p.tcp_mct = 1;
  opj_image_cmptparm_t cp[3];
  std::memset(cp, 0, sizeof(cp));
  for (auto& c : cp) c.dx = c.dy = 1, c.w = w, c.h = h, c.prec = 8, c.sgnd = 0;
  opj_image_t* im = opj_image_create(3, cp, OPJ_CLRSPC_SRGB);
  im->x1 = w;
  im->y1 = h;
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
    for (int c = 0; c < 3; ++c) im->comps[c].data[i] = bgr[3 * i + 2 - c];
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_set_warning_handler(codec, Quiet, nullptr);
  opj_set_info_handler(codec, Quiet, nullptr);
  opj_setup_encoder(codec, &p, im);
  Writer wr;
  opj_stream_t* s = opj_stream_default_create(OPJ_FALSE);
  opj_stream_set_user_data(s, &wr, nullptr);
  opj_stream_set_write_function(s, Write);
  opj_stream_set_skip_function(s, WSkip);
  opj_stream_set_seek_function(s, WSeek);
  bool ok = opj_start_compress(codec, im, s) && opj_encode(codec, s) && opj_end_compress(codec, s);
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
  opj_image_destroy(im);
  if (!ok) return {};
  return wr.out;
}

// A codestream of about `bytes` bytes (within a few percent); *rate (when
// given) the compression ratio that made it.
inline std::vector<uint8_t> EncodeNear(const uint8_t* bgr, uint32_t w, uint32_t h, size_t bytes,
                                       float* rate = nullptr) {
  float ratio = static_cast<float>(3.0 * w * h / bytes);
  std::vector<uint8_t> best;
  for (int i = 0; i < 8; ++i) {
    std::vector<uint8_t> j = Encode(bgr, w, h, ratio);
    if (j.empty()) break;
    best = j;
    if (rate) *rate = ratio;
    const double off = double(j.size()) / bytes;
    if (off > 0.97 && off < 1.03) break;
    ratio = static_cast<float>(ratio * off);
  }
  return best;
}

// Decodes to B,G,R rows in out; false on failure.
inline bool Decode(const std::vector<uint8_t>& file, std::vector<uint8_t>& out) {
  opj_dparameters_t p;
  opj_set_default_decoder_parameters(&p);
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
  opj_set_warning_handler(codec, Quiet, nullptr);
  opj_set_info_handler(codec, Quiet, nullptr);
  opj_setup_decoder(codec, &p);
  Reader r{file.data(), file.size(), 0};
  opj_stream_t* s = opj_stream_default_create(OPJ_TRUE);
  opj_stream_set_user_data(s, &r, nullptr);
  opj_stream_set_user_data_length(s, file.size());
  opj_stream_set_read_function(s, Read);
  opj_stream_set_skip_function(s, Skip);
  opj_stream_set_seek_function(s, Seek);
  opj_image_t* im = nullptr;
  bool ok = opj_read_header(s, codec, &im) && opj_decode(codec, s, im) && opj_end_decompress(codec, s);
  if (ok && im->numcomps >= 3) {
    const size_t n = static_cast<size_t>(im->comps[0].w) * im->comps[0].h;
    out.resize(3 * n);
    const OPJ_INT32 *rr = im->comps[0].data, *gg = im->comps[1].data, *bb = im->comps[2].data;
    for (size_t i = 0; i < n; ++i) {
      out[3 * i] = static_cast<uint8_t>(bb[i] < 0 ? 0 : bb[i] > 255 ? 255 : bb[i]);
      out[3 * i + 1] = static_cast<uint8_t>(gg[i] < 0 ? 0 : gg[i] > 255 ? 255 : gg[i]);
      out[3 * i + 2] = static_cast<uint8_t>(rr[i] < 0 ? 0 : rr[i] > 255 ? 255 : rr[i]);
    }
  }
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
  if (im) opj_image_destroy(im);
  return ok;
}

}  // namespace opjmem
