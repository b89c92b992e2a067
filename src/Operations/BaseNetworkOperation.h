#pragma once
// The base of the server operations: run() inside a guard that contains any exception, so
// the queue goes on with the next operation.
#include "platform/OperationQueue.h"

namespace qn {

class BaseNetworkOperation : public Operation {
 protected:
  virtual void run() = 0;

 private:
  void main() final;
};

}  // namespace qn
