// A reply's head, line by line as the transport hands it over, and what the product reads
// from it: the upload's answer, the recipient's trust level and the push host's nonce.
#include <memory>

#include "Classes/ThreadSafeDataBuffer.h"
#include "Controllers/ResolveContactRequest.h"
#include "FuzzSupport.h"
#include "Operations/GetMessagesOperation.h"
#include "Operations/SubmitJobOperation.h"
#include "platform/http/Transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = qn::fuzz::textOf(data, size);
  qn::http::HttpResult reply;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    qn::http::readReplyHeaderLine(line, reply);
    text.remove_prefix(line.size());
  }

  auto upload = std::make_shared<qn::SubmitJobOperation>(
      std::make_shared<qn::ThreadSafeDataBuffer>(64), std::string(qn::kSpeexContentType));
  upload->handleResponseCode(reply.status, reply.headers);
  upload->handleResponseCode(201, reply.headers);

  qn::interpretResolveReply(qn::Contact{}, reply.status, std::nullopt, reply.headers, false);
  if (auto nonce = reply.headers.find("X-Quarnel-Session-Nonce"); nonce != reply.headers.end())
    qn::GetMessagesOperation::computeCookieWithNonce(nonce->second, "user", "password");
  return 0;
}
