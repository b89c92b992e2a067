#pragma once
// What a run counts, and its verdict: a lost or truncated message, a success that was not
// one, or a duplicate the protocol does not explain fails it.
#include <map>
#include <ostream>
#include <string>

namespace qn::faults {

// One send as the service and the sender saw it.
struct SendOutcome {
  int stored = 0;             // copies the service stored
  bool toldSent = false;      // the sender said "sent"
  bool storedWhole = false;   // its first copy holds all that was spoken
  bool resentByRule = false;  // its fault lost the reply after the body: sent again whole
};

struct Tally {
  int sent = 0;          // sends started
  int faulted = 0;       // sends with a fault queued
  int accepted = 0;      // sends the service stored (at least once)
  int delivered = 0;     // stored messages the recipient's client downloaded whole at least once
  int played = 0;        // stored messages played (distinct)
  int marked = 0;        // stored messages marked played at the service
  int lost = 0;          // stored, never played
  int duplicated = 0;    // extra copies stored for one send, and messages played twice
  int resent = 0;        // of those, copies stored by the resend after a lost reply
  int truncated = 0;     // stored or played shorter than what was spoken
  int falseSuccess = 0;  // the sender was told "sent" and nothing (or a cut copy) was stored
  int unconfirmed = 0;   // the sender was told it failed, yet the message was stored
  std::map<std::string, int> told;    // what the senders were told, by text
  std::map<std::string, int> faults;  // fault kinds used

  void count(const SendOutcome& send);
  // A stored message played `times` (0: never).
  void countPlays(int times);
  bool passed() const {
    return lost == 0 && truncated == 0 && falseSuccess == 0 && duplicated == resent;
  }
  // The last line: the verdict, with the duplicates and their cause.
  std::string verdict() const;
  void print(std::ostream& out) const;
};

}  // namespace qn::faults
