// One running app per profile: the hand-off socket lives in the user's runtime folder, goes
// however the process ends, and a running instance that does not answer is started past.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>

#include "platform/Application.h"
#include "qt/SingleInstance.h"

namespace qn::qt {
namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest() {
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    previous = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  }
  ~SingleInstanceTest() override { qputenv("XDG_RUNTIME_DIR", previous); }

  QTemporaryDir runtime, profile;
  QByteArray previous;
};

TEST_F(SingleInstanceTest, TheSocketLivesInTheRuntimeFolderAndGoesAtTheProcessEnd) {
  SingleInstance instance(profile.path().toStdString());
  EXPECT_EQ(QFileInfo(instance.name()).absolutePath(), QDir(runtime.path()).absolutePath());
  ASSERT_TRUE(instance.listen({}));
  EXPECT_TRUE(QFileInfo::exists(instance.name()));
  // The desktop app ends without destructors; what runs at its end removes the socket.
  runProcessEndCleanups();
  EXPECT_FALSE(QFileInfo::exists(instance.name()));
}

TEST_F(SingleInstanceTest, AnInstanceThatDoesNotAnswerIsStartedPast) {
  SingleInstance later(profile.path().toStdString());
  EXPECT_EQ(later.handOff({"ombrel:x"}, 200), SingleInstance::HandOff::NoneRunning);
  // A hung instance: its socket accepts connections into the backlog, nobody reads them.
  const int hung = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(hung, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray path = later.name().toUtf8();
  std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(hung, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(hung, 4), 0);

  EXPECT_EQ(later.handOff({"ombrel:x"}, 200), SingleInstance::HandOff::NotAnswering);
  EXPECT_TRUE(later.listen({})) << "the new start takes the name over";
  later.close();
  EXPECT_FALSE(QFileInfo::exists(later.name()));
  ::close(hung);
}

}  // namespace
}  // namespace qn::qt
