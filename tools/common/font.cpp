/*
 * Wraps one FreeType face and turns its glyphs into 8-bit coverage masks. Render does the
 * rasterizing, and RenderLine places its results along a shared baseline using the face's metrics.
 * Both depend on the size last given to SetPixelHeight, so that call comes first.
 */
#include "common/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "common/bytes.h"

struct TFont::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

TFont::TFont(const std::string& path) : impl_(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&impl_->library)) Content_Fail("cannot start FreeType");
  if (FT_New_Face(impl_->library, path.c_str(), 0, &impl_->face)) {
    // The destructor does not run when a constructor fails, so the library is released here by
    // hand.
    FT_Done_FreeType(impl_->library);
    Content_Fail("%s: cannot open the font (install fonts-dejavu-core)", path.c_str());
  }
}

TFont::~TFont() {
  // The face belongs to the library, so it goes first.
  FT_Done_Face(impl_->face);
  FT_Done_FreeType(impl_->library);
}

// Width 0 tells FreeType to use the same size as the height.
void TFont::SetPixelHeight(int pixels) { FT_Set_Pixel_Sizes(impl_->face, 0, static_cast<FT_UInt>(pixels)); }

int TFont::Ascender() const { return static_cast<int>(impl_->face->size->metrics.ascender >> 6); }
int TFont::Descender() const { return static_cast<int>(-(impl_->face->size->metrics.descender >> 6)); }

TGlyph TFont::Render(uint32_t codepoint, bool mono) {
  TGlyph g;
  FT_UInt index = FT_Get_Char_Index(impl_->face, codepoint);
  FT_Int32 flags = FT_LOAD_RENDER | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
  // A glyph that fails to load comes back empty, with zero size and advance.
  if (FT_Load_Glyph(impl_->face, index, flags)) return g;
  FT_GlyphSlot slot = impl_->face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  g.mask = TMask(static_cast<int>(bm.width), static_cast<int>(bm.rows));
  for (unsigned y = 0; y < bm.rows; y++) {
    const unsigned char* row = bm.buffer + static_cast<long>(y) * bm.pitch;
    for (unsigned x = 0; x < bm.width; x++) {
      // Mono bitmaps pack eight pixels a byte, leftmost in the high bit: x = 10 reads bit 5 of
      // byte 1. Set bits become 255, so both modes share one range.
      uint8_t v = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255 : row[x];
      g.mask.alpha[size_t(y) * bm.width + x] = v;
    }
  }
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  // Advances are in 1/64 pixel.
  g.advance = static_cast<int>(slot->advance.x >> 6);
  return g;
}

TMask TFont::RenderLine(const std::string& text, int spacing, bool mono) {
  std::vector<TGlyph> glyphs;
  int width = 0;
  // Each byte is taken as one code point, so text is not decoded as UTF-8.
  for (unsigned char c : text) {
    glyphs.push_back(Render(c, mono));
    width += glyphs.back().advance + spacing;
  }
  int ascent = Ascender(), height = Ascender() + Descender();
  TMask out(std::max(1, width), std::max(1, height));
  int pen = 0;
  for (const TGlyph& g : glyphs) {
    for (int y = 0; y < g.mask.height; y++)
      for (int x = 0; x < g.mask.width; x++) {
        int ox = pen + g.left + x, oy = ascent - g.top + y;
        if (ox < 0 || oy < 0 || ox >= out.width || oy >= out.height) continue;
        uint8_t& d = out.alpha[size_t(oy) * out.width + ox];
        // Where neighbouring glyphs overlap, the stronger coverage wins.
        d = std::max(d, g.mask.At(x, y));
      }
    pen += g.advance + spacing;
  }
  return out;
}

std::string Font_DefaultPath(bool bold, bool mono) {
  std::string base = "/usr/share/fonts/truetype/dejavu/DejaVuSans";
  if (mono) base += "Mono";
  if (bold) base += "-Bold";
  return base + ".ttf";
}
