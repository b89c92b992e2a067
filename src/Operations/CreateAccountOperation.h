#pragma once
// Makes this installation's account: once the user has accepted the terms, asks the server
// for a new account until it gives one, and stores the name and the password (the fixed
// text from the configuration followed by the server's salt). Queued at launch when no
// credentials exist; it runs before every other server operation.
#include <string>

#include "Operations/PersistentOperation.h"

namespace qn {

class CreateAccountOperation : public PersistentOperation {
 public:
  CreateAccountOperation();
  std::string description() const override { return "CreateAccountOperation"; }

  static constexpr Duration kRetryInterval = std::chrono::seconds(5);

 protected:
  void run() override;
};

}  // namespace qn
