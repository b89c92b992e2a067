/* The voice changer's pitch tweak. The Speex encoder's 3-tap pitch search calls tweak_pitch()
 * for the lag it packs into each subframe; the encoder's own analysis keeps the true lag, so
 * only the decoder rebuilds the changed pitch. The settings block is replaced whole on the
 * main thread and read lock-free, without a torn read, on the capture thread. */
#ifndef OMBREL_CODEC_TWEAK_PITCH_H
#define OMBREL_CODEC_TWEAK_PITCH_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sp_tweak_t {
  int enabled;         /* voice changer on: non-zero */
  float semitoneShift; /* half-steps; positive lowers the voice */
  float monotone;      /* 1.0 pins the pitch to one note, 0.0 follows the voice */
  int scaleTuning;     /* non-zero: snap to the nearest note of the major scale */
  float speedFactor;   /* capture-rate factor for the speed effect; 0 when off */
  float appliedShift;  /* written by tweak_pitch: the shift applied to the last lag */
} sp_tweak_t;

/* Copies the block out whole; returns `out`. */
sp_tweak_t* speex_get_tweak_params(sp_tweak_t* out);
/* Copies `in` into the block whole; returns 1. Main thread only. */
int speex_set_tweak_params(const sp_tweak_t* in);

/* The lag (8 kHz samples) to pack for a subframe whose best lag is `lag`; 17..142 when on. */
int tweak_pitch(int lag);

/* The carried fraction of the last tweaked lag (error diffusion across subframes). */
double tweak_pitch_fraction(void);
void tweak_pitch_set_fraction(double frac);

/* Major-scale degrees in half-steps, ended by -1. */
extern const signed char scale1[];

#ifdef __cplusplus
}
#endif

#endif
