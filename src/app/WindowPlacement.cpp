/*
 * Restores the saved geometry on construction, then filters the window's events. A move or resize
 * of a visible window restarts a 500 ms single-shot timer whose timeout saves, and a close saves
 * at once. A quit with the timer still running saves too.
 */
#include "app/WindowPlacement.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <chrono>
#include <string>

#include "platform/UserDefaults.h"
#include "platform/Value.h"

namespace qn {

namespace {
constexpr std::chrono::milliseconds kSettleTime{500};
}  // namespace

WindowPlacement::WindowPlacement(QWidget* window) : QObject(window), window_(window) {
  // Nothing is restored when no geometry was ever saved; the saved bytes are copied into a
  // QByteArray for Qt.
  if (auto saved = UserDefaults::standard().dataForKey(kWindowGeometryKey))
    window_->restoreGeometry(QByteArray(reinterpret_cast<const char*>(saved->data()),
                                        static_cast<qsizetype>(saved->size())));
  pending_.setSingleShot(true);
  pending_.setInterval(kSettleTime);
  connect(&pending_, &QTimer::timeout, this, [this] { save(); });
  // A quit right after a drag still keeps where the window went.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
    if (pending_.isActive()) save();
  });
  window_->installEventFilter(this);
}

void WindowPlacement::save() {
  // Stopping the timer keeps a save from a close or quit from being followed by another one.
  pending_.stop();
  // A minimised or maximised window keeps the normal size it returns to.
  const QByteArray geometry = window_->saveGeometry();
  UserDefaults::standard().setObject(kWindowGeometryKey,
                                     Value(Bytes(geometry.begin(), geometry.end())));
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
      // Each step of a drag restarts the timer, so the save comes 500 ms after the last step.
      if (window_->isVisible()) pending_.start();
      break;
    case QEvent::Close:
      save();
      break;
    default:
      break;
  }
  return false;
}

}  // namespace qn
