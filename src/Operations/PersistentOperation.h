#pragma once
// A server operation that must reach the server: it waits for the user to accept the terms
// and repeats its request until the server accepts it. The network queue runs one operation
// at a time, so later operations wait behind it; every pause ends as soon as the operation
// (or its queue, at termination) is cancelled.
#include <functional>

#include "Operations/BaseNetworkOperation.h"

namespace qn {

class PersistentOperation : public BaseNetworkOperation {
 protected:
  // Reads "quarnel_notice_terms2" every second until it is YES; false when cancelled first.
  bool waitForTermsAccepted();
  // Calls `attempt` until it answers true, pausing `interval` after each refusal; false when
  // cancelled first, or when the account it began under is no longer the stored one.
  bool repeatUntilAccepted(Duration interval, const std::function<bool()>& attempt);
};

}  // namespace qn
