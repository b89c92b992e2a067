#pragma once
// Sends a form body of server-side preferences and tells the user how it went. Queue it on
// the network queue (behind a busy overlay): the request can take a minute, which the main
// thread must not spend waiting.
#include <string>

#include "Operations/BaseNetworkOperation.h"

namespace qn {

class UpdateSettingsOperation : public BaseNetworkOperation {
 public:
  explicit UpdateSettingsOperation(std::string postData = {}) : postData_(std::move(postData)) {}
  // The caller builds the body from checked names and values (NetworkClient::urlEncode).
  void setPostData(std::string postData) { postData_ = std::move(postData); }
  const std::string& postData() const { return postData_; }
  std::string description() const override { return "UpdateSettingsOperation"; }

 protected:
  void run() override;

 private:
  std::string postData_;
};

}  // namespace qn
