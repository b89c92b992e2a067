#pragma once
// One running app per profile. A second start hands its arguments (such as a URL of the
// app's scheme) to the first over a local socket that only this user can open, and exits.
#include <QLocalServer>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>

namespace qn::qt {

class SingleInstance {
 public:
  explicit SingleInstance(const std::filesystem::path& profileDir);
  ~SingleInstance();

  // True when a running instance took the arguments: this start should end.
  bool handOff(const QStringList& args, int timeoutMs = 2000);
  // Becomes the running instance; later starts' arguments arrive in `onArguments`.
  bool listen(std::function<void(const QStringList&)> onArguments);
  const QString& name() const { return name_; }

  // Arguments larger than this are refused: they are a URL or two, never more.
  static constexpr qint64 kMaxMessageBytes = 64 * 1024;

 private:
  QString name_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace qn::qt
