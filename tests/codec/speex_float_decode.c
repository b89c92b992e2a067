/* Decodes one of our encoded streams with Debian's published float Speex decoder and writes
 * the samples as raw 16-bit PCM. Usage: speex_float_decode STREAM OUT.raw */
#include <speex/speex.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s STREAM OUT.raw\n", argv[0]);
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  FILE* out = fopen(argv[2], "wb");
  if (!in || !out) {
    perror("open");
    return 1;
  }
  SpeexBits bits;
  speex_bits_init(&bits);
  void* dec = speex_decoder_init(&speex_wb_mode);
  int frameSize = 0;
  speex_decoder_ctl(dec, SPEEX_GET_FRAME_SIZE, &frameSize);
  short pcm[640];
  char frame[256];
  int n;
  while ((n = fgetc(in)) > 0) {
    if (fread(frame, 1, (size_t)n, in) != (size_t)n) break;
    speex_bits_read_from(&bits, frame, n);
    if (speex_decode_int(dec, &bits, pcm) != 0) return 3;
    fwrite(pcm, sizeof(short), (size_t)frameSize, out);
  }
  speex_decoder_destroy(dec);
  speex_bits_destroy(&bits);
  fclose(in);
  return fclose(out) == 0 ? 0 : 1;
}
