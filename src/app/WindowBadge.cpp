/*
 * Sets the window title to the name with the current badge, then registers an observer that
 * rewrites it on each badge change.
 */
#include "app/WindowBadge.h"

#include <QPointer>
#include <QWidget>

#include "platform/Application.h"

namespace qn {

namespace {
QString titleWithBadge(const QString& name, int badge) {
  return badge > 0 ? QStringLiteral("%1 (%2)").arg(name).arg(badge) : name;
}
}  // namespace

void showBadgeInTitle(QWidget* window, const QString& name) {
  auto& app = Application::shared();
  window->setWindowTitle(titleWithBadge(name, app.iconBadgeNumber()));
  // QPointer becomes null once the window is destroyed, so a later badge then changes nothing.
  app.setBadgeObserver([window = QPointer<QWidget>(window), name](int badge) {
    if (window) window->setWindowTitle(titleWithBadge(name, badge));
  });
}

}  // namespace qn
