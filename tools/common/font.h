// Glyphs and lettering rasterized from a scalable font with FreeType: the
// console font and the lettering of the drawn pictures.
#pragma once

#include <memory>
#include <string>
#include <vector>

// A coverage mask, 0..255 per pixel, rows top to bottom.
struct TMask {
  int width = 0, height = 0;
  std::vector<uint8_t> alpha;

  TMask() = default;
  TMask(int w, int h) : width(w), height(h), alpha(size_t(w) * h, 0) {}
  uint8_t At(int x, int y) const {
    return x < 0 || y < 0 || x >= width || y >= height ? 0 : alpha[size_t(y) * width + x];
  }
};

struct TGlyph {
  TMask mask;
  int left = 0, top = 0;  // from the pen position to the mask's upper left, y up
  int advance = 0;        // pixels
};

class TFont {
 public:
  // ContentError when the file cannot be opened as a font.
  explicit TFont(const std::string& path);
  ~TFont();
  TFont(const TFont&) = delete;
  TFont& operator=(const TFont&) = delete;

  void SetPixelHeight(int pixels);
  // With `mono` the glyph is rendered without anti-aliasing (hinted for crisp
  // small sizes).
  TGlyph Render(uint32_t codepoint, bool mono = false);
  int Ascender() const;  // pixels above the baseline at the current size
  int Descender() const; // pixels below it (positive)
  // A line of text with its baseline at `Ascender()` from the top.
  TMask RenderLine(const std::string& text, int spacing = 0, bool mono = false);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Where the project's fonts live (the fonts-dejavu-core package).
std::string Font_DefaultPath(bool bold = false, bool mono = false);
