#pragma once
// Images by name from the resource folder's "images" directory, cached. A missing image is
// a null pixmap and the caller draws without it.
#include <QPixmap>
#include <string>

namespace qn::qt {

QPixmap loadImage(const std::string& name);

}  // namespace qn::qt
