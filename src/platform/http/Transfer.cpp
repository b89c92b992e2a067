/*
 * Drives one HTTP(S) request through a libcurl easy handle. prepare() checks the URL and headers
 * and sets every option; libcurl then calls the static callbacks with the Transfer as their user
 * pointer. Those callbacks fill result_ from header lines and body chunks, feed an upload from
 * memory or a BodySource, and install the shared trust store on each new TLS context. complete()
 * or fail() then settles the outcome, and the first error recorded wins. Each callback that sees
 * progress calls touch(), which moves the idle deadline forward.
 */
#include "platform/http/Transfer.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/http/Origin.h"
#include "platform/http/TrustStore.h"

namespace qn::http {

// Compares byte by byte after std::tolower; the cast to unsigned char keeps bytes above 127 from
// reaching tolower as negative values, which would be undefined.
bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string describe(HttpError error) {
  switch (error) {
    case HttpError::None:
      return "no error";
    case HttpError::Transport:
      return "the connection failed";
    case HttpError::IdleTimeout:
      return "the request timed out";
    case HttpError::Cancelled:
      return "the request was cancelled";
    case HttpError::ReplyTooLarge:
      return "the reply was too large";
    case HttpError::InvalidRequest:
      return "the request was malformed";
  }
  // Reached only by a value that matches none of the enumerators above.
  return "unknown error";
}

std::string describe(CertificateProblem problem) {
  switch (problem) {
    case CertificateProblem::None:
      return "certificate accepted";
    case CertificateProblem::UnknownIssuer:
      return "certificate not trusted (no trusted authority signed it)";
    case CertificateProblem::Expired:
      return "the certificate has expired";
    case CertificateProblem::NotYetValid:
      return "the certificate is not valid yet";
    case CertificateProblem::OtherHost:
      return "the certificate is for another host name";
    case CertificateProblem::Other:
      return "certificate not accepted";
  }
  return "certificate not accepted";
}

namespace {
// libcurl checks the host name itself once OpenSSL has accepted the chain, and then leaves
// the result OK or unspecified: such a refusal is about the name.
CertificateProblem certificateProblemOf(long verifyResult) {
  // For example, an expired leaf gives Expired, and a chain ending in a self-signed root that is
  // not in the store gives UnknownIssuer; any code not listed becomes Other.
  switch (verifyResult) {
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return CertificateProblem::OtherHost;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return CertificateProblem::Expired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return CertificateProblem::NotYetValid;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return CertificateProblem::UnknownIssuer;
    default:
      return CertificateProblem::Other;
  }
}

// A CR or LF in a header name or value would end the line libcurl sends and start another, so
// prepare() refuses such headers.
bool hasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // Equal when neither sorts before the other, so "set-cookie" matches "Set-Cookie".
  return !CaseInsensitiveLess{}(a, b) && !CaseInsensitiveLess{}(b, a);
}

// Strips whitespace at both ends, including the CR LF that ends each header line libcurl passes
// in.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}
}  // namespace

Transfer::Transfer(HttpRequest request)
    : request_(std::move(request)), lastActivity_(std::chrono::steady_clock::now()) {
  ensureCurlInitialized();
  // curl_easy_init can return null; prepare() checks the handle first, so a failed init surfaces
  // as InvalidRequest.
  easy_.reset(curl_easy_init());
}

Transfer::~Transfer() {
  // libcurl keeps only a pointer to the list given as CURLOPT_HTTPHEADER, so the list lives as
  // long as the Transfer and is freed here; a null list is accepted.
  curl_slist_free_all(headerList_);
}

