/*
 * Asks logind on the system bus for the session holding this process's ID. It subscribes to that
 * session's Lock and Unlock signals and its property changes, and reads the current LockedHint.
 * All three signal paths end in setLocked, which calls the callback only when the state actually
 * flips.
 */
#include "app/SessionLockWatcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>

namespace qn {

namespace {
const QString kLogind = "org.freedesktop.login1";
const QString kSessionInterface = "org.freedesktop.login1.Session";
}  // namespace

SessionLockWatcher::SessionLockWatcher(QObject* parent, std::function<void()> changed)
    : QObject(parent), changed_(std::move(changed)) {
  QDBusConnection bus = QDBusConnection::systemBus();
  // Each early return leaves locked_ false and nothing connected, so the session reads as unlocked
  // from then on.
  if (!bus.isConnected()) return;
  QDBusInterface manager(kLogind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", bus);
  if (!manager.isValid()) return;
  QDBusReply<QDBusObjectPath> session =
      manager.call("GetSessionByPID", static_cast<quint32>(QCoreApplication::applicationPid()));
  if (!session.isValid()) return;
  const QString path = session.value().path();
  bus.connect(kLogind, path, kSessionInterface, "Lock", this, SLOT(lockRequested()));
  bus.connect(kLogind, path, kSessionInterface, "Unlock", this, SLOT(unlockRequested()));
  bus.connect(kLogind, path, "org.freedesktop.DBus.Properties", "PropertiesChanged", this,
              SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
  QDBusInterface properties(kLogind, path, kSessionInterface, bus);
  // Set directly rather than through setLocked, so the callback does not run during construction.
  locked_ = properties.property("LockedHint").toBool();
}

void SessionLockWatcher::lockRequested() {
  setLocked(true);
}

void SessionLockWatcher::unlockRequested() {
  setLocked(false);
}

void SessionLockWatcher::propertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                           const QStringList&) {
  // PropertiesChanged is connected for every interface on the session's path. Only the Session
  // interface's changes count, and a change without LockedHint is ignored.
  if (interfaceName != kSessionInterface) return;
  if (auto hint = changed.find("LockedHint"); hint != changed.end()) setLocked(hint->toBool());
}

void SessionLockWatcher::setLocked(bool locked) {
  // A Lock signal followed by LockedHint true reports once, not twice.
  if (locked == locked_) return;
  locked_ = locked;
  if (changed_) changed_();
}

}  // namespace qn
