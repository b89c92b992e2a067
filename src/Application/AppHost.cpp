#include "Application/AppHost.h"

#include <chrono>

#include "Operations/GetMessagesOperation.h"
#include "Social/SocialNetworks.h"
#include "platform/Application.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"
#include "platform/audio/AudioBackend.h"

namespace qn {

namespace {
// How long letting go of the host turns the main loop for the operations to end; their
// requests and pauses end at once when cancelled, so this only bounds a fault.
constexpr auto kStopLimit = std::chrono::seconds(60);
}  // namespace

AppHost::AppHost() {
  QN_CHECK_MAIN_THREAD();
  http_ = std::make_unique<http::HttpEngine>();
  httpSlot_.emplace(*http_, "HttpEngine::shared");
  background_ = std::make_unique<BackgroundQueue>();
  backgroundSlot_.emplace(*background_, "backgroundQueue");
  network_ = std::make_unique<QNOperationQueue>("network", 1);
  networkSlot_.emplace(*network_, "networkOpQueue");
  receive_ = std::make_unique<ReceiveQueues>();
  receiveSlot_.emplace(*receive_, "the receive queues");
  screens_ = std::make_unique<ScreenServices>();
  screensSlot_.emplace(*screens_, "the screens' services");
  delegate_.reset(new MainAppDelegate());
  delegateSlot_.emplace(*delegate_, "MainAppDelegate::shared");
}

AppHost::~AppHost() {
  QN_CHECK_MAIN_THREAD();
  stopWork();
  // The screens, the coordinator and the store go while everything they reach stands.
  delegate_->releaseStore();
  turnMainLoop();
  Application::shared().setDelegate(nullptr);
  if (socialNetworks_) removeSocialNetworks();
  delegate_.reset();
  delegateSlot_.reset();
  // The shared pickers go; each queue joins its idle workers; the engine stops its thread.
  screens_.reset();
  screensSlot_.reset();
  receive_.reset();
  receiveSlot_.reset();
  network_.reset();
  networkSlot_.reset();
  background_.reset();
  backgroundSlot_.reset();
  http_.reset();
  httpSlot_.reset();
  audio_.reset();
}

AppHost& AppHost::current() {
  return Hosted<AppHost>::get("AppHost::current");
}

void AppHost::setAudioBackend(std::shared_ptr<platform::audio::AudioBackend> backend) {
  audio_ = backend;
  delegate_->setAudioBackend(std::move(backend));
}

void AppHost::installSocialNetworks() {
  qn::installSocialNetworks();
  socialNetworks_ = true;
}

void AppHost::stopWork() {
  GetMessagesOperation::stopEndlessPoll();
  network_->cancelAllOperations();
  background_->cancelAllOperations();
  receive_->messageList.cancelAllOperations();
  receive_->downloads.cancelAllOperations();
  receive_->marks.cancelAllOperations();
  screens_->requests.cancelAllOperations();
  auto idle = [this] {
    std::lock_guard lock(receive_->poll.queueMutex);
    return network_->operationCount() == 0 && background_->operationCount() == 0 &&
           receive_->messageList.operationCount() == 0 &&
           receive_->downloads.operationCount() == 0 && receive_->marks.operationCount() == 0 &&
           screens_->requests.operationCount() == 0 &&
           (!receive_->poll.queue || receive_->poll.queue->operationCount() == 0);
  };
  // A cancelled operation may still hand a save to the main thread and wait for it.
  if (RunLoop::hasMain() && !RunLoop::main().runUntil(idle, kStopLimit))
    log("AppHost: operations still running after {} s; waiting for them",
        std::chrono::duration_cast<std::chrono::seconds>(kStopLimit).count());
  turnMainLoop();
}

void AppHost::turnMainLoop() {
  if (!RunLoop::hasMain()) return;
  bool reached = false;  // posted last: what came before it has run once it runs
  RunLoop::main().post([&reached] { reached = true; });
  RunLoop::main().runUntil([&reached] { return reached; }, kStopLimit);
}

}  // namespace qn
