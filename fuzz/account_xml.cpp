// The service's answer to account creation.
#include "Classes/LoginResult.h"
#include "FuzzSupport.h"

// Parses the input as an account-creation reply and rebuilds each listed language from its own
// archive, exercising both readers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto result = qn::LoginResult::fromXML(qn::fuzz::textOf(data, size));
      result && result->languages)
    for (const auto& language : *result->languages) qn::Language::fromArchive(language.archive());
  return 0;
}
