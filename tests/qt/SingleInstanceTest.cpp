// One running app per profile: the hand-off socket lives in the user's runtime folder, goes
// however the process ends, the profile's lock decides which start runs, and a later start
// brings the running window to the front.
#include <gtest/gtest.h>
#include <poll.h>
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
#include <filesystem>
#include <functional>
#include <ostream>
#include <thread>

#include "TestEnvironment.h"
#include "platform/Application.h"
#include "platform/Config.h"
#include "platform/ProfileLock.h"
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

// A start as the desktop runs it: whoever holds the profile's lock is the running instance.
class AStart : public SingleInstanceTest {
 protected:
  ~AStart() override {
    if (later_.joinable()) later_.join();  // after a failed assertion
  }
  // Binds the instance's name and listens, answering nobody: as a hung or busy instance's
  // socket does, it accepts connections into its backlog.
  int listenWithoutAnswering(const QString& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, name.toUtf8().constData(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    return fd;
  }
  // Runs a later start beside the test's thread, which may turn the running one's loop.
  void startLater(int answerMs, int profileWaitMs) {
    later_ = std::thread([this, answerMs, profileWaitMs] {
      SingleInstance start(profile.path().toStdString());
      auto started = start.start({"ombrel:x"}, {}, answerMs, profileWaitMs);
      lockTaken_ = started.lock != nullptr;
      start.close();
      outcome_ = started.outcome;
      finished_ = true;
    });
  }
  SingleInstance::Start::Outcome laterOutcome() {
    later_.join();
    finished_ = false;
    return outcome_.load();
  }

  test::TestEnvironment env;  // the profile whose lock decides
  std::thread later_;
  std::atomic<SingleInstance::Start::Outcome> outcome_{SingleInstance::Start::ProfileInUse};
  std::atomic<bool> lockTaken_{false}, finished_{false};
};

// A double click: the second start finds none listening while the first holds the profile
// and is about to listen; it asks again and hands over.
TEST_F(AStart, MadeWhileTheFirstTakesTheProfileHandsOverToIt) {
  auto lock = ProfileLock::acquire(std::chrono::milliseconds(0)).lock;
  ASSERT_TRUE(lock);
  startLater(30'000, 30'000);
  SingleInstance running(profile.path().toStdString());
  QStringList handed;
  ASSERT_TRUE(running.listen([&](const QStringList& args) { handed = args; }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished_.load(); }, 60'000));
  EXPECT_EQ(laterOutcome(), SingleInstance::Start::HandedOver);
  EXPECT_EQ(handed, QStringList{"ombrel:x"});
}

// A running instance whose loop does not turn (busy, or hung) keeps its name: the later
// start says it does not answer instead of taking the name and then failing on the profile.
TEST_F(AStart, ToABusyInstanceLeavesItsNameAndSaysItDoesNotAnswer) {
  auto lock = ProfileLock::acquire(std::chrono::milliseconds(0)).lock;
  ASSERT_TRUE(lock);
  SingleInstance running(profile.path().toStdString());
  ASSERT_TRUE(running.listen({}));
  startLater(300, 300);
  EXPECT_EQ(laterOutcome(), SingleInstance::Start::NotAnswering);
  EXPECT_FALSE(lockTaken_);
  // The name still leads to it: once its loop turns, the next start hands over.
  startLater(30'000, 1'000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished_.load(); }, 60'000));
  EXPECT_EQ(laterOutcome(), SingleInstance::Start::HandedOver);
}

// A name that leads to no running instance of this profile: it holds no lock, or it ends
// before it answers. The start goes on as the running instance.
TEST_F(AStart, PastANameWithoutARunningInstanceRuns) {
  const int stale = listenWithoutAnswering(SingleInstance(profile.path().toStdString()).name());
  startLater(300, 30'000);
  EXPECT_EQ(laterOutcome(), SingleInstance::Start::Running);
  EXPECT_TRUE(lockTaken_);
  ::close(stale);
}

TEST_F(AStart, AfterAnInstanceThatEndsBeforeAnsweringRuns) {
  auto lock = ProfileLock::acquire(std::chrono::milliseconds(0)).lock;
  ASSERT_TRUE(lock);
  const QString name = SingleInstance(profile.path().toStdString()).name();
  const int ending = listenWithoutAnswering(name);
  startLater(30'000, 30'000);
  pollfd waiting{ending, POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, 60'000), 1) << "the later start never connected";
  ::close(::accept(ending, nullptr, nullptr));
  ::close(ending);
  ::unlink(name.toUtf8().constData());
  lock.reset();  // the process has ended
  EXPECT_EQ(laterOutcome(), SingleInstance::Start::Running);
  EXPECT_TRUE(lockTaken_);
}

// A profile whose lock cannot be opened is refused at once with the reason, not waited on
// as if another process held it.
TEST_F(AStart, ToAProfileWhoseLockCannotBeOpenedSaysWhyAtOnce) {
  const auto lockFile = Config::shared().dataDir() / "profile.lock";
  std::filesystem::create_directory(lockFile);
  SingleInstance start(profile.path().toStdString());
  const auto started = start.start({}, {}, 30'000, 10'000);
  EXPECT_EQ(started.outcome, SingleInstance::Start::ProfileUnusable);
  EXPECT_EQ(started.problem,
            "cannot open the profile's lock file " + lockFile.string() + ": Is a directory");
  EXPECT_FALSE(QFileInfo::exists(start.name())) << "it listened";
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
