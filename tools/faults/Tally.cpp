#include "Tally.h"

#include <fmt/format.h>

namespace qn::faults {

void Tally::count(const SendOutcome& send) {
  if (send.stored > 0) ++accepted;
  if (send.stored > 1) {
    duplicated += send.stored - 1;
    if (send.resentByRule) resent += send.stored - 1;
  }
  if (send.toldSent && !(send.stored > 0 && send.storedWhole)) ++falseSuccess;
  if (!send.toldSent && send.stored > 0) ++unconfirmed;
}

void Tally::countPlays(int times) {
  if (times == 0) {
    ++lost;
    return;
  }
  ++played;
  duplicated += times - 1;
}

std::string Tally::verdict() const {
  std::string duplicates = fmt::format("{} duplicates", duplicated);
  if (duplicated > 0 && duplicated == resent)
    duplicates += ", each a resend after a lost reply";
  else if (duplicated > 0)
    duplicates += fmt::format(", {} of them not a resend after a lost reply", duplicated - resent);
  return fmt::format("faults: {} ({})", passed() ? "PASS" : "FAIL", duplicates);
}

void Tally::print(std::ostream& out) const {
  out << "sent        " << sent << " (" << faulted << " with a fault)\n"
      << "accepted    " << accepted << "\n"
      << "delivered   " << delivered << "\n"
      << "played      " << played << "\n"
      << "marked      " << marked << "\n"
      << "lost        " << lost << "\n"
      << "duplicated  " << duplicated << " (" << resent << " resent after a lost reply)\n"
      << "truncated   " << truncated << "\n"
      << "told sent, not stored whole   " << falseSuccess << "\n"
      << "told failed, stored anyway    " << unconfirmed << "\n"
      << "what the senders were told:\n";
  for (const auto& [text, count] : told) out << "  " << count << "\t" << text << "\n";
  out << "faults used:\n";
  for (const auto& [name, count] : faults) out << "  " << count << "\t" << name << "\n";
  out << verdict() << "\n";
}

}  // namespace qn::faults
