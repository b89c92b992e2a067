#pragma once
// Registers the device's push token with the server until the server accepts it. Queued when
// the user has no own contact yet but a token exists; the contact registration carries the
// token otherwise. Linux has no push service, so the application never has a token to queue.
#include <string>

#include "Operations/PersistentOperation.h"
#include "platform/Value.h"

namespace qn {

class RegisterTokenOperation : public PersistentOperation {
 public:
  explicit RegisterTokenOperation(Bytes token) : token_(std::move(token)) {}
  const Bytes& token() const { return token_; }
  std::string description() const override { return "RegisterTokenOperation"; }

  static constexpr Duration kRetryInterval = std::chrono::seconds(5);

 protected:
  void run() override;

 private:
  Bytes token_;
};

}  // namespace qn
