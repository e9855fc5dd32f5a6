// Analysis by synthesis of the speech coder (encoder side).
#include "audio_coder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ziqaudio.h"

namespace ziq::audio {

namespace {

constexpr float kGamma = 0.85f;
constexpr float kMode2Threshold[10] = {0.8f, 0.72f, 0.64f, 0.56f, 0.48f, 0.32f, 0.24f, 0.16f, 0.12f, 0.08f};

float Dot(const float* a, const float* b, int n) {
  float s = 0.0f;
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

// y = h * v over one subframe (zero state).
void Convolve(const float* h, const float* v, float* y) {
  for (int n = 0; n < kSubSamples; ++n) {
    float s = 0.0f;
    for (int m = 0; m <= n; ++m) s += h[n - m] * v[m];
    y[n] = s;
  }
}

// The gain index of a table that leaves the least error |t - g y|^2.
int QuantizeGain(const float* table, float corr, float energy) {
  int best = 0;
  float bestErr = 0.0f;
  for (int i = 0; i < 32; ++i) {
    const float e = table[i] * table[i] * energy - 2.0f * table[i] * corr;
    if (i == 0 || e < bestErr) {
      best = i;
      bestErr = e;
    }
  }
  return best;
}

struct Candidate {
  int index;
  float score;
};

// Keeps the best `room` candidates by score, best first.
void KeepCandidate(Candidate* list, int* count, int room, int index, float score) {
  int pos = *count;
  if (pos == room) {
    if (score <= list[room - 1].score) return;
    pos = room - 1;
  } else {
    ++*count;
  }
  while (pos > 0 && list[pos - 1].score < score) {
    list[pos] = list[pos - 1];
    --pos;
  }
  list[pos] = {index, score};
}

// Searches `count` codewords of a book for the one that, with its quantised
// gain, best matches the target; each codeword's filtered response follows
// from the previous one's (the codewords overlap by two values). The fast
// search scores by the codewords' precomputed energies instead of the
// filtered ones, then checks the kept candidates exactly.
void SearchStochastic(const float* book, const float* energies, int count, int keep, bool fast, const float* h,
                      const float* target, int* bestIndex, int* bestGain, float* bestY) {
  Candidate list[32];
  int kept = 0;
  float y[kSubSamples], prev[kSubSamples];
  const float hEnergy = Dot(h, h, kSubSamples);
  for (int k = 0; k < count; ++k) {
    const float* c = Codeword(book, k);
    if (k == 0) {
      Convolve(h, c, y);
    } else {
      for (int n = 0; n < kSubSamples; ++n) {
        float v = h[n] * c[0];
        if (n >= 1) v += h[n - 1] * c[1];
        if (n >= 2) v += prev[n - 2];
        y[n] = v;
      }
    }
    std::memcpy(prev, y, sizeof(y));
    const float corr = Dot(target, y, kSubSamples);
    const float energy = fast && energies ? energies[k] * hEnergy : Dot(y, y, kSubSamples);
    KeepCandidate(list, &kept, keep, k, corr * corr / (energy > 1e-6f ? energy : 1e-6f));
  }
  float bestErr = 0.0f;
  for (int i = 0; i < kept; ++i) {
    float yc[kSubSamples];
    Convolve(h, Codeword(book, list[i].index), yc);
    const float corr = Dot(target, yc, kSubSamples);
    const float energy = Dot(yc, yc, kSubSamples);
    const int g = QuantizeGain(kStochGain, corr, energy);
    const float err = kStochGain[g] * kStochGain[g] * energy - 2.0f * kStochGain[g] * corr;
    if (i == 0 || err < bestErr) {
      bestErr = err;
      *bestIndex = list[i].index;
      *bestGain = g;
      std::memcpy(bestY, yc, sizeof(yc));
    }
  }
}

// Scores one adaptive codebook delay: (t.y)^2 / (y.y).
float ScoreDelay(CoderState* st, int index, const float* h, const float* target) {
  float* buf = st->exc + kHistory;
  AdaptiveVector(buf, index, true);
  float y[kSubSamples];
  Convolve(h, buf, y);
  const float corr = Dot(target, y, kSubSamples);
  const float energy = Dot(y, y, kSubSamples);
  return energy > 1e-6f ? corr * corr / energy : 0.0f;
}

// Integer delays first, then the fractional delays beside the best one.
int SearchDelay(CoderState* st, int lo, int hi, const float* h, const float* target) {
  const AudioTables& t = GetAudioTables();
  int best = lo;
  float bestScore = -1.0f;
  for (int i = lo; i <= hi; ++i) {
    if (t.delayFraction[i] != 0) continue;
    const float s = ScoreDelay(st, i, h, target);
    if (s > bestScore) {
      bestScore = s;
      best = i;
    }
  }
  const float centre = t.delay[best];
  for (int i = lo; i <= hi; ++i) {
    if (t.delayFraction[i] == 0 || std::fabs(t.delay[i] - centre) >= 1.0f) continue;
    const float s = ScoreDelay(st, i, h, target);
    if (s > bestScore) {
      bestScore = s;
      best = i;
    }
  }
  return best;
}

int32_t CodeSubframe(CoderState* st, const Predictor& pc, const float* speech, int s, FrameParams* f) {
  const AudioTables& tables = GetAudioTables();
  const Predictor pw = Expand(pc, kGamma);

  // Weighted target: the weighted speech less the weighted synthesis
  // filter's response to its own memory.
  float residual[kSubSamples], target[kSubSamples], zir[kSubSamples], zeros[kSubSamples] = {0};
  AnalysisFilter(pc, speech, residual, kSubSamples, st->firMem);
  SynthesisFilter(pw, residual, target, kSubSamples, st->wMem);
  float mem[kOrder];
  std::memcpy(mem, st->zMem, sizeof(mem));
  SynthesisFilter(pw, zeros, zir, kSubSamples, mem);
  for (int n = 0; n < kSubSamples; ++n) target[n] -= zir[n];

  float h[kSubSamples], impulse[kSubSamples] = {1.0f};
  float hmem[kOrder] = {0};
  SynthesisFilter(pw, impulse, h, kSubSamples, hmem);
  if (h[0] != 1.0f) return VYA_BAD_IMPULSE;

  // Adaptive codebook.
  int delay = 0;
  if (!st->firstSubframe) {
    int lo = 0, hi = kDelayCount - 1;
    if (s & 1) {
      lo = DeltaWindowStart(st->prevDelay);
      hi = lo + 63;
    }
    delay = SearchDelay(st, lo, hi, h, target);
  }
  f->delay[s] = delay;
  float* buf = st->exc + kHistory;
  float ya[kSubSamples] = {0};
  if (!st->firstSubframe) {
    AdaptiveVector(buf, delay, false);
    Convolve(h, buf, ya);
  }
  f->pitchGain[s] = QuantizeGain(kPitchGain, Dot(target, ya, kSubSamples), Dot(ya, ya, kSubSamples));
  float rest[kSubSamples];
  for (int n = 0; n < kSubSamples; ++n) rest[n] = target[n] - kPitchGain[f->pitchGain[s]] * ya[n];

  // Coder mode 2 keeps the stochastic stages only where the adaptive
  // codebook leaves enough of the target.
  f->flag[s] = 1;
  if (st->coderMode == 2) {
    float tr = 0.00001f, tt = 0.00001f;
    for (int n = 0; n < kSubSamples; ++n) {
      tr += target[n] * rest[n];
      tt += target[n] * target[n];
    }
    if (std::fabs(tr / tt) < kMode2Threshold[st->mode2Level]) f->flag[s] = 0;
  }
  f->cb1[s] = 511;
  f->g1[s] = 16;
  f->cb2[s] = 511;
  f->g2[s] = 16;
  float y[kSubSamples];
  if (f->flag[s] && st->coderMode != 1) {
    SearchStochastic(tables.stage1, tables.stage1Energy, st->stage1Count, st->candidates, st->fastSearch != 0, h,
                     rest, &f->cb1[s], &f->g1[s], y);
    for (int n = 0; n < kSubSamples; ++n) rest[n] -= kStochGain[f->g1[s]] * y[n];
  }
  if (f->flag[s]) {
    SearchStochastic(tables.stage2, nullptr, kCodewords, st->candidates, false, h, rest, &f->cb2[s], &f->g2[s], y);
  }

  // The excitation exactly as the decoder builds it updates the filter
  // memory and the adaptive codebook history.
  float exc[kSubSamples], out[kSubSamples];
  BuildExcitation(buf, st->coderMode, *f, s, st->firstSubframe != 0, exc);
  SynthesisFilter(pw, exc, out, kSubSamples, st->zMem);
  std::memmove(st->exc, st->exc + kSubSamples, sizeof(float) * kHistory);
  st->prevDelay = delay;
  st->firstSubframe = 0;
  return 0;
}

}  // namespace

void CoderInit(CoderState* st, int coderMode, int mode2Level, int searchOption) {
  st->coderMode = coderMode;
  st->mode2Level = mode2Level;
  st->stage1Count = kCodewords;
  st->candidates = 10;
  st->fastSearch = 0;
  if (searchOption >= 0) {
    const int o = searchOption;
    if (o == 1 || o == 2 || o == 7 || o == 8 || o > 10) st->stage1Count = 256;
    if (o == 3 || o == 4 || o == 9 || o == 10) st->stage1Count = 128;
    if (o <= 10 && (o % 2) == 0) st->candidates = 20;
    st->fastSearch = o >= 5 && o <= 10;
  }
  st->firstSubframe = 1;
  st->prevDelay = 0;
  InitialLsp(st->lspPrev);
  GetAudioTables();
}

int32_t CodeFrame(CoderState* st, const float* frame, FrameParams* out) {
  float lsp[kOrder];
  Predictor p;
  bool ok = LpcFromFrame(frame, &p) && PredictorToLsp(p, lsp);
  if (!ok) std::memcpy(lsp, st->lspPrev, sizeof(lsp));
  QuantizeLsp(lsp, out->lsp);
  float lspQ[kOrder];
  DequantizeLsp(out->lsp, lspQ);

  // The subframes coded are the last half of the previous frame and the
  // first half of this one.
  float speech[kFrameSamples];
  std::memcpy(speech, st->prevFrame + kFrameSamples / 2, sizeof(float) * kFrameSamples / 2);
  std::memcpy(speech + kFrameSamples / 2, frame, sizeof(float) * kFrameSamples / 2);
  for (int s = 0; s < kSubframes; ++s) {
    float lspS[kOrder];
    InterpolateLsp(st->lspPrev, lspQ, s, lspS);
    Predictor pc;
    LspToPredictor(lspS, &pc);
    const int32_t status = CodeSubframe(st, pc, speech + s * kSubSamples, s, out);
    if (status != 0) return status;
  }
  std::memcpy(st->lspPrev, lspQ, sizeof(lspQ));
  std::memcpy(st->prevFrame, frame, sizeof(float) * kFrameSamples);
  return 0;
}

}  // namespace ziq::audio
