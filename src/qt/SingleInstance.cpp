#include "qt/SingleInstance.h"

#include <unistd.h>
#include <QCryptographicHash>
#include <QDataStream>
#include <QLocalSocket>

namespace qn::qt {

SingleInstance::SingleInstance(const std::filesystem::path& profileDir) {
  // The socket name comes from the profile's absolute path, so each profile has its own.
  std::error_code ec;
  auto absolute = std::filesystem::weakly_canonical(profileDir, ec);
  if (ec) absolute = std::filesystem::absolute(profileDir);
  const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(absolute.string()),
                                                   QCryptographicHash::Sha256);
  name_ = QStringLiteral("ombrel-%1-%2")
              .arg(::getuid())
              .arg(QString::fromLatin1(hash.toHex().left(16)));
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOff(const QStringList& args, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(timeoutMs)) return false;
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
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  // The running instance closes once it has read everything: then the hand-off is done.
  socket.waitForDisconnected(timeoutMs);
  return true;
}

bool SingleInstance::listen(std::function<void(const QStringList&)> onArguments) {
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name_)) {
    // Left over from an instance that did not end cleanly (no one answered the hand-off).
    QLocalServer::removeServer(name_);
    if (!server_->listen(name_)) return false;
  }
  QObject::connect(
      server_.get(), &QLocalServer::newConnection, server_.get(),
      [this, onArguments = std::move(onArguments)] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
          QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
          QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, onArguments] {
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
            socket->disconnectFromServer();
            if (in.status() == QDataStream::Ok && onArguments) onArguments(args);
          });
        }
      });
  return true;
}

}  // namespace qn::qt
