// Contacts as the service lists them: the friends list ("ContactResolution" elements) and the
// answer to "who is this recipient?" with its candidates.
#include "Classes/ContactResolution.h"
#include "Controllers/ResolveContactRequest.h"
#include "FuzzSupport.h"
#include "platform/XmlDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(qn::fuzz::textOf(data, size));
  if (auto document = qn::XmlDocument::parse(body)) {
    if (auto root = document->root())
      for (const auto& element : root->children("ContactResolution"))
        qn::ContactResolution::initResolutionFromXML(element).queryString();
  }
  qn::Contact asked;
  asked.userID = "asked";
  auto outcome = qn::interpretResolveReply(asked, 200, body, {}, false);
  for (const auto& candidate : outcome.candidates) candidate.queryString();
  return 0;
}
