#pragma once
// Tells the service that the user accepts an invitation ("ptt/InviteResponse"): the code of
// an invitation or validation link, or Facebook app requests. A code with "_" is a
// validation link for one of the user's own addresses. The outcome is told in an alert; an
// accepted app request brings the new friends, which are merged. Runs on the network queue
// at low priority.
#include <map>
#include <string>
#include <vector>

#include "Operations/BaseNetworkOperation.h"

namespace qn {

class InvitationResponseOperation : public BaseNetworkOperation {
 public:
  explicit InvitationResponseOperation(std::string inviteCode);
  // `authHeaders`: the connected social networks' headers, read on the main thread.
  InvitationResponseOperation(std::vector<std::string> facebookRequestIds,
                              std::map<std::string, std::string> authHeaders);

  // Codes come in links from outside: only letters, digits, "_" and "-" form one.
  static bool isValidInviteCode(std::string_view code);
  // The form body the service is sent.
  std::string postData() const;

  const std::string& inviteCode() const { return inviteCode_; }
  const std::vector<std::string>& facebookRequestIds() const { return facebookRequestIds_; }
  std::string description() const override { return "InvitationResponseOperation"; }

 protected:
  void run() override;

 private:
  std::string inviteCode_;
  std::vector<std::string> facebookRequestIds_;
  std::map<std::string, std::string> authHeaders_;
};

}  // namespace qn
