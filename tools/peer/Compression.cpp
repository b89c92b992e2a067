/*
 * Compresses a buffer to gzip in a single deflate call. The output is sized to deflateBound
 * beforehand, so Z_FINISH can end the stream in one pass.
 */
#include "Compression.h"

#include <zlib.h>

namespace qn::peer {

std::optional<std::string> gzip(std::string_view data) {
  z_stream z{};
  // 15 window bits + 16: a gzip header and trailer rather than zlib's.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // Any result but Z_STREAM_END means the stream did not complete. The stream is freed first in
  // either case.
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace qn::peer