bool Transfer::prepare() {
  CURL* h = easy_.get();
  // Records the reason as InvalidRequest and yields false, so each refusal below is a single
  // return.
  auto invalid = [this](std::string text) {
    result_.error = HttpError::InvalidRequest;
    result_.errorText = std::move(text);
    return false;
  };
  if (!h) return invalid("no transfer handle");
  // Only http and https URLs go further; originOf gives nothing for a URL it cannot parse.
  auto origin = originOf(request_.url);
  if (!origin || (origin->scheme != "http" && origin->scheme != "https"))
    return invalid("not an http(s) URL");

  // Lets a driver that gets the easy handle back from the multi handle find this Transfer through
  // CURLINFO_PRIVATE.
  curl_easy_setopt(h, CURLOPT_PRIVATE, this);
  curl_easy_setopt(h, CURLOPT_URL, request_.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals (as for DNS time-outs), which it needs when handles run on
  // threads other than the main one.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Redirects are not followed: a 3xx reaches the caller as the result, so the credential check
  // below only ever concerns this URL.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // libcurl writes its message here on failure; as a member the buffer outlives every call that
  // may fill it, and complete() reads it.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate's name to match the host.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Kept in a member because sslContextCallback, which runs at connect time, reads it.
  caFile_ = Config::shared().get("ca_file");
  // Verified against the one shared store, which holds the system's CAs and the extra one,
  // instead of files libcurl would read again for each new connection.
  curl_easy_setopt(h, CURLOPT_CAINFO, static_cast<char*>(nullptr));
  curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  // This callback installs the shared store on each SSL_CTX libcurl creates for the handle.
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &Transfer::sslContextCallback);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);
  // libcurl would otherwise keep the first connection's store in the multi handle for a day
  // and put it in place of ours on every later connection: a CA that changed (the local
  // service writes a new one at each start) would never be trusted.
  curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  // The idle time-out doubles as the connect time-out; totalTimeout, when given, caps the whole
  // transfer.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request_.idleTimeout.count()));
  if (request_.totalTimeout)
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request_.totalTimeout->count()));
  // An empty string offers every encoding libcurl supports, and libcurl decodes the body before
  // writeCallback sees it.
  if (request_.acceptCompressed) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  if (request_.connectOnly) curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
  if (request_.useCookies) CookieJar::attach(h);

  if (request_.basicAuth) {
    // Basic credentials go only where mayCarryCredentials allows; elsewhere the request still
    // proceeds, without them, and the origin is logged.
    if (mayCarryCredentials(request_.url)) {
      curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
      curl_easy_setopt(h, CURLOPT_USERNAME, request_.basicAuth->first.c_str());
      curl_easy_setopt(h, CURLOPT_PASSWORD, request_.basicAuth->second.c_str());
    } else {
      log("Credentials withheld from {}://{}:{}", origin->scheme, origin->host, origin->port);
    }
  }

  // A colon in the name is refused too: libcurl would split the line there and send a different
  // name with the rest as its value.
  for (const auto& [name, value] : request_.headers) {
    if (name.empty() || hasLineBreak(name) || hasLineBreak(value) ||
        name.find(':') != std::string::npos)
      return invalid("malformed header");
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    // curl_slist_append copies the text, so `line` may go out of scope.
    headerList_ = curl_slist_append(headerList_, line.c_str());
  }
  // Runs before CURLOPT_HTTPHEADER is set because setBody may append Transfer-Encoding and Expect
  // lines, and with no request headers the list only starts to exist there.
  if (!setBody()) return invalid("body cannot be sent with this method");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList_);

  // The header and write callbacks get this Transfer as their last argument, which is how the
  // static functions reach the result.
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::headerCallback);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::writeCallback);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  // Starts the idle clock from the end of setup rather than from construction.
  touch();
  return true;
}

