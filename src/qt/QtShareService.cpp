#include "qt/QtShareService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Localization.h"

namespace qn::qt {

std::string QtShareService::displayedLink(const std::string& url) {
  // A link has no spaces to wrap at: a zero-width space after each character lets the
  // sheet wrap it anywhere, so all of it shows. Only the display carries them; "Copy link"
  // and "Open" take the link itself.
  const QString link = QString::fromStdString(url);
  QString shown;
  for (QChar c : link) {
    shown += c;
    if (!c.isHighSurrogate()) shown += QChar(0x200B);
  }
  return shown.toStdString();
}

void QtShareService::share(const std::string& text, const std::string& url) {
  show(text, url, false);
}

void QtShareService::show(const std::string& text, const std::string& url, bool noBrowser) {
  Alert alert;
  alert.title = text;
  alert.message = displayedLink(url);
  if (noBrowser)
    alert.message =
        localized("No web browser could be opened for this link. Copy it instead:",
                  "No web browser could be opened for this link. Copy it instead:", "Localizable") +
        "\n" + alert.message;
  alert.buttons = {localized("Copy link", "Copy link", "Localizable"),
                   localized("Open", "Open", "Localizable"),
                   localized("Close", "Close", "Localizable")};
  alert.cancelButtonIndex = 2;
  AlertPresenter::shared().show(std::move(alert), [text, url](int index) {
    if (index == 0) QGuiApplication::clipboard()->setText(QString::fromStdString(url));
    if (index != 1) return;
    // "Open": only web links, to the desktop's browser; when none takes it, the sheet comes
    // back saying so, with the link still to copy.
    auto again = [text, url] { show(text, url, true); };
    if (!Application::shared().openURL(url, again)) again();
  });
}

}  // namespace qn::qt
