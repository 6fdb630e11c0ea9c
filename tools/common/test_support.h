// Helpers for the content tools' tests: a scratch folder, running a tool and
// capturing what it prints.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/bytes.h"

struct TToolRun {
  int status = -1;
  std::string output;  // stdout and stderr together
};

// A fresh folder under the system's temporary folder, removed at the end.
class TScratchDir {
 public:
  explicit TScratchDir(const std::string& tag) {
    char pattern[256];
    std::snprintf(pattern, sizeof pattern, "%s/kovra_%s_XXXXXX", std::filesystem::temp_directory_path().c_str(),
                  tag.c_str());
    path_ = mkdtemp(pattern) ? pattern : "";
  }
  ~TScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs `program` (a path) with a shell-quoted argument string.
inline TToolRun Tool_Run(const std::string& program, const std::string& args) {
  TToolRun run;
  std::string command = "'" + program + "' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

inline void Test_WriteText(const std::string& path, const std::string& text) {
  Content_WriteFile(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}
