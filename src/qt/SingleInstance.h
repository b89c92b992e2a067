#pragma once
// One running app per profile. A second start hands its arguments (such as a URL of the
// app's scheme) to the first over a local socket that only this user can open, and exits.
// The socket lives in the user's runtime folder ($XDG_RUNTIME_DIR) and goes when the
// running app ends, however it ends (see close()); one left by a crash is taken over.
#include <QLocalServer>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>

namespace qn::qt {

class SingleInstance {
 public:
  explicit SingleInstance(const std::filesystem::path& profileDir);
  ~SingleInstance();

  // Taken: a running instance took the arguments (it says so) and this start should end.
  // Otherwise this start goes on, and takes the name over from an instance that does not
  // answer within `timeoutMs` (hung). A running instance that is only busy (starting, or on a
  // loaded machine) can take a few seconds to turn its loop: a shorter wait started a second
  // one, which then found the profile locked.
  enum class HandOff { Taken, NoneRunning, NotAnswering };
  HandOff handOff(const QStringList& args, int timeoutMs = 5000);
  // Becomes the running instance; later starts' arguments arrive in `onArguments`.
  bool listen(std::function<void(const QStringList&)> onArguments);
  // A later start is the user asking for the app: `window` comes to the front, restored when
  // minimised or hidden, before the start's arguments are handled.
  void showOnLaterStarts(QWidget* window) { window_ = window; }
  // Stops listening and removes the socket file. The process may end without running
  // destructors: its exit paths call this first.
  void close();
  // The socket's full path.
  const QString& name() const { return name_; }

  // Arguments larger than this are refused: they are a URL or two, never more.
  static constexpr qint64 kMaxMessageBytes = 64 * 1024;

 private:
  QString name_;
  std::unique_ptr<QLocalServer> server_;
  QPointer<QWidget> window_;
};

}  // namespace qn::qt
