// The --help layout.
#include "help.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <utility>

namespace xlsview {

namespace {

// The column where option descriptions start.
constexpr size_t kDescriptionColumn = 24;

// Replaces CLI11's whole help text: useHelpLayout installs it as the app's formatter and make_help
// builds everything itself, so the library's own sections and notes do not appear.
class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(std::string usage) : usage_(std::move(usage)) {}

  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    std::string out = usage_ + "\n";
    out += wrapText(app->get_description(), kHelpWidth) + "\n\nOptions:\n";
    // The program's own options first, then help and version.
    const CLI::Option* last[] = {app->get_help_ptr(), app->get_version_ptr()};
    for (const CLI::Option* opt : app->get_options()) {
      if (opt->nonpositional() && opt != last[0] && opt != last[1]) out += optionLine(*opt);
    }
    // Either pointer is null when the app has no such option.
    for (const CLI::Option* opt : last) {
      if (opt != nullptr) out += optionLine(*opt);
    }
    if (!app->get_footer().empty()) out += "\n" + app->get_footer() + "\n";
    return out;
  }

 private:
  // "  -f, --format FORMAT   description", the description wrapped under itself; below the
  // names when they reach its column.
  static std::string optionLine(const CLI::Option& opt) {
    std::string names = "  ";
    for (const std::string& s : opt.get_snames()) names += "-" + s + ", ";
    for (const std::string& l : opt.get_lnames()) names += "--" + l + ", ";
    // Drops the last ", ". This needs an option with at least one name, or the two leading spaces
    // would go instead.
    names.resize(names.size() - 2);
    if (!opt.get_option_text().empty()) names += " " + opt.get_option_text();
    const std::string description =
        wrapText(opt.get_description(), kHelpWidth - kDescriptionColumn);
    std::string out = names;
    // At least two spaces stay before the description: names of 22 characters, indent included,
    // still share the line (22 + 2 = 24), while 23 push the description below.
    if (names.size() + 2 > kDescriptionColumn) {
      out += "\n" + std::string(kDescriptionColumn, ' ');
    } else {
      out += std::string(kDescriptionColumn - names.size(), ' ');
    }
    // wrapText knows nothing of the indent, so each break it made gets 24 spaces after it here.
    for (const char c : description) {
      out += c;
      if (c == '\n') out += std::string(kDescriptionColumn, ' ');
    }
    return out + "\n";
  }

  std::string usage_;
};

}  // namespace

void useHelpLayout(CLI::App& app, std::string usage) {
  app.formatter(std::make_shared<HelpFormatter>(std::move(usage)));
}

// Fills lines greedily and counts bytes. Only spaces separate words, and a run of them shrinks to
// one.
std::string wrapText(std::string_view text, size_t width) {
  std::string out;
  size_t lineLength = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(i, end - i);
    i = end;
    if (word.empty()) break;
    // The 1 is the joining space: at width 10 "alpha beta" just fits and "gamma" starts a new
    // line. The first word of a line is taken whatever its length.
    if (lineLength > 0 && lineLength + 1 + word.size() > width) {
      out += '\n';
      lineLength = 0;
    } else if (lineLength > 0) {
      out += ' ';
      ++lineLength;
    }
    out += word;
    lineLength += word.size();
  }
  return out;
}

}  // namespace xlsview
