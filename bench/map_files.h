// What the map benchmarks share: finding the largest file of a kind in a folder.
#pragma once

#include <filesystem>
#include <string>

// The largest file with this extension in the folder, or "".
inline std::string LargestFileIn(const std::string& dir, const char* extension) {
  std::string best;
  std::uintmax_t size = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.path().extension() != extension) continue;
    if (e.file_size(ec) > size) {
      size = e.file_size(ec);
      best = e.path().string();
    }
  }
  return best;
}
