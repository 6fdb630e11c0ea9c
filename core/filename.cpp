// The file-name check every outside name passes before it reaches a file.
#include <string_view>

#include "files.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// True when one of the name's components, split at either separator, is "..".
bool HasParentComponent(std::string_view name) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) end++;
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool FS_IsSafeName(std::string_view name) {
  if (name.empty()) return false;
  if (IsSeparator(name.front())) return false;
  if (name.find(':') != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  return !HasParentComponent(name);
}
