#include "qt/QtShareService.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "platform/Alerts.h"
#include "platform/Localization.h"

namespace qn::qt {

void QtShareService::share(const std::string& text, const std::string& url) {
  Alert alert;
  alert.title = text;
  alert.message = url;
  alert.buttons = {localized("Copy link", "Copy link", "Localizable"),
                   localized("Open", "Open", "Localizable"),
                   localized("Close", "Close", "Localizable")};
  alert.cancelButtonIndex = 2;
  AlertPresenter::shared().show(std::move(alert), [url](int index) {
    const QString link = QString::fromStdString(url);
    if (index == 0) QGuiApplication::clipboard()->setText(link);
    // "Open": only web links, to the desktop's browser.
    if (index == 1 && (link.startsWith("https://") || link.startsWith("http://")))
      QDesktopServices::openUrl(QUrl(link));
  });
}

}  // namespace qn::qt
