// Safe file names for batch output, derived from workbook file names and sheet names.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace xlsview {

// A single path component made from any UTF-8 text: no path separators, no control
// characters, no invisible format characters (bidirectional controls, zero-width characters,
// the byte order mark, ...), none of the characters Windows forbids, no leading dot (so never "."
// or ".."), no trailing dot or space, no reserved device name (CON, NUL, AUX, COM1, ...), at most
// 96 bytes (cut at a character boundary); `fallback` when nothing is left.
std::string safeComponent(std::string_view utf8, std::string_view fallback);

// Hands out names unique without regard to ASCII case (for case-insensitive file systems):
// the first "name" is itself, the next ones "name~2", "name~3", ...
class UniqueNames {
 public:
  std::string claim(const std::string& name);

 private:
  std::set<std::string> taken_;
};

}  // namespace xlsview
