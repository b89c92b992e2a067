/*
 * Decodes encoded picture bytes with QImageReader into a packed RGBA image, checking the encoded
 * size, the pixel size from the header and again after decoding, and the reader's allocation
 * limit; a failed check or decode yields null.
 */
#include "platform/image/ImageDecoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <cstring>

namespace qn {

std::shared_ptr<const ui::Image> decodeImage(std::string_view bytes, const ImageLimits& limits) {
  if (bytes.empty() || bytes.size() > limits.maxEncodedBytes) return nullptr;
  // fromRawData wraps the bytes without copying, which holds because `bytes` outlives the reader
  // within this call.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAllocationLimit(limits.maxAllocationMb);
  // The header's size first: a huge picture is refused before any pixel is decoded.
  const QSize size = reader.size();
  // A format that cannot report its size gives an invalid QSize and is checked after decoding
  // instead.
  if (size.isValid() && (size.width() > limits.maxSide || size.height() > limits.maxSide))
    return nullptr;
  QImage decoded;
  if (!reader.read(&decoded) || decoded.isNull()) return nullptr;
  if (decoded.width() > limits.maxSide || decoded.height() > limits.maxSide) return nullptr;
  const QImage rgba = decoded.convertToFormat(QImage::Format_RGBA8888);
  auto image = std::make_shared<ui::Image>();
  image->width = rgba.width();
  image->height = rgba.height();
  // Copied line by line so each row is exactly width×4 bytes: a 3×2 picture gives 12-byte rows and
  // a 24-byte buffer.
  const auto row = static_cast<std::size_t>(rgba.width()) * 4;
  image->rgba.resize(row * static_cast<std::size_t>(rgba.height()));
  for (int y = 0; y < rgba.height(); ++y)
    std::memcpy(image->rgba.data() + row * static_cast<std::size_t>(y), rgba.constScanLine(y), row);
  return image;
}

}  // namespace qn
