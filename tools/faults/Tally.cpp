#include "Tally.h"

namespace qn::faults {

void Tally::print(std::ostream& out) const {
  out << "sent        " << sent << " (" << faulted << " with a fault)\n"
      << "accepted    " << accepted << "\n"
      << "delivered   " << delivered << "\n"
      << "played      " << played << "\n"
      << "marked      " << marked << "\n"
      << "lost        " << lost << "\n"
      << "duplicated  " << duplicated << "\n"
      << "truncated   " << truncated << "\n"
      << "told sent, not stored whole   " << falseSuccess << "\n"
      << "told failed, stored anyway    " << unconfirmed << "\n"
      << "what the senders were told:\n";
  for (const auto& [text, count] : told) out << "  " << count << "\t" << text << "\n";
  out << "faults used:\n";
  for (const auto& [name, count] : faults) out << "  " << count << "\t" << name << "\n";
  out << (passed() ? "faults: PASS\n" : "faults: FAIL\n");
}

}  // namespace qn::faults
