// A benchmark program's own arguments: those after "--" on its command line
// (the library's options come before), as name=value pairs.
#pragma once

#include <string>
#include <vector>

const std::vector<std::string>& BenchArguments();
// The value of "name=value" among them, or the fallback.
std::string BenchArgument(const std::string& name, const std::string& fallback);
