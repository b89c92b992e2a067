/*
 * Parses form-encoded bodies into ordered, possibly repeated key/value pairs, reads values back by
 * name, and escapes text for XML.
 */
#include "FormBody.h"

#include <microhttpd.h>

namespace qn::peer {

namespace {
std::string unescape(std::string_view text) {
  std::string out(text);
  // '+' becomes a space before percent-decoding, so an encoded %2B still decodes to a literal '+'.
  // The resize keeps the decoded length that MHD_http_unescape returns.
  for (auto& c : out)
    if (c == '+') c = ' ';
  out.resize(MHD_http_unescape(out.data()));
  return out;
}
}  // namespace

FormFields parseForm(std::string_view body) {
  FormFields fields;
  while (!body.empty()) {
    auto end = body.find('&');
    std::string_view field = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    // Empty fields, as in "a=1&&b=2" or after a trailing '&', are skipped. A field with no '='
    // gets an empty value.
    if (field.empty()) continue;
    auto equals = field.find('=');
    if (equals == std::string_view::npos)
      fields.emplace_back(unescape(field), "");
    else
      fields.emplace_back(unescape(field.substr(0, equals)), unescape(field.substr(equals + 1)));
  }
  return fields;
}

std::vector<std::string> formValues(const FormFields& fields, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& [key, value] : fields)
    if (key == name) out.push_back(value);
  return out;
}

std::string formValue(const FormFields& fields, std::string_view name) {
  for (const auto& [key, value] : fields)
    if (key == name) return value;
  // Returns the first match, or an empty string when the name is absent, which cannot be told
  // apart from an empty value.
  return {};
}

std::string xmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace qn::peer
