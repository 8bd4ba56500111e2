// Safe file names for batch output.
#include "names.h"

#include <algorithm>
#include <iterator>

#include "host/host.h"

namespace xlsview {

namespace {

constexpr size_t kMaxComponent = 96;

struct CodeRange {
  char32_t first, last;
};
// The invisible format characters (Unicode category Cf: bidirectional controls, zero-width
// characters, the byte order mark, ...) and the line and paragraph separators. In a file name
// they hide or reorder what a listing shows (U+202E makes "abc\u202Efdp.exe" read
// "abcexe.pdf"), so they are made safe like control characters.
constexpr CodeRange kInvisible[] = {
    {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
    {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};
static_assert(std::is_sorted(std::begin(kInvisible), std::end(kInvisible),
                             [](const CodeRange& a, const CodeRange& b) {
                               return a.last < b.first;
                             }));

constexpr bool isInvisible(char32_t c) {
  const auto* it = std::lower_bound(std::begin(kInvisible), std::end(kInvisible), c,
                                    [](const CodeRange& r, char32_t x) { return r.last < x; });
  return it != std::end(kInvisible) && it->first <= c;
}
static_assert(isInvisible(0x202E) && isInvisible(0xFEFF) && isInvisible(0xE007F));
static_assert(!isInvisible(0x202F) && !isInvisible('a') && !isInvisible(0xE0080));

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
                     c == '>' || c == '|' || isInvisible(c);
    std::string piece = bad ? std::string("_") : std::string(utf8.substr(start, i - start));
    if (s.size() + piece.size() > kMaxComponent) break;
    s += piece;
  }
  // Trailing dots and spaces vanish on Windows; leading ones make hidden files or "..".
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  size_t lead = 0;
  while (lead < s.size() && (s[lead] == '.' || s[lead] == ' ')) ++lead;
  if (lead > 0) s = std::string(lead, '_') + s.substr(lead);
  if (s.empty()) s = std::string(fallback);
  if (reservedDevice(s)) s = "_" + s;
  return s;
}

std::string UniqueNames::claim(const std::string& name) {
  std::string candidate = name;
  for (int n = 2; !taken_.insert(lowerAscii(candidate)).second; ++n) {
    candidate = name + "~" + std::to_string(n);
  }
  return candidate;
}

}  // namespace xlsview
