// Main-thread-only entry points stop a worker that calls them, naming the entry point, where
// a data race would otherwise go unseen. The checks exist in debug and sanitizer builds only.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Classes/QNOperationQueue.h"
#include "Controllers/WebPageController.h"
#include "TestEnvironment.h"
#include "platform/EventLoop.h"
#include "platform/RunLoopTimer.h"
#include "platform/ThreadCheck.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace qn {
namespace {

// An entry point: `prepare` runs on the main thread and answers the call a worker then makes.
struct EntryPoint {
  std::string name;
  std::function<std::function<void()>()> prepare;
};

std::ostream& operator<<(std::ostream& out, const EntryPoint& e) {
  return out << e.name;
}

const EntryPoint kEntryPoints[] = {
    {"scheduleOnce",
     [] {
       auto timer = std::make_shared<RunLoopTimer>();
       return [timer] { timer->scheduleOnce(std::chrono::seconds(1), [] {}); };
     }},
    {"addSubview",
     [] {
       auto parent = std::make_shared<ui::View>();
       return [parent] { parent->addSubview(std::make_shared<ui::View>()); };
     }},
    {"reloadData",
     [] {
       auto table = std::make_shared<ui::TableView>();
       return [table] { table->reloadData(); };
     }},
    {"presentViewController",
     [] {
       auto screen = std::make_shared<ui::ViewController>();
       return [screen] {
         screen->presentViewController(std::make_shared<ui::ViewController>(), false);
       };
     }},
    {"dismiss",
     [] {
       auto page = std::make_shared<WebPageController>();
       return [page] { page->dismiss(); };
     }},
    {"waitForOperationsToFinishInBackground",
     [] {
       auto queue = std::make_shared<QNOperationQueue>("checked", 1);
       return [queue] { queue->waitForOperationsToFinishInBackground(); };
     }},
};

class MainThreadCheckDeathTest : public ::testing::TestWithParam<EntryPoint> {
 protected:
  void SetUp() override {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds compile the checks away";
#endif
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  }
};

TEST_P(MainThreadCheckDeathTest, AWorkerCallingAMainThreadEntryPointIsStopped) {
  const EntryPoint& entry = GetParam();
  // Only a loop: the dying process leaves no profile folder behind.
  EXPECT_DEATH(
      {
        RunLoop::setMain(std::make_shared<EventLoop>());
        auto call = entry.prepare();
        std::thread(call).join();
      },
      entry.name + ": called off the main thread");
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, MainThreadCheckDeathTest, ::testing::ValuesIn(kEntryPoints),
                         [](const auto& row) { return row.param.name; });

// The check holds the main loop's thread only: on that thread, and on any thread while no
// loop is installed (before start-up, after shutdown), it lets the call through.
TEST(MainThreadCheck, PassesOnTheMainThreadAndWhileNoLoopIsInstalled) {
  std::thread([] { checkMainThread("beforeTheLoop"); }).join();
  {
    test::TestEnvironment env;
    checkMainThread("onTheMainThread");
  }
  std::thread([] { checkMainThread("afterTheLoop"); }).join();
}

}  // namespace
}  // namespace qn
