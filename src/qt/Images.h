#pragma once
// Images by name from the resource folder's "images" directory, cached. The screens name
// images "NAME.png"; a drawing "NAME.svg" stands for it and is rendered at the scale asked
// for, so it stays sharp in a scaled window. A missing image is a null pixmap and the caller
// draws without it.
#include <QColor>
#include <QPixmap>
#include <filesystem>
#include <optional>
#include <string>

namespace qn::qt {

// The file that holds the image of that name, if any.
std::optional<std::filesystem::path> imageFile(const std::string& name);

// The image at `scale` pixels per point: the renderer's widgets measure in those pixels.
QPixmap loadImage(const std::string& name, double scale = 1);

// The image's shape filled with one colour (icons drawn in white take the bar's tint).
QPixmap tintedImage(const std::string& name, double scale, const QColor& colour);

}  // namespace qn::qt
