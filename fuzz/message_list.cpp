// The message list a poll pass reads: every "Message" element of the reply, read the way the
// pass hands it to the main thread.
#include "Classes/QNMessageXML.h"
#include "FuzzSupport.h"
#include "platform/XmlDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto document = qn::XmlDocument::parse(qn::fuzz::textOf(data, size));
  auto root = document ? document->root() : std::nullopt;
  if (!root) return 0;
  for (const qn::XmlElement& element : root->children("Message")) {
    qn::QNMessageXML::userDictFromXML(element);
    qn::QNMessageXML::readsAsTrue(element.attribute("redacted").value_or(""));
    qn::QNMessageXML::doubleForAttributeNamed("timestamp", element);
  }
  return 0;
}
