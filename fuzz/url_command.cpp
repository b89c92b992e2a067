// A URL handed to the app from outside (a later start, a link): the app's own command parser
// (scheme, host, decoded path, credentials and query pairs), its delivery to the application,
// and the URL readers that decide where a URL leads and what it may carry. The parser's
// promises are checked: a parsed URL is within bounds, and nothing it decodes for a command
// holds a control byte.
#include <cstdlib>

#include "Classes/CommandURL.h"
#include "FuzzSupport.h"
#include "platform/Application.h"
#include "platform/http/Origin.h"

namespace {

bool clean(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

void check(bool promise) {
  if (!promise) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url(qn::fuzz::textOf(data, size));
  if (const auto command = qn::parseCommandURL(url)) {
    check(url.size() <= qn::kMaxCommandURLBytes);
    check(clean(command->path) && clean(command->pathArgument()));
    for (const auto& [name, value] : qn::parseQuery(command->query))
      check(!name.empty() && clean(name) && clean(value));
  }
  qn::Application::shared().deliverURL(url);
  qn::http::originOf(url);
  qn::http::mayCarryCredentials(url);
  qn::http::resolveUrl("https://127.0.0.1:8443/ptt/", url);
  qn::http::resolveUrl(url, "settings/iphone1.xml");
  return 0;
}
