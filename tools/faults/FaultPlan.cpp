/*
 * Lists the faults a run can use, each with the request path it disturbs, and draws from them.
 * next makes two draws from one seeded mt19937: first whether this send is faulted, one chance in
 * oneIn_, then which kind, each equally likely. The same seed and number of sends therefore give
 * the same faults.
 */
#include "FaultPlan.h"

namespace qn::faults {

using peer::Fault;
using std::chrono::milliseconds;

std::vector<FaultKind> allFaultKinds() {
  // Cut downloads have no factory call here: the flag is set on a default fault.
  Fault cutDownload;
  cutDownload.closeMidBody = true;
  // Only the lost reply is marked resentWhole, so only its second stored copy counts as explained.
  return {
      {"upload dropped mid-body", "ptt/SubmitMessage", Fault::dropDuringRequestBody(300)},
      {"upload reply lost after the body", "ptt/SubmitMessage", Fault::loseReply(), true},
      {"upload answered 503", "ptt/SubmitMessage", Fault::status(503)},
      {"upload answered 500", "ptt/SubmitMessage", Fault::status(500)},
      {"upload reply slow (5 s)", "ptt/SubmitMessage", Fault::delayed(milliseconds(5000))},
      {"download answered 500", "ptt/GetAudio", Fault::status(500)},
      {"download answered 404", "ptt/GetAudio", Fault::status(404)},
      {"download empty 200", "ptt/GetAudio", Fault::status(200)},
      {"download cut mid-body", "ptt/GetAudio", cutDownload},
      {"download dropped", "ptt/GetAudio", Fault::drop()},
      {"download slow (5 s)", "ptt/GetAudio", Fault::delayed(milliseconds(5000))},
      {"download trickled (4 ms a byte)", "ptt/GetAudio", Fault::trickled(milliseconds(4))},
      {"list answered 500", "ptt/GetMessages", Fault::status(500)},
      {"list malformed", "ptt/GetMessages", Fault::status(200, "<Messages><Message id=\"")},
      {"list trickled (20 ms a byte)", "ptt/GetMessages", Fault::trickled(milliseconds(20))},
      {"poll closed", "http/NewMessages", Fault::drop()},
      {"poll answered 503", "http/NewMessages", Fault::status(503)},
      {"mark answered 500", "ptt/MarkMessage", Fault::status(500)},
  };
}

FaultPlan::FaultPlan(unsigned seed, int oneIn)
    : kinds_(allFaultKinds()), random_(seed), oneIn_(oneIn) {}

const FaultKind* FaultPlan::next() {
  // With oneIn_ of 3 the draw is 0, 1 or 2, and only 0 faults the send; oneIn_ must be at least 1.
  if (std::uniform_int_distribution<int>(0, oneIn_ - 1)(random_) != 0) return nullptr;
  // The pointer points into kinds_ and stays valid as long as the plan does.
  return &kinds_[std::uniform_int_distribution<std::size_t>(0, kinds_.size() - 1)(random_)];
}

}  // namespace qn::faults
