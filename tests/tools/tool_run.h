// Running the xlsview program from tests: arguments shell-quoted, standard output and error
// captured, the exit code decoded; and small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace xlstool {

// A folder of this process's own for the files a test writes, removed when the process ends.
// ctest runs every case in a process of its own, many at once, so fixed names such as
// "cut.xls" must not meet in the shared temporary folder.
inline const std::string& scratchDir() {
  struct Folder {
    std::string path = testing::TempDir() + "/xlsfilter_test_" + std::to_string(getpid());
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  return folder.path;
}

struct ToolRun {
  int code = -1;
  std::string out, err;
  std::vector<std::string> lines() const { return split(out); }
  std::vector<std::string> errLines() const { return split(err); }

 private:
  static std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }
};

inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a shell command line with standard output and error captured.
inline ToolRun runCommand(const std::string& commandLine) {
  static int serial = 0;
  const std::string base =
      scratchDir() + "/xlsview_run" + std::to_string(getpid()) + "_" + std::to_string(++serial);
  std::string cmd = commandLine;
  cmd += " >";
  cmd += shellQuote(base + ".out");
  cmd += " 2>";
  cmd += shellQuote(base + ".err");
  cmd += " </dev/null";
  const int status = std::system(cmd.c_str());
  ToolRun r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = slurp(base + ".out");
  r.err = slurp(base + ".err");
  std::remove((base + ".out").c_str());
  std::remove((base + ".err").c_str());
  return r;
}

// The bundled sample workbook.
inline const std::string kSample = std::string(XLS_SOURCE_DIR) + "/samples/sample.xls";

inline ToolRun xlsview(const std::vector<std::string>& args) {
  std::string cmd = shellQuote(XLSVIEW_PATH);
  // Appended piece by piece: g++ 12 at -O3 misreads `" " + std::string` as an overlapping copy.
  for (const auto& a : args) {
    cmd += ' ';
    cmd += shellQuote(a);
  }
  return runCommand(cmd);
}

inline std::string writeTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = scratchDir() + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

}  // namespace xlstool
