#include "qt/SingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <chrono>

#include "platform/Application.h"
#include "platform/Log.h"

namespace qn::qt {

namespace {
// The running instance's answer once it has read a start's arguments.
constexpr char kTaken = 'k';

// The process may end without destructors: its socket file goes anyway, unless a later
// start has taken the name over meanwhile (a file of its own, with another inode).
void removeAtProcessEnd(const std::string& path) {
  struct stat listening {};
  if (::stat(path.c_str(), &listening) != 0) return;
  atProcessEnd([path, inode = listening.st_ino, device = listening.st_dev] {
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && now.st_ino == inode && now.st_dev == device)
      ::unlink(path.c_str());
  });
}

void bringToFront(QWidget* window) {
  window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->show();
  window->raise();
  window->activateWindow();
}
}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& profileDir) {
  // The socket name comes from the profile's absolute path, so each profile has its own.
  std::error_code ec;
  auto absolute = std::filesystem::weakly_canonical(profileDir, ec);
  if (ec) absolute = std::filesystem::absolute(profileDir);
  const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(absolute.string()),
                                                   QCryptographicHash::Sha256);
  // The runtime folder is the user's own (0700) and emptied at logout; Qt falls back to a
  // private folder under /tmp when the session has none.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  name_ = QDir(folder).filePath(QStringLiteral("ombrel-%1-%2")
                                    .arg(::getuid())
                                    .arg(QString::fromLatin1(hash.toHex().left(16))));
}

SingleInstance::~SingleInstance() {
  close();
}

void SingleInstance::close() {
  if (!server_) return;
  server_->close();  // removes the socket file
  server_.reset();
}

SingleInstance::HandOff SingleInstance::handOff(const QStringList& args, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(name_);
  // Refused or missing at once when none runs; a listener that never accepts, and whose
  // backlog is full, keeps the connection pending.
  if (!socket.waitForConnected(timeoutMs))
    return socket.error() == QLocalSocket::SocketTimeoutError ? HandOff::NotAnswering
                                                              : HandOff::NoneRunning;
  QByteArray payload;
  {
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream << args;
  }
  QByteArray message;
  QDataStream out(&message, QIODevice::WriteOnly);
  out << static_cast<quint32>(payload.size());
  message.append(payload);
  socket.write(message);
  // The socket accepts and buffers whether or not the running instance's loop turns: only
  // its answer shows that it is alive and took the arguments.
  if (socket.waitForBytesWritten(timeoutMs) && socket.waitForReadyRead(timeoutMs))
    return socket.read(1) == QByteArray(1, kTaken) ? HandOff::Taken : HandOff::NotAnswering;
  // Closed unanswered: the instance ended (its pending connections go with its socket).
  return socket.state() == QLocalSocket::ConnectedState ? HandOff::NotAnswering
                                                        : HandOff::NoneRunning;
}

SingleInstance::Start SingleInstance::start(const QStringList& args,
                                            std::function<void(const QStringList&)> onArguments,
                                            int answerMs, int profileWaitMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(profileWaitMs);
  for (;;) {
    const HandOff handed = handOff(args, answerMs);
    if (handed == HandOff::Taken) return {Start::HandedOver, nullptr};
    // A listener that does not answer and holds no lock is no running instance (one left
    // by a crash that something else keeps open): its name is taken over.
    const auto lockWait = std::chrono::milliseconds(handed == HandOff::NotAnswering ? 0 : 200);
    auto attempt = ProfileLock::acquire(lockWait);
    if (attempt.lock) {
      if (!listen(std::move(onArguments))) log("ombrel: cannot listen for later starts");
      return {Start::Running, std::move(attempt.lock)};
    }
    if (!attempt.held()) return {Start::ProfileUnusable, nullptr, std::move(attempt.problem)};
    if (handed == HandOff::NotAnswering) return {Start::NotAnswering, nullptr};
    // Held by a headless command, or by an instance about to listen: ask again.
    if (Clock::now() >= deadline) return {Start::ProfileInUse, nullptr};
  }
}

bool SingleInstance::listen(std::function<void(const QStringList&)> onArguments) {
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name_)) {
    // Left over from an instance that crashed, or kept by something that is no running
    // instance: whoever holds the profile's lock (start()) is the only one.
    QLocalServer::removeServer(name_);
    if (!server_->listen(name_)) return false;
  }
  removeAtProcessEnd(name_.toStdString());
  QObject::connect(
      server_.get(), &QLocalServer::newConnection, server_.get(),
      [this, onArguments = std::move(onArguments)] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
          QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
          QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, onArguments] {
            if (socket->bytesAvailable() < 4) return;
            QDataStream peek(socket->peek(4));
            quint32 size = 0;
            peek >> size;
            if (size > kMaxMessageBytes) {
              socket->abort();
              return;
            }
            if (socket->bytesAvailable() < 4 + static_cast<qint64>(size)) return;
            socket->read(4);
            QStringList args;
            QDataStream in(socket->read(size));
            in >> args;
            // Answered at once: handling the arguments may take the loop a while.
            socket->write(QByteArray(1, kTaken));
            socket->flush();
            socket->disconnectFromServer();
            if (window_) bringToFront(window_);
            if (in.status() == QDataStream::Ok && onArguments) onArguments(args);
          });
        }
      });
  return true;
}

}  // namespace qn::qt
