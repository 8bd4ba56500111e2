// The --help text: usage lines, the description and the options wrapped at 80 columns, each
// option with the name of its value and what it does, without the option parser's own notes
// (which options exclude or need which, value types and ranges).
#pragma once

#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace xlsview {

inline constexpr size_t kHelpWidth = 80;

// Lays out app's --help as above: usage (lines as given), then the description, the options
// and the footer (its lines as given: it is laid out by hand).
void useHelpLayout(CLI::App& app, std::string usage);

// Text wrapped at width columns (words longer than that stand on a line of their own).
std::string wrapText(std::string_view text, size_t width);

}  // namespace xlsview
