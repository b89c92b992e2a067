// One running app per profile: the hand-off socket lives in the user's runtime folder, goes
// however the process ends, a running instance that does not answer is started past, and a
// later start brings the running window to the front.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <cstring>
#include <functional>
#include <ostream>
#include <thread>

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

struct WindowPlace {
  const char* name;
  std::function<void(QWidget* window, QWidget* other)> put;
};

void PrintTo(const WindowPlace& place, std::ostream* out) {
  *out << place.name;
}

class ALaterStart : public SingleInstanceTest, public ::testing::WithParamInterface<WindowPlace> {};

// Starting the app again is how a person asks for its window: it must come to the front,
// wherever it was.
TEST_P(ALaterStart, BringsTheRunningWindowToTheFront) {
  QWidget window, other;
  window.resize(200, 300);
  other.resize(100, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  GetParam().put(&window, &other);
  QApplication::processEvents();

  SingleInstance running(profile.path().toStdString());
  QStringList handed;
  ASSERT_TRUE(running.listen([&](const QStringList& args) { handed = args; }));
  running.showOnLaterStarts(&window);
  // The later start waits for the running one's answer, so it runs beside its main loop.
  std::atomic<int> outcome{-1};
  std::thread later([&] {
    SingleInstance start(profile.path().toStdString());
    outcome = static_cast<int>(start.handOff({"ombrel:x"}, 30'000));
  });
  const bool answered = QTest::qWaitFor([&] { return outcome >= 0; }, 60'000);
  later.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(outcome, static_cast<int>(SingleInstance::HandOff::Taken));
  EXPECT_EQ(handed, QStringList{"ombrel:x"});
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized());
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window)) << "the window is not in front";
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, ALaterStart,
    ::testing::Values(WindowPlace{"Minimised", [](QWidget* w, QWidget*) { w->showMinimized(); }},
                      WindowPlace{"Hidden", [](QWidget* w, QWidget*) { w->hide(); }},
                      WindowPlace{"BehindAnother",
                                  [](QWidget*, QWidget* other) {
                                    other->show();
                                    other->activateWindow();
                                    ASSERT_TRUE(QTest::qWaitForWindowActive(other));
                                  }}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qn::qt
