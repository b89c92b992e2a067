/*
 * Turns vCard text into VCard records without reading past set limits. parseVCards cuts the text
 * to maxBytes and unfolds it into logical lines with logicalLines. splitLine breaks each line into
 * a name, parameters and a raw value, and apply fills the current card's Person from every line
 * between BEGIN:VCARD and END:VCARD. The per-card value count lives in parseVCards and is passed
 * to apply by reference, so once the limit is hit TEL, EMAIL and social lines are ignored while N,
 * ORG and UID are still read.
 */
#include "platform/addressbook/VCardParser.h"

#include <algorithm>
#include <cctype>

namespace qn {

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps bytes above 127 from reaching std::toupper as negative values,
  // which it does not accept; only ASCII letters change.
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// vCard escapes: "\n" newline, "\," "\;" "\\" the character itself.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end is kept as is; any other escaped character stands for
    // itself, so "a\,b" gives "a,b" and "\N" gives a newline.
    if (s[i] == '\\' && i + 1 < s.size()) {
      char next = s[++i];
      out.push_back(next == 'n' || next == 'N' ? '\n' : next);
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Splits a structured value at unescaped ";".
std::vector<std::string> components(std::string_view value) {
  // Starts with one empty component, so a value without ";" yields one element and an empty value
  // yields [""].
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      // The escape pair is copied whole so an escaped ";" does not split; unescaping waits until
      // after the split, e.g. "Doe;John\;Jr" gives ["Doe", "John;Jr"].
      out.back() += value.substr(i, 2);
      ++i;
    } else if (value[i] == ';') {
      out.emplace_back();
    } else {
      out.back().push_back(value[i]);
    }
  }
  for (auto& c : out) c = unescape(c);
  return out;
}

// Unfolds continuation lines (a line starting with a space or tab continues the previous).
std::vector<std::string> logicalLines(std::string_view text, std::size_t maxLine) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // CRLF line ends lose their CR here, so values never carry it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    // The leading space or tab of a continuation is dropped; the size check counts it, and a
    // continuation that would pass maxLine is dropped whole. A continuation with no line before it
    // starts a line of its own.
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty()) {
      if (lines.back().size() + line.size() <= maxLine) lines.back().append(line.substr(1));
    } else {
      // New lines are cut to maxLine bytes.
      lines.emplace_back(line.substr(0, maxLine));
    }
  }
  return lines;
}

struct Line {
  std::string name;                                         // upper case, group dropped
  std::vector<std::pair<std::string, std::string>> params;  // upper-case names
  std::string value;                                        // raw
};

// The quote toggle means a ":" inside a quoted parameter, as in EMAIL;TYPE="x:y":a@b, does not end
// the head; the value there is "a@b".
std::optional<Line> splitLine(const std::string& text) {
  // The value starts at the first ":" outside a quoted parameter value.
  bool quoted = false;
  std::size_t colon = std::string::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string::npos) return std::nullopt;
  Line line;
  line.value = text.substr(colon + 1);
  std::string head = text.substr(0, colon);
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Running to i == head.size() pushes the last part too, so parts always has at least one element
  // and parts[0] below exists.
  for (std::size_t i = 0; i <= head.size(); ++i)
    if (i == head.size() || head[i] == ';')
      parts.push_back(head.substr(start, i - start)), start = i + 1;
  std::string name = parts[0];
  // Drops a group prefix such as "item1." so "item1.EMAIL" is read as EMAIL.
  if (auto dot = name.find('.'); dot != std::string::npos) name = name.substr(dot + 1);
  line.name = upper(name);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    auto eq = parts[i].find('=');
    std::string key = upper(parts[i].substr(0, eq));
    // A parameter without "=" gets an empty value; quotes are removed wherever they appear.
    std::string value = eq == std::string::npos ? "" : parts[i].substr(eq + 1);
    value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
    line.params.emplace_back(key, value);
  }
  return line;
}

