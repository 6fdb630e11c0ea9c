// Command-line plumbing shared by the content tools.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/bytes.h"

// Runs `body` with the arguments after the program name; a ContentError is
// printed as "<tool>: <message>" and gives exit status 1, a usage error
// (TUsage) prints the usage text and gives 2.
int Tool_Main(int argc, char** argv, const char* tool, const char* usage,
              const std::function<void(std::vector<std::string>&)>& body);

struct TUsage : ContentError {
  using ContentError::ContentError;
};

// Removes "--name" from args; true when it was there.
bool Tool_Flag(std::vector<std::string>& args, const std::string& name);
// Removes "--name VALUE" from args and returns VALUE (or `fallback`).
std::string Tool_Option(std::vector<std::string>& args, const std::string& name, const std::string& fallback = "");
int Tool_IntOption(std::vector<std::string>& args, const std::string& name, int fallback);
// Leftover options are usage errors.
void Tool_NoMoreOptions(const std::vector<std::string>& args);

// The palette from "--palette FILE" (768 bytes), else the game palette.
TPalette Tool_Palette(std::vector<std::string>& args);

// A picture from a PNG (mapped to the palette; alpha becomes 255 unless
// `opaque`) or from a ".lmp" picture file as it is.
TIndexed Tool_LoadPicture(const std::string& path, const TPalette& pal, bool dither, bool opaque);

int Tool_ParseInt(const std::string& text, const char* what);
float Tool_ParseFloat(const std::string& text, const char* what);
