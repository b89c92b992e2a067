#pragma once
// The faults a run draws from: one per faulted send, queued on the path it disturbs just
// before the send starts (the receiver's next request on that path meets it).
#include <random>
#include <string>
#include <vector>

#include "Faults.h"

namespace qn::faults {

struct FaultKind {
  std::string name;
  std::string path;  // relative to the service prefix, or absolute
  peer::Fault fault;
  // The client sends the message again whole, as the protocol has it: a second stored copy
  // is expected.
  bool resentWhole = false;
};

// Every kind the run uses: uploads dropped mid-body, replies lost after the body, 5xx, slow
// and trickling replies, failed, empty and cut downloads, polls closed, lists malformed.
std::vector<FaultKind> allFaultKinds();

class FaultPlan {
 public:
  // About one send in `oneIn` is faulted.
  FaultPlan(unsigned seed, int oneIn);
  // The fault for the next send, or null for a clean one.
  const FaultKind* next();

 private:
  std::vector<FaultKind> kinds_;
  std::mt19937 random_;
  int oneIn_;
};

}  // namespace qn::faults
