// Line-based description files of the model and sprite tools: one directive
// per line, words separated by blanks, '#' starts a comment. File names are
// relative to the description's folder unless absolute.
#pragma once

#include <string>
#include <vector>

#include "common/models.h"

struct TManifestLine {
  int number = 0;
  std::vector<std::string> words;
};

std::vector<TManifestLine> Manifest_Read(const std::string& path);
// The folder part of a path, with a trailing '/', or "".
std::string Manifest_Folder(const std::string& path);
// A file named in a description: relative to its folder unless absolute.
std::string Manifest_Path(const std::string& folder, const std::string& file);

// Reads an alias model description (see docs/tools.md: skin, skingroup,
// frame, group, flags, sync, eye, up, scale) and everything it names.
TAliasModel Manifest_AliasModel(const std::string& path, const TPalette& pal);
// Reads a sprite description (type, sync, beam, frame, group).
TSpriteModel Manifest_Sprite(const std::string& path, const TPalette& pal);
