// The store at 100,000 messages in 2,000 conversations: opening it, the conversation list's
// first screen, storing one incoming message, the unplayed counts, a lookup by ID while
// thousands of messages have unsaved changes, and the conversation list keeping up with an
// arriving message, and the message cleanup screen's count of expired messages.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BenchArgs.h"
#include "Classes/Conversation.h"
#include "Classes/Lumora.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/QNMessage.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/CleanupOptionsController.h"
#include "LargeStore.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchedResultsController.h"

namespace qn {
namespace {

using store::FetchRequest;
using store::ObjectContext;
using store::PersistentStoreCoordinator;
using store::Predicate;

using bench::kConversations;
using bench::kMessagesEach;
using bench::kStartMs;
using bench::partner;

const std::filesystem::path& storeFile() {
  static const std::filesystem::path file = [] {
    auto dir = std::filesystem::temp_directory_path() / fmt::format("ombrel-bench-{}", ::getpid());
    std::filesystem::create_directories(dir);
    auto path = dir / "Ombrel.sqlite";
    bench::makeLargeStore(path);
    return path;
  }();
  return file;
}

std::shared_ptr<PersistentStoreCoordinator> openStore() {
  auto coordinator = std::make_shared<PersistentStoreCoordinator>(lumoraModel());
  coordinator->addStore(storeFile());
  return coordinator;
}

void BM_Open(benchmark::State& state) {
  storeFile();
  for (auto _ : state) {
    auto coordinator = openStore();
    ObjectContext context(coordinator);
    benchmark::DoNotOptimize(context.count(FetchRequest<Conversation>({}, {}, 1)));
  }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

// A fresh context each time: what the main screen does when it first shows the list.
void BM_ConversationListFirstScreen(benchmark::State& state) {
  auto coordinator = openStore();
  for (auto _ : state) {
    ObjectContext context(coordinator);
    auto newest = context.fetch(FetchRequest<Conversation>({}, {{"endTime", false}}, 50));
    std::size_t unplayed = 0;
    for (auto* c : newest)
      unplayed += context.count(FetchRequest<QNMessage>(Predicate::eq("unplayedConversation", c) &&
                                                        Predicate::eq("originated", false)));
    benchmark::DoNotOptimize(unplayed);
  }
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_ConversationListFirstScreen)->Unit(benchmark::kMillisecond);

void BM_IncomingMessageStored(benchmark::State& state) {
  auto coordinator = openStore();
  ObjectContext context(coordinator, ObjectContext::MergePolicy::PropertyObjectTrump);
  std::int64_t n = 0;
  for (auto _ : state) {
    Contact sender = partner(static_cast<int>(n % kConversations));
    std::int64_t ms = kStartMs + (kMessagesEach * kConversations + n) * 1000;
    auto* message = context.insert<QNMessage>();
    message->setMessageID(fmt::format("in{}", n++));
    message->setTimestamp(ms);
    message->setSender(sender);
    auto* conversation = MainAppDelegate::fetchConversationForMessage(message, context);
    message->setConversation(conversation);
    message->setUnplayedConversation(conversation);
    if (!context.save()) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_IncomingMessageStored)->Unit(benchmark::kMillisecond);

void BM_UnplayedCount(benchmark::State& state) {
  auto coordinator = openStore();
  ObjectContext context(coordinator);
  for (auto _ : state)
    benchmark::DoNotOptimize(context.count(FetchRequest<QNMessage>(
        Predicate::notNil("unplayedConversation") && Predicate::eq("originated", false))));
}
BENCHMARK(BM_UnplayedCount)->Unit(benchmark::kMillisecond);

// The badge's count: unplayed messages of the last 30 days.
void BM_BadgeCount(benchmark::State& state) {
  auto coordinator = openStore();
  ObjectContext context(coordinator);
  const long long bound = kStartMs + 50LL * kConversations * 1000 / 2;
  for (auto _ : state)
    benchmark::DoNotOptimize(context.count(FetchRequest<QNMessage>(
        Predicate::notNil("unplayedConversation") && Predicate::eq("originated", false) &&
        Predicate::gt("timestamp", bound))));
}
BENCHMARK(BM_BadgeCount)->Unit(benchmark::kMillisecond);

// What a start queues: every stored unplayed message, oldest first, into a fresh context.
void BM_StoredUnplayedFetched(benchmark::State& state) {
  auto coordinator = openStore();
  for (auto _ : state) {
    ObjectContext context(coordinator);
    benchmark::DoNotOptimize(
        MainAppDelegate::fetchUnplayedMessagesForConversation(nullptr, context).size());
  }
}
BENCHMARK(BM_StoredUnplayedFetched)->Unit(benchmark::kMillisecond);

// Every unplayed message touched and not yet saved, as a start that sets them aside leaves
// them; then one message looked up by its ID.
void BM_LookupByIDAmongUnsavedChanges(benchmark::State& state) {
  auto coordinator = openStore();
  ObjectContext context(coordinator);
  std::vector<std::string> ids;
  for (QNMessage* m : MainAppDelegate::fetchUnplayedMessagesForConversation(nullptr, context)) {
    m->setClientState(m->clientState());
    ids.push_back(m->messageID().value_or(""));
  }
  std::size_t n = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(MainAppDelegate::fetchMessageByID(ids[n++ % ids.size()], context));
  state.counters["unsaved"] = static_cast<double>(ids.size());
}
BENCHMARK(BM_LookupByIDAmongUnsavedChanges)->Unit(benchmark::kMicrosecond);

std::chrono::nanoseconds threadCpuTime() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The main screen's list of all 2,000 conversations, newest first, watched by a table.
struct WatchedList : store::FetchedResultsController<Conversation>::Delegate {
  explicit WatchedList(ObjectContext& context)
      : results(context, store::FetchRequest<Conversation>({}, {{"endTime", false}})) {
    results.setDelegate(this);
    results.performFetch();
  }
  void didChangeObject(store::FetchedResultsController<Conversation>&, Conversation*,
                       std::optional<store::IndexPath>, store::ChangeType,
                       std::optional<store::IndexPath>) override {
    ++reports;
  }
  store::FetchedResultsController<Conversation> results;
  std::size_t reports = 0;
};

// A message arrives in a conversation far down the list, which moves to the top. The time
// is the main thread's CPU time for the list to take in the change (the store's own work of
// inserting and saving is left out).
void BM_ConversationListArrivingMessage(benchmark::State& state) {
  auto coordinator = openStore();
  ObjectContext context(coordinator, ObjectContext::MergePolicy::PropertyObjectTrump);
  WatchedList list(context);
  std::int64_t n = 0;
  for (auto _ : state) {
    auto* conversation = list.results.objectAtIndexPath({0, list.results.numberOfObjects(0) - 1});
    std::int64_t ms = kStartMs + (kMessagesEach * kConversations + n) * 1000;
    auto* message = context.insert<QNMessage>();
    message->setMessageID(fmt::format("arrived{}", n++));
    message->setTimestamp(ms);
    message->setConversation(conversation);
    message->setUnplayedConversation(conversation);
    conversation->setEndTime(Date{static_cast<double>(ms / 1000)});
    const auto start = threadCpuTime();
    context.processPendingChanges();
    state.SetIterationTime(std::chrono::duration<double>(threadCpuTime() - start).count());
    if (!context.save()) state.SkipWithError("save failed");
  }
  state.counters["reports"] =
      benchmark::Counter(static_cast<double>(list.reports), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ConversationListArrivingMessage)->UseManualTime()->Unit(benchmark::kMillisecond);

// For comparison: fetching the whole list again, what each change cost before.
void BM_ConversationListRefetch(benchmark::State& state) {
  auto coordinator = openStore();
  ObjectContext context(coordinator);
  WatchedList list(context);
  for (auto _ : state) benchmark::DoNotOptimize(list.results.performFetch());
}
BENCHMARK(BM_ConversationListRefetch)->Unit(benchmark::kMillisecond);

// The message cleanup screen's button: how many messages its age limit (here 1 day, every
// stored message but the unplayed ones and favourites) would expire, counted in one query
// ("count"); for comparison, listing them ("list"), what the button's count cost before and
// what a run of "Expire Now" still does when it starts.
void BM_Cleanup(benchmark::State& state, bool listed) {
  auto coordinator = openStore();
  UserDefaults::standard().setInteger(kCleanupExpireDaysKey, 1);
  UserDefaults::standard().setBool(kCleanupKeepFavoritesKey, true);
  std::size_t count = 0;
  for (auto _ : state) {
    ObjectContext context(coordinator);
    CleanupOptionsController expirer(context, CleanupOptionsController::Run::OnDemand);
    if (listed) expirer.startExpiring();
    benchmark::DoNotOptimize(count =
                                 listed ? expirer.listedCount() : expirer.countExpiredMessages());
  }
  state.counters["messages"] = static_cast<double>(count);
}
BENCHMARK_CAPTURE(BM_Cleanup, count, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cleanup, list, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qn

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qn::bench::refuseUnknownArguments(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(qn::storeFile().parent_path());
  return 0;
}
