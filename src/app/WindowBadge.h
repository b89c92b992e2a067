#pragma once
// The application's badge on the desktop: the count of unplayed messages in the main window's
// title ("Ombrel (3)"), which the task bar and the window switcher show.
#include <QString>

class QWidget;

namespace qn {

// From now on the title of `window` follows the badge; `name` is the title without one.
void showBadgeInTitle(QWidget* window, const QString& name);

}  // namespace qn
