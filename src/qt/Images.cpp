/*
 * Finds and loads named images from the resource folder and caches each one in Qt's pixmap cache
 * under its name and scale. imageFile prefers the .svg with the same stem, so 'back.svg' wins over
 * 'back.png'. loadImage renders that drawing at the scale, or else loads and scales the bitmap.
 * tintedImage recolours a loaded image's shape.
 */
#include "qt/Images.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <cmath>

#include "platform/Config.h"

namespace qn::qt {

namespace fs = std::filesystem;

std::optional<fs::path> imageFile(const std::string& name) {
  // An empty name, a slash or a leading dot yields no file, so the lookup stays within the images
  // folder.
  if (name.empty() || name.find('/') != std::string::npos || name.starts_with('.')) return {};
  const fs::path folder = Config::shared().resourceDir() / "images";
  fs::path drawing = folder / name;
  drawing.replace_extension(".svg");
  std::error_code ec;
  if (fs::is_regular_file(drawing, ec)) return drawing;
  if (fs::is_regular_file(folder / name, ec)) return folder / name;
  return {};
}

QPixmap loadImage(const std::string& name, double scale) {
  const QString key = QStringLiteral("%1@%2").arg(QString::fromStdString(name)).arg(scale);
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  const auto file = imageFile(name);
  if (!file) return {};
  const QString path = QString::fromStdString(file->string());
  if (file->extension() == ".svg") {
    QSvgRenderer svg(path);
    if (!svg.isValid()) return {};
    const QSizeF points = svg.defaultSize();
    // A 20x10-point drawing at scale 1.5 becomes 30x15 pixels. ceil and the minimum of 1 keep a
    // fractional or zero size from giving an empty pixmap.
    pixmap = QPixmap(std::max(1, static_cast<int>(std::ceil(points.width() * scale))),
                     std::max(1, static_cast<int>(std::ceil(points.height() * scale))));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p);
  } else if (!pixmap.load(path)) {
    return {};
  } else if (scale != 1) {
    pixmap = pixmap.scaled(pixmap.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  // Only successful loads are stored, so a missing image is searched for again on every call.
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

QPixmap tintedImage(const std::string& name, double scale, const QColor& colour) {
  QPixmap pixmap = loadImage(name, scale);
  if (pixmap.isNull()) return pixmap;
  QPainter p(&pixmap);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(QRect(QPoint(0, 0), pixmap.size()), colour);
  return pixmap;
}

}  // namespace qn::qt