// Chooses the method and how the body travels. Without a body, GET and HEAD have their own options
// and any other method is sent as a custom verb. An in-memory POST body is handed over directly;
// every other body is uploaded through the read callback, with a declared length when it is in
// memory and chunked when it is a stream. A body on GET or HEAD is refused.
bool Transfer::setBody() {
  CURL* h = easy_.get();
  const auto& method = request_.method;
  bool hasBody = request_.body || request_.stream;
  if (!hasBody) {
    if (method == "GET")
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    else if (method == "HEAD")
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    else
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    return true;
  }
  if (method == "GET" || method == "HEAD") return false;
  if (request_.body && method == "POST") {
    // The size goes first so the body may hold NUL bytes; libcurl reads the bytes in place, and
    // they stay valid because request_ lives as long as this Transfer.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request_.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request_.body->data());
  } else {
    // UPLOAD sends PUT; any other method replaces the verb while sending its body the same way.
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    if (method != "PUT") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &Transfer::readCallback);
    curl_easy_setopt(h, CURLOPT_READDATA, this);
    // The seek callback lets libcurl rewind the body when it has to send it again.
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &Transfer::seekCallback);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, this);
    if (request_.body) {
      curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request_.body->size()));
    } else {
      // Length unknown: chunked coding, which needs HTTP/1.1.
      curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
      headerList_ = curl_slist_append(headerList_, "Transfer-Encoding: chunked");
    }
  }
  // No "Expect: 100-continue": servers that ignore it would hold the body back a second.
  headerList_ = curl_slist_append(headerList_, "Expect:");
  return true;
}

// Status stays 0 when no reply arrived, and declaredLength stays -1 when the reply named no
// Content-Length.
void Transfer::complete(CURLcode code) {
  if (result_.error != HttpError::None) return;  // already failed (too large, cancel)
  result_.curlCode = code;
  long status = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
  result_.status = static_cast<int>(status);
  curl_off_t length = -1;
  curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  result_.declaredLength = length;
  if (code != CURLE_OK) {
    // Connect and total time-outs both end with CURLE_OPERATION_TIMEDOUT, so either is reported as
    // IdleTimeout.
    result_.error =
        code == CURLE_OPERATION_TIMEDOUT ? HttpError::IdleTimeout : HttpError::Transport;
    // errorBuffer_ starts zeroed, so a non-empty first byte means libcurl wrote a detailed
    // message; otherwise the generic text for the code is used.
    result_.errorText = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code);
    long osError = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_OS_ERRNO, &osError);
    result_.osError = static_cast<int>(osError);
    // Only a refused certificate has a verification result worth mapping; after a failed host-name
    // check it may still read X509_V_OK, which certificateProblemOf takes as OtherHost.
    if (code == CURLE_PEER_FAILED_VERIFICATION) {
      long verifyResult = X509_V_OK;
      curl_easy_getinfo(easy_.get(), CURLINFO_SSL_VERIFYRESULT, &verifyResult);
      result_.certificateProblem = certificateProblemOf(verifyResult);
    }
  }
  // The jar is saved even after a failed transfer, as long as some head carried Set-Cookie.
  if (sawCookie_ && request_.useCookies && !CookieJar::save()) log("Could not save the cookie jar");
}

// The first error wins: a cancel after an idle time-out, or a later complete(), leaves the earlier
// reason in place.
void Transfer::fail(HttpError error) {
  if (result_.error != HttpError::None) return;
  result_.error = error;
  result_.errorText = describe(error);
}

void Transfer::resume() {
  // Cleared before unpausing because libcurl may call readCallback from inside curl_easy_pause,
  // and a stream that pauses again there must leave paused_ set.
  paused_ = false;
  curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
}

