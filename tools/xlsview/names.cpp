// Safe file names for batch output.
#include "names.h"

#include "host/host.h"

namespace xlsview {

namespace {

// Turns free text into a file name component and keeps the names handed out distinct.
// safeComponent replaces, cuts and trims the text in that order, then checks the result for device
// names. UniqueNames::claim is a separate step that remembers lower-cased names for the life of
// its object.
constexpr size_t kMaxComponent = 96;

std::string lowerAscii(std::string s) {
  for (char& ch : s) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return s;
}

bool reservedDevice(const std::string& name) {
  // The part before the first dot decides: "con.txt" is as reserved as "CON".
  std::string stem = lowerAscii(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (const char* r : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
    if (stem == r) return true;
  }
  // "com1.txt" has the stem "com1" and matches; "com10" has five characters and does not.
  if (stem.size() == 4 && (stem.rfind("com", 0) == 0 || stem.rfind("lpt", 0) == 0) &&
      stem[3] >= '0' && stem[3] <= '9') {
    return true;
  }
  return false;
}

}  // namespace

std::string safeComponent(std::string_view utf8, std::string_view fallback) {
  std::string s;
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t start = i;
    const char32_t c = xls::host::nextCodePoint(utf8, i);
    const bool bad = c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0xFFFD || c == '/' ||
                     c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
                     c == '>' || c == '|' || xls::host::isFormatCharacter(c);
    std::string piece = bad ? std::string("_") : std::string(utf8.substr(start, i - start));
    // Stops before a character that would not fit whole: after 95 bytes a two-byte character ends
    // the name.
    if (s.size() + piece.size() > kMaxComponent) break;
    s += piece;
  }
  // Trailing dots and spaces vanish on Windows; leading ones make hidden files or "..".
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  size_t lead = 0;
  while (lead < s.size() && (s[lead] == '.' || s[lead] == ' ')) ++lead;
  // Each leading dot or space becomes an underscore, so "..a" turns into "__a".
  if (lead > 0) s = std::string(lead, '_') + s.substr(lead);
  if (s.empty()) s = std::string(fallback);
  // Comes last so that the fallback is checked too.
  if (reservedDevice(s)) s = "_" + s;
  return s;
}

std::string UniqueNames::claim(const std::string& name) {
  std::string candidate = name;
  // insert tests and claims in one step. After "Sheet", "SHEET" becomes "SHEET~2", or "SHEET~3" if
  // that is also taken.
  for (int n = 2; !taken_.insert(lowerAscii(candidate)).second; ++n) {
    candidate = name + "~" + std::to_string(n);
  }
  return candidate;
}

}  // namespace xlsview
