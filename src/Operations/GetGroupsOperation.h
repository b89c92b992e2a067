#pragma once
// Downloads the user's groups ("ptt/GetGroups") into the store. Groups already stored keep
// their local name, type and members; the download only adds what is missing.
//
// The network queue runs one operation at a time, so a download that cannot finish must not
// hold it: a failed attempt that may succeed later (no connection, a server error, 200
// without a body) queues a fresh download after a pause that doubles from 5 s up to 5 min,
// and ends at once. A refusal (any other 4xx) is final for this run.
#include <string_view>

#include "Operations/BaseNetworkOperation.h"
#include "platform/Clock.h"

namespace qn {

namespace store {
class ObjectContext;
}

class GetGroupsOperation : public BaseNetworkOperation {
 public:
  enum class Outcome { Done, Retry, GiveUp };
  static constexpr Duration kFirstRetryDelay = std::chrono::seconds(5);
  static constexpr Duration kMaxRetryDelay = std::chrono::minutes(5);

  explicit GetGroupsOperation(Duration retryDelay = kFirstRetryDelay) : retryDelay_(retryDelay) {}
  std::string description() const override { return "GetGroupsOperation"; }

  // One download: Done when the list was handled or there is none.
  Outcome doCommand();
  // What a reply status means for the download.
  static Outcome outcomeForStatus(int code, bool hasBody);
  // Stores the groups of a "ptt/GetGroups" reply in `context` (not saved); the number added.
  static int storeGroupsFromXML(std::string_view xml, store::ObjectContext& context);

 protected:
  void run() override;

 private:
  Duration retryDelay_;
};

}  // namespace qn
