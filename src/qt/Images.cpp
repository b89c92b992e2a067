#include "qt/Images.h"

#include <QPixmapCache>

#include "platform/Config.h"

namespace qn::qt {

QPixmap loadImage(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  const QString key = QString::fromStdString(name);
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  const auto path = Config::shared().resourceDir() / "images" / name;
  if (pixmap.load(QString::fromStdString(path.string()))) QPixmapCache::insert(key, pixmap);
  return pixmap;
}

}  // namespace qn::qt
