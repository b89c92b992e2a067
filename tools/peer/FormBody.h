#pragma once
// Form bodies ("a=1&b=x%20y") as the client sends them: name and value pairs, decoded, in
// order. A name may repeat ("address").
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qn::peer {

using FormFields = std::vector<std::pair<std::string, std::string>>;

FormFields parseForm(std::string_view body);
std::vector<std::string> formValues(const FormFields& fields, std::string_view name);
std::string formValue(const FormFields& fields, std::string_view name);  // "" when absent

// Text made safe inside an XML attribute or element.
std::string xmlEscape(std::string_view text);

}  // namespace qn::peer
