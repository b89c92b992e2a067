// Run by the ThreadSanitizer tree with the Qt tests' options (qt_threads in tests/CMakeLists.txt),
// to show what those options still see:
//   race  a thread of ours writes what the main thread then reads in a task of Qt's event loop,
//         with nothing between them: ThreadSanitizer must report it.
//   post  a thread of ours writes, then posts a task to the main run loop that reads it: the
//         post orders the two, so nothing may be reported.
#include <QApplication>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "qt/QtRunLoop.h"

namespace {

int shared = 0;

int unorderedRead() {
  std::atomic<bool> written{false};
  std::thread writer([&] {
    shared = 1;
    written.store(true, std::memory_order_relaxed);  // relaxed: no ordering for `shared`
  });
  int seen = 0;
  QTimer::singleShot(0, [&] {
    while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
    seen = shared;
    QCoreApplication::quit();
  });
  QCoreApplication::exec();
  writer.join();
  std::printf("read %d\n", seen);
  return 0;
}

int postedRead() {
  qn::qt::QtRunLoop loop;
  int seen = 0;
  std::thread writer([&] {
    shared = 2;
    loop.post([&] {
      seen = shared;
      QCoreApplication::quit();
    });
  });
  QCoreApplication::exec();
  writer.join();
  std::printf("read %d\n", seen);
  return seen == 2 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "race") == 0) return unorderedRead();
  if (argc == 2 && std::strcmp(argv[1], "post") == 0) return postedRead();
  std::fprintf(stderr, "usage: qt_threads_probe race|post\n");
  return 2;
}