bool readReplyHeaderLine(std::string_view line, HttpResult& result) {
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (1xx, or a reply after a challenge): its headers replace the last.
    result.headers.clear();
    // For "HTTP/1.1 200 OK\r\n", rest is "200 OK\r\n", the status parses as 200 and the text trims
    // to "OK"; for "HTTP/2 204\r\n" there is no second space, atoi stops at the CR giving 204, and
    // the text is empty.
    auto firstSpace = line.find(' ');
    auto rest =
        firstSpace == std::string_view::npos ? std::string_view{} : line.substr(firstSpace + 1);
    auto secondSpace = rest.find(' ');
    result.status = std::atoi(std::string(rest.substr(0, secondSpace)).c_str());
    result.statusText = secondSpace == std::string_view::npos
                            ? ""
                            : std::string(trim(rest.substr(secondSpace + 1)));
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string name(trim(line.substr(0, colon)));
    std::string value(trim(line.substr(colon + 1)));
    auto [it, inserted] = result.headers.try_emplace(name, value);
    if (!inserted) (it->second += ", ") += value;  // repeated headers join, as HTTP allows
  } else if (trim(line).empty() && result.status >= 200) {
    return true;
  }
  return false;
}

// Returning anything but the full size makes libcurl abort, so every line is accepted, interim
// heads included.
size_t Transfer::headerCallback(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  std::string_view line(data, size * count);
  t->touch();
  // Seen on any head, interim ones too; complete() uses the flag to decide whether to save the
  // jar.
  if (auto colon = line.find(':'); colon != std::string_view::npos &&
                                   equalsIgnoringCase(trim(line.substr(0, colon)), "Set-Cookie"))
    t->sawCookie_ = true;
  // onHead fires at the end of each head whose status is 200 or more.
  if (readReplyHeaderLine(line, t->result_) && t->onHead) t->onHead(t->result_);
  return size * count;
}

size_t Transfer::writeCallback(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  std::size_t n = size * count;
  t->touch();
  // With onData set the body is streamed and maxReplyBytes is not applied.
  if (t->onData) {
    t->onData(std::string_view(data, n));
    return n;
  }
  // With maxReplyBytes 1000, a kept body of 900 bytes and a chunk of 200, 1100 exceeds the limit;
  // fail() runs first, so complete() later keeps ReplyTooLarge rather than the write error.
  if (t->result_.body.size() + n > t->request_.maxReplyBytes) {
    t->fail(HttpError::ReplyTooLarge);
    return 0;  // libcurl ends the transfer with a write error
  }
  t->result_.body.append(data, n);
  return n;
}

size_t Transfer::readCallback(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  std::size_t room = size * count;
  if (t->request_.body) {
    const auto& body = *t->request_.body;
    // bodyOffset_ never passes the size, so the subtraction cannot wrap; returning 0 at the end
    // tells libcurl the body is complete.
    std::size_t n = std::min(room, body.size() - t->bodyOffset_);
    std::memcpy(data, body.data() + t->bodyOffset_, n);
    t->bodyOffset_ += n;
    if (n) t->touch();
    return n;
  }
  long n = t->request_.stream->read(std::span<char>(data, room));
  // A pause is passed on to libcurl and remembered in paused_ until resume(); any other negative
  // count aborts the upload, and zero ends it.
  if (n == BodySource::kPause) {
    t->paused_ = true;
    return CURL_READFUNC_PAUSE;
  }
  if (n < 0) return CURL_READFUNC_ABORT;
  if (n > 0) t->touch();
  return static_cast<size_t>(n);
}

int Transfer::seekCallback(void* self, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(self);
  // Only a rewind to the very start is supported; CANTSEEK tells libcurl the body cannot be
  // replayed from any other point.
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  if (t->request_.body) {
    t->bodyOffset_ = 0;
    return CURL_SEEKFUNC_OK;
  }
  return t->request_.stream->rewind() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
}

// Runs when libcurl sets up TLS for a new connection. sharedTrustStore returns a reference of its
// own and SSL_CTX_set1_cert_store takes another, so releasing the local one at return leaves the
// store alive. A store that cannot be built fails the connection with CURLE_SSL_CACERT_BADFILE.
CURLcode Transfer::sslContextCallback(CURL*, void* sslCtx, void* self) {
  auto* t = static_cast<Transfer*>(self);
  TrustStoreRef store = sharedTrustStore(t->caFile_);
  if (!store) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslCtx), store.get());
  return CURLE_OK;
}

}  // namespace qn::http
