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
#include <string>

#include "platform/ProfileLock.h"

namespace qn::qt {

class SingleInstance {
 public:
  explicit SingleInstance(const std::filesystem::path& profileDir);
  ~SingleInstance();

  // Taken: a running instance took the arguments (it says so) and this start should end.
  // NoneRunning: nothing listens, or the running instance ended before it answered.
  // NotAnswering: it accepted the connection but did not answer within `timeoutMs`. A running
  // instance that is only busy (starting, or on a loaded machine) can take several seconds to
  // turn its loop, so the default waits long.
  enum class HandOff { Taken, NoneRunning, NotAnswering };
  static constexpr int kAnswerWaitMs = 30'000;
  HandOff handOff(const QStringList& args, int timeoutMs = kAnswerWaitMs);
  // Becomes the running instance; later starts' arguments arrive in `onArguments`. Takes the
  // name over from whoever holds it: call it holding the profile's lock, so that holder is no
  // running instance.
  bool listen(std::function<void(const QStringList&)> onArguments);

  // A start of the app: hands `args` to the running instance (waiting up to `answerMs` for
  // its answer), or takes the profile's lock (waiting up to `profileWaitMs` while another
  // process, such as a headless command, holds it) and listens. Two starts at once (a double
  // click) both find none running: the one that gets the lock becomes the running instance,
  // and the other hands over to it. A profile whose lock file cannot be opened is
  // ProfileUnusable at once, with the reason.
  struct Start {
    enum Outcome { HandedOver, Running, ProfileInUse, NotAnswering, ProfileUnusable } outcome;
    std::unique_ptr<ProfileLock> lock;  // held while Running
    std::string problem = {};           // why, when ProfileUnusable
  };
  Start start(const QStringList& args, std::function<void(const QStringList&)> onArguments,
              int answerMs = kAnswerWaitMs, int profileWaitMs = 10'000);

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
