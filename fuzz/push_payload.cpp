// A remote-notification payload, given here as a property list dictionary: the delegate
// reads the verification value, invitation notices, the sender to answer, late alerts and
// offered web addresses from it.
#include "Classes/MainAppDelegate.h"
#include "FuzzSupport.h"
#include "platform/Application.h"
#include "platform/PropertyList.h"
#include "support/TestEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* env = [] {
    auto* e = new qn::test::TestEnvironment(true);
    // Every question is answered with its second button ("Yes" where there is one), and an
    // offered page is "opened" here rather than in a browser.
    e->alerts().setAutoAnswer(1);
    qn::Application::shared().setURLOpener([](const std::string&) { return true; });
    return e;
  }();
  auto payload = qn::parsePropertyList(qn::fuzz::textOf(data, size));
  if (!payload || !payload->dictionary()) return 0;
  qn::MainAppDelegate::shared().didReceiveRemoteNotification(*payload->dictionary());
  env->loop().runPending();
  return 0;
}