std::string param(const Line& line, std::string_view key) {
  // The first parameter with that name wins; an absent one also gives "", so callers cannot tell
  // absent from empty.
  for (auto& [k, v] : line.params)
    if (k == key) return v;
  return {};
}

// "https://twitter.com/handle" -> "handle".
std::string lastPathComponent(std::string value) {
  while (!value.empty() && value.back() == '/') value.pop_back();
  // Trailing slashes go first, so ".../handle/" still gives "handle"; a value without any "/" is
  // returned whole.
  auto slash = value.rfind('/');
  return slash == std::string::npos ? value : value.substr(slash + 1);
}

// N, ORG and UID are read whatever the count; only TEL, EMAIL and X-SOCIALPROFILE add to `values`.
void apply(const Line& line, VCard& card, std::size_t& values, std::size_t maxValues) {
  Person& p = card.person;
  if (line.name == "N") {
    auto c = components(line.value);
    // Padding to five fields lets a short N such as "Doe;John" leave the middle name and suffix
    // empty; field 3 is not used.
    c.resize(5);
    p.lastName = c[0], p.firstName = c[1], p.middleName = c[2], p.suffix = c[4];
  } else if (line.name == "ORG") {
    // Only the first ORG component is kept.
    p.organization = components(line.value)[0];
  } else if (line.name == "UID") {
    // A later UID line replaces an earlier one.
    card.uid = unescape(line.value);
  } else if (values >= maxValues) {
    return;
  } else if (line.name == "TEL") {
    std::string v = unescape(line.value);
    // The "tel:" prefix is matched case-sensitively.
    if (v.starts_with("tel:")) v = v.substr(4);
    p.phones.push_back(v), ++values;
  } else if (line.name == "EMAIL") {
    p.emails.push_back(unescape(line.value)), ++values;
  } else if (line.name == "X-SOCIALPROFILE") {
    // The service name is lower-cased; the user comes from X-USER, or else from the last path
    // component of the value.
    std::string service = param(line, "TYPE");
    std::transform(service.begin(), service.end(), service.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string user = param(line, "X-USER");
    if (user.empty()) user = lastPathComponent(unescape(line.value));
    // A profile missing its service or user is dropped and not counted.
    if (!service.empty() && !user.empty()) p.socialProfiles.emplace_back(service, user), ++values;
  }
}

}  // namespace

std::vector<VCard> parseVCards(std::string_view text, const VCardLimits& limits) {
  // The cut can split the last line or card; a card with no END line is never returned.
  if (text.size() > limits.maxBytes) text = text.substr(0, limits.maxBytes);
  std::vector<VCard> cards;
  std::optional<VCard> current;
  std::string formattedName;
  std::size_t values = 0;
  for (auto& raw : logicalLines(text, limits.maxLineBytes)) {
    auto line = splitLine(raw);
    if (!line) continue;
    // A BEGIN inside an open card throws the open one away and starts afresh.
    if (line->name == "BEGIN" && upper(line->value) == "VCARD") {
      current.emplace();
      formattedName.clear();
      // The value limit applies per card.
      values = 0;
    } else if (!current) {
      continue;
    } else if (line->name == "END" && upper(line->value) == "VCARD") {
      Person& p = current->person;
      // A card with only FN: take it as the first name.
      if (p.firstName.empty() && p.lastName.empty() && p.middleName.empty() &&
          p.organization.empty())
        p.firstName = formattedName;
      cards.push_back(std::move(*current));
      current.reset();
      // Stops reading as soon as maxCards cards are complete.
      if (cards.size() >= limits.maxCards) break;
    } else if (line->name == "FN") {
      // Only the last FN is kept, and it is used only at END.
      formattedName = unescape(line->value);
    } else {
      apply(*line, *current, values, limits.maxValuesPerCard);
    }
  }
  return cards;
}

}  // namespace qn
