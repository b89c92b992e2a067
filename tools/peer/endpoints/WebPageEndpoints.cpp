// The service's pages on its web host: "/info", "/tos" and "/privacy", as small HTML pages
// for a browser. The query the app adds (account, version, locale, session) is not echoed.
// Scripted faults make a page fail for the app's failure alert.
#include <fmt/format.h>

#include "../Router.h"
#include "Endpoints.h"

namespace qn::peer {

namespace {
PeerReply page(std::string_view title, std::string_view text) {
  PeerReply reply{200,
                  {},
                  fmt::format("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                              "<title>{0}</title></head>\n<body><h1>{0}</h1>\n<p>{1}</p>\n"
                              "<p>This page is served by ombrel-peer, the local test service."
                              "</p></body></html>\n",
                              title, text)};
  reply.headers["Content-Type"] = "text/html; charset=utf-8";
  return reply;
}
}  // namespace

void addWebPageEndpoints(Router& router, PeerState&) {
  router.add("GET", "/info", [](const PeerRequest&) {
    return page("Ombrel",
                "Ombrel: hold the talk button, speak, release. Your message is on its "
                "way while you speak.");
  });
  router.add("GET", "/tos", [](const PeerRequest&) {
    return page("Terms of Service",
                "Use the service lawfully and respectfully. Messages you send are delivered to "
                "the recipients you choose and kept until they are played and deleted.");
  });
  router.add("GET", "/privacy", [](const PeerRequest&) {
    return page("Privacy Policy",
                "Your name, the phone numbers and e-mail addresses you choose and your privacy "
                "level decide who can find you. Your privacy level can be changed at any time "
                "on the Profile tab.");
  });
}

}  // namespace qn::peer
