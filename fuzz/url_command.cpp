// A URL handed to the app from outside (a later start, a link): its delivery to the
// application and the URL readers that decide where a URL leads and what it may carry.
#include "FuzzSupport.h"
#include "platform/Application.h"
#include "platform/http/Origin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url(qn::fuzz::textOf(data, size));
  qn::Application::shared().deliverURL(url);
  qn::http::originOf(url);
  qn::http::mayCarryCredentials(url);
  qn::http::resolveUrl("https://127.0.0.1:8443/ptt/", url);
  qn::http::resolveUrl(url, "settings/iphone1.xml");
  return 0;
}
