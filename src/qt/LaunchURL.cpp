/*
 * An argument counts only if it parses strictly as an absolute URL and doesn't start with a dash.
 */
#include "qt/LaunchURL.h"

#include <QString>
#include <QUrl>

namespace qn::qt {

bool isLaunchURL(std::string_view argument) {
  if (argument.empty() || argument.front() == '-') return false;
  QUrl url(QString::fromUtf8(argument.data(), static_cast<qsizetype>(argument.size())),
           QUrl::StrictMode);
  return url.isValid() && !url.isRelative();
}

}  // namespace qn::qt
