/*
 * Turns the configured service and push host into one readable line each when they cannot be
 * reached, and asks the service once whether it still knows the stored account. Each reachability
 * check only opens a connection, and a TLS handshake for https, with no request sent, bounded by
 * kServiceCheckLimit. howItFailed maps curl's failure code and the OS error onto plain words, and
 * checks the configured ca_file when a certificate has an unknown issuer. checkAccount records the
 * answer it gets in AccountRefusal, which refusedAccountText later reads.
 */
#include "app/cli/ServiceCheck.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "Classes/AccountRefusal.h"
#include "Classes/NetworkClient.h"
#include "platform/Config.h"
#include "platform/http/HttpClient.h"
#include "platform/http/Origin.h"

namespace qn::cli {

namespace {

// Why the ca_file was not read, in words; nothing when it is not set or can be read.
std::optional<std::string> caFileProblem(const std::string& caFile) {
  if (caFile.empty()) return std::nullopt;
  std::error_code ec;
  const auto status = std::filesystem::status(caFile, ec);
  // Tested before ec, so a missing file gets its own words whatever ec holds.
  if (status.type() == std::filesystem::file_type::not_found) return "does not exist";
  if (ec) return "cannot be read: " + ec.message();
  if (std::filesystem::is_directory(status)) return "is a folder";
  // Opening the file is the only test of read permission; status alone does not show it.
  if (std::FILE* file = std::fopen(caFile.c_str(), "rb")) {
    std::fclose(file);
    return std::nullopt;
  }
  return fmt::format("cannot be read: {}", std::strerror(errno));
}

std::string howItFailed(const http::HttpResult& result) {
  switch (result.curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "host name not found";
    case CURLE_COULDNT_CONNECT:
      // Any other connect failure falls through to the generic text below.
      if (result.osError == ECONNREFUSED) return "connection refused (is ombrel-peer running?)";
      break;
    case CURLE_PEER_FAILED_VERIFICATION: {
      // Only an unknown issuer can come from the ca_file; other certificate problems are described
      // as they are.
      if (result.certificateProblem != http::CertificateProblem::UnknownIssuer)
        return http::describe(result.certificateProblem);
      const std::string caFile = Config::shared().get("ca_file");
      if (auto problem = caFileProblem(caFile))
        return fmt::format("certificate not trusted: the ca_file {} {}", caFile, *problem);
      return fmt::format("certificate not trusted (ca_file: {})",
                         caFile.empty() ? "not set" : caFile);
    }
    case CURLE_OPERATION_TIMEDOUT:
      return fmt::format("no answer within {} s (time-out)", kServiceCheckLimit.count());
    default:
      break;
  }
  // An idle time-out reported by the HTTP layer, not as CURLE_OPERATION_TIMEDOUT, gets the same
  // words.
  if (result.error == http::HttpError::IdleTimeout)
    return fmt::format("no answer within {} s (time-out)", kServiceCheckLimit.count());
  return result.errorText.empty() ? http::describe(result.error) : result.errorText;
}

// A connection to `url` (and its TLS handshake for https), without a request.
http::HttpResult connectTo(const std::string& url) {
  http::HttpRequest request;
  request.url = url;
  // A connection is enough to show that something listens and that its certificate verifies; a
  // slow handler does not fail the check.
  request.connectOnly = true;
  request.useCookies = false;
  // Both limits are the same, so one figure bounds the check whatever stage stalls.
  request.idleTimeout = kServiceCheckLimit;
  request.totalTimeout = kServiceCheckLimit;
  return http::perform(std::move(request));
}

}  // namespace

std::optional<std::string> pushHostProblem() {
  const std::string host = Config::shared().get("push_host");
  const auto ports = Config::shared().getPorts("push_ports");
  std::string failed;
  // Ports are tried in order and the first that connects ends the check; failed keeps only the
  // last port's reason.
  for (const int port : ports) {
    const auto result = connectTo(fmt::format("http://{}:{}/", host, port));
    if (result.ok()) return std::nullopt;
    failed = howItFailed(result);
  }
  return fmt::format("the message poll cannot reach the push host {} on port {} or {}: {}", host,
                     ports[0], ports[1], failed);
}

std::optional<std::string> serviceProblem() {
  // A refused api_base setting is reported before any connection is tried.
  if (auto refused = http::apiBaseProblem()) return refused;
  const std::string api = Config::shared().get("api_base");
  const auto result = connectTo(api);
  if (result.ok()) return std::nullopt;
  return fmt::format("cannot reach the service at {}: {}", api, howItFailed(result));
}

}  // namespace qn::cli

namespace qn::cli {

bool serviceReachable() {
  auto problem = serviceProblem();
  if (problem) fmt::print(stderr, "ombrel-cli: {}\n", *problem);
  return !problem;
}

AccountCheck checkAccount() {
  auto base = http::apiBase();
  // The URL is resolved against the API base; with no base there is no URL and no request.
  auto url = base ? http::resolveUrl(*base, "ptt/GetGroups") : std::nullopt;
  if (!url) return AccountCheck::NoAnswer;
  http::HttpRequest request = NetworkClient::requestWithURL(*url);
  // Without stored credentials nothing can be asked, so nothing is recorded.
  if (!request.basicAuth) return AccountCheck::NoAnswer;
  request.idleTimeout = kServiceCheckLimit;
  request.totalTimeout = kServiceCheckLimit;
  // Copied before the request is moved into perform.
  const std::string name = request.basicAuth->first;
  const auto result = http::perform(std::move(request));
  if (!result.ok()) return AccountCheck::NoAnswer;
  // A check like any request's: the refusal is confirmed over the runs as in the app.
  if (result.status == 401) {
    AccountRefusal::refused(name);
    return AccountCheck::Refused;
  }
  // Any status other than 401 that is not 2xx records nothing, so it neither confirms nor clears a
  // refusal.
  if (result.status < 200 || result.status > 299) return AccountCheck::NoAnswer;
  AccountRefusal::accepted(name);
  return AccountCheck::Accepted;
}

// The words depend on whether AccountRefusal already counts the refusal as confirmed.
std::string refusedAccountText(const std::string& name) {
  if (AccountRefusal::confirmed(name))
    return fmt::format(
        "the service has refused the account {} for over ten minutes; setup makes a new one", name);
  return fmt::format(
      "the service refused the account {} this time; it is kept, as the refusal may pass "
      "(setup makes a new one once it has lasted ten minutes)",
      name);
}

bool passwordMissing() {
  // A readable keychain that lacks the password; a keychain that cannot be read at all reports a
  // passwordProblem and does not count.
  return NetworkClient::username() && !NetworkClient::password() &&
         !NetworkClient::passwordProblem();
}

std::string missingPasswordText(const std::string& name) {
  return fmt::format(
      "the password of the account {} is missing from the keychain; setup makes a new account",
      name);
}

}  // namespace qn::cli
