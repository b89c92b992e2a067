#pragma once
// Follows whether the user's login session is locked, from logind on the system bus: the
// "Lock"/"Unlock" requests and the "LockedHint" the screen locker keeps. Without a system bus
// or a logind session the session simply counts as never locked.
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace qn {

class SessionLockWatcher : public QObject {
  Q_OBJECT

 public:
  SessionLockWatcher(QObject* parent, std::function<void()> changed);
  bool locked() const { return locked_; }

 private slots:
  void lockRequested();
  void unlockRequested();
  void propertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                         const QStringList& invalidated);

 private:
  void setLocked(bool locked);

  std::function<void()> changed_;
  bool locked_ = false;
};

}  // namespace qn
