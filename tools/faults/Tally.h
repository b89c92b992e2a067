#pragma once
// What a run counts, and its verdict: a lost message, a message the service holds cut short,
// a playback shorter than what the service holds, a success that was not one, or a duplicate
// the protocol does not explain fails it.
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace qn::faults {

// One send as the service and the sender saw it.
struct SendOutcome {
  int stored = 0;             // copies the service stored
  bool toldSent = false;      // the sender said "sent"
  bool storedWhole = false;   // the service holds all that was spoken in its first copy
  bool resentByRule = false;  // its fault lost the reply after the body: sent again whole
};

// One message as the service's own store holds it and as the recipient played it.
struct StoredOutcome {
  std::string id;
  int frames = 0;           // 20 ms frames in the stored stream; -1 when it is malformed
  int spokenFrames = 0;     // frames the sender spoke
  int plays = 0;            // times the recipient played it
  long playedSamples = -1;  // samples in its played file (16 kHz); -1 when none was written
  bool delivered = false;   // the recipient's client downloaded it whole at least once
  bool marked = false;      // marked played at the service

  // The recorder may add a frame or two at either end, never drop one that was spoken.
  bool heldWhole() const { return frames >= spokenFrames - 2; }
  // The played file is shorter than the stored stream decodes to.
  bool playedShort() const {
    return plays > 0 && frames > 0 && playedSamples < static_cast<long>(frames) * 320;
  }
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
  int cutAtUpload = 0;   // stored shorter than what was spoken
  int playedShort = 0;   // played shorter than the stored stream
  int falseSuccess = 0;  // the sender was told "sent" and nothing (or a cut copy) was stored
  int unconfirmed = 0;   // the sender was told it failed, yet the message was stored
  std::map<std::string, int> told;    // what the senders were told, by text
  std::map<std::string, int> faults;  // fault kinds used
  std::vector<std::string> problems;  // one line per stored message that fails the run

  void count(const SendOutcome& send);
  void countStored(const StoredOutcome& message);
  bool passed() const {
    return lost == 0 && cutAtUpload == 0 && playedShort == 0 && falseSuccess == 0 &&
           duplicated == resent;
  }
  // The last line: the verdict, every failing count, and the duplicates with their cause.
  std::string verdict() const;
  void print(std::ostream& out) const;
};

}  // namespace qn::faults
