/* Included ahead of every Speex source we build (with OVERRIDE_SPEEX_WARNING,
 * OVERRIDE_SPEEX_WARNING_INT and OVERRIDE_SPEEX_NOTIFY): the codec's warnings and notices go to
 * ombrel_speex_message() instead of standard error. */
#ifndef OMBREL_CODEC_SPEEX_MESSAGES_H
#define OMBREL_CODEC_SPEEX_MESSAGES_H

#ifdef __cplusplus
extern "C" {
#endif

/* `kind` is "warning" or "notification"; `value` is shown when `hasValue` is non-zero. */
void ombrel_speex_message(const char* kind, const char* text, int value, int hasValue);

#ifdef __cplusplus
}
#else
static inline void speex_warning(const char* str) {
  ombrel_speex_message("warning", str, 0, 0);
}
static inline void speex_warning_int(const char* str, int val) {
  ombrel_speex_message("warning", str, val, 1);
}
static inline void speex_notify(const char* str) {
  ombrel_speex_message("notification", str, 0, 0);
}
#endif

#endif
