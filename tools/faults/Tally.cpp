/*
 * Folds the run's outcomes into counts. count takes each send as its sender and the service saw
 * it, and countStored takes each message the service holds as it was played. Both feed duplicated,
 * once for extra stored copies and once for repeat plays, while only resends after a lost reply
 * feed resent. verdict names each failing count and the cause of the duplicates; print writes
 * every count and table, then the verdict.
 */
#include "Tally.h"

#include <fmt/format.h>

namespace qn::faults {

void Tally::count(const SendOutcome& send) {
  if (send.stored > 0) ++accepted;
  if (send.stored > 1) {
    // Three stored copies of one send are two duplicates, and they count as resent only when the
    // send's fault was a lost reply.
    duplicated += send.stored - 1;
    if (send.resentByRule) resent += send.stored - 1;
  }
  // Told sent counts as a false success when nothing was stored or its first copy was cut.
  if (send.toldSent && !(send.stored > 0 && send.storedWhole)) ++falseSuccess;
  if (!send.toldSent && send.stored > 0) ++unconfirmed;
}

void Tally::countStored(const StoredOutcome& m) {
  if (m.delivered) ++delivered;
  if (m.marked) ++marked;
  if (!m.heldWhole()) {
    ++cutAtUpload;
    // frames of -1 marks a stream that would not parse.
    problems.push_back(m.frames < 0
                           ? fmt::format("{}: the service holds a malformed stream", m.id)
                           : fmt::format("{}: the service holds {} frames of the {} spoken", m.id,
                                         m.frames, m.spokenFrames));
  }
  if (m.playedShort()) {
    ++playedShort;
    // 320 samples make one 20 ms frame at 16 kHz.
    problems.push_back(fmt::format("{}: played {} samples, its stored stream decodes to {}", m.id,
                                   m.playedSamples, m.frames * 320));
  }
  if (m.plays == 0) {
    ++lost;
    problems.push_back(fmt::format("{}: stored, never played", m.id));
    // A lost message is counted neither as played nor for duplicates.
    return;
  }
  ++played;
  // Two plays of one message add one duplicate, which resent never covers.
  duplicated += m.plays - 1;
}

std::string Tally::verdict() const {
  std::string failing;
  auto add = [&failing](int count, std::string_view what) {
    if (count > 0) failing += fmt::format("{} {}, ", count, what);
  };
  add(lost, "lost");
  add(cutAtUpload, "cut at upload");
  add(playedShort, "played short");
  add(falseSuccess, "told sent but not stored whole");
  std::string duplicates = fmt::format("{} duplicates", duplicated);
  // For example, 2 duplicates both resent read "2 duplicates, each a resend after a lost reply",
  // while 3 with 2 resent read "3 duplicates, 1 of them not a resend after a lost reply".
  if (duplicated > 0 && duplicated == resent)
    duplicates += ", each a resend after a lost reply";
  else if (duplicated > 0)
    duplicates += fmt::format(", {} of them not a resend after a lost reply", duplicated - resent);
  // Each failing count ends with a comma, so the duplicates always close the line, as in "faults:
  // FAIL (2 lost, 0 duplicates)".
  return fmt::format("faults: {} ({}{})", passed() ? "PASS" : "FAIL", failing, duplicates);
}

void Tally::print(std::ostream& out) const {
  out << "sent        " << sent << " (" << faulted << " with a fault)\n"
      << "accepted    " << accepted << "\n"
      << "delivered   " << delivered << "\n"
      << "played      " << played << "\n"
      << "marked      " << marked << "\n"
      << "lost        " << lost << "\n"
      << "duplicated  " << duplicated << " (" << resent << " resent after a lost reply)\n"
      << "cut at upload  " << cutAtUpload << "\n"
      << "played short   " << playedShort << "\n"
      << "told sent but not stored whole  " << falseSuccess << "\n"
      << "told failed, stored anyway    " << unconfirmed << "\n"
      << "what the senders were told:\n";
  for (const auto& [text, count] : told) out << "  " << count << "\t" << text << "\n";
  out << "faults used:\n";
  for (const auto& [name, count] : faults) out << "  " << count << "\t" << name << "\n";
  if (!problems.empty()) {
    out << "what failed, by the service's store:\n";
    for (const auto& line : problems) out << "  " << line << "\n";
  }
  out << verdict() << "\n";
}

}  // namespace qn::faults
