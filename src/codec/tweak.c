/* The pitch tweak the Speex encoder calls for every subframe that carries a lag.
 *
 * A lag of L samples at 8 kHz is 12 * log2(L * 0.0275) half-steps below A at 220 Hz. The
 * tweak shifts that by semitoneShift, optionally snaps it to the A-major scale shifted by the
 * same amount, blends it with a fixed note (monotone) and turns it back into a lag, carrying
 * the fraction into the next call so the mean lag follows the exact target. */
#include "tweak_pitch.h"

#include <math.h>
#include <stdatomic.h>
#include <stdint.h>
#include <string.h>

const signed char scale1[] = {0, 2, 4, 5, 7, 9, 11, -1};

/* The block as a seqlock: the writer makes `seq` odd while it stores the words, readers
 * retry until they saw the same even value before and after copying. The words are atomics
 * so a reader racing the writer is a retry, never undefined behaviour. */
enum { kWords = 5 };
static _Atomic unsigned seq;
static _Atomic uint32_t words[kWords];
static _Atomic uint32_t appliedShiftBits;
static _Atomic double frac;

static uint32_t floatBits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

static float bitsFloat(uint32_t u) {
  float f;
  memcpy(&f, &u, sizeof f);
  return f;
}

static void readBlock(sp_tweak_t* t) {
  uint32_t w[kWords];
  unsigned before, after;
  do {
    before = atomic_load_explicit(&seq, memory_order_acquire);
    for (int i = 0; i < kWords; ++i) w[i] = atomic_load_explicit(&words[i], memory_order_relaxed);
    atomic_thread_fence(memory_order_acquire);
    after = atomic_load_explicit(&seq, memory_order_relaxed);
  } while ((before & 1u) != 0 || before != after);
  t->enabled = (int)w[0];
  t->semitoneShift = bitsFloat(w[1]);
  t->monotone = bitsFloat(w[2]);
  t->scaleTuning = (int)w[3];
  t->speedFactor = bitsFloat(w[4]);
  t->appliedShift = bitsFloat(atomic_load_explicit(&appliedShiftBits, memory_order_relaxed));
}

sp_tweak_t* speex_get_tweak_params(sp_tweak_t* out) {
  readBlock(out);
  return out;
}

int speex_set_tweak_params(const sp_tweak_t* in) {
  unsigned s = atomic_load_explicit(&seq, memory_order_relaxed);
  atomic_store_explicit(&seq, s + 1, memory_order_relaxed);
  atomic_thread_fence(memory_order_release);
  atomic_store_explicit(&words[0], (uint32_t)in->enabled, memory_order_relaxed);
  atomic_store_explicit(&words[1], floatBits(in->semitoneShift), memory_order_relaxed);
  atomic_store_explicit(&words[2], floatBits(in->monotone), memory_order_relaxed);
  atomic_store_explicit(&words[3], (uint32_t)in->scaleTuning, memory_order_relaxed);
  atomic_store_explicit(&words[4], floatBits(in->speedFactor), memory_order_relaxed);
  atomic_store_explicit(&appliedShiftBits, floatBits(in->appliedShift), memory_order_relaxed);
  atomic_store_explicit(&seq, s + 2, memory_order_release);
  return 1;
}

double tweak_pitch_fraction(void) {
  return atomic_load_explicit(&frac, memory_order_relaxed);
}

void tweak_pitch_set_fraction(double f) {
  atomic_store_explicit(&frac, f, memory_order_relaxed);
}

/* The note of the A-major scale (shifted down by c half-steps) nearest to pitch b. Equal
 * distances keep the candidate met first: lower degree first, the lower octave first. */
static double snapToScale(double b, float c) {
  float d = (float)b + (120 - c);
  int n = (int)roundf(d);
  int best = n;
  float bestDistance = 12.0f;
  for (const signed char* g = scale1; *g != -1; ++g) {
    int h = 12 - *g;
    int lo = ((n - 6) / 12) * 12 + h;
    int hi = ((n + 6) / 12) * 12 + h;
    if (fabsf((float)lo - d) < bestDistance) {
      best = lo;
      bestDistance = fabsf((float)lo - d);
    }
    if (fabsf((float)hi - d) < bestDistance) {
      best = hi;
      bestDistance = fabsf((float)hi - d);
    }
  }
  return best - 120;
}

int tweak_pitch(int lag) {
  sp_tweak_t t;
  readBlock(&t);
  if (!t.enabled) return lag;

  double b = 12.0 * log(lag * 0.0275) / log(2.0);
  float c = t.semitoneShift;
  if (t.scaleTuning) b = snapToScale(b, c);
  float m = t.monotone;
  double e = (c + 12) * m + (b + c) * (1 - m);
  atomic_store_explicit(&appliedShiftBits, floatBits((float)(e - b)), memory_order_relaxed);

  double x = pow(2.0, e * (1.0 / 12)) / 0.0275 + tweak_pitch_fraction();
  tweak_pitch_set_fraction(x - floor(x));
  if (x > 142.0) x = 142.0;
  int out = (int)x;
  return out < 17 ? 17 : out;
}
