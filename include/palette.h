// The game palette (256 colours in 16 ramps of 16), the colour map built from
// it (64 light levels by 256 colours) and nearest-colour mapping in a
// perceptual colour space. The content tools make "gfx/palette.lmp" and
// "gfx/colormap.lmp" from here; the engine may use the mapping too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

constexpr int PAL_COLOURS = 256;
constexpr int PAL_RAMP = 16;           // colours per ramp
constexpr int PAL_TRANSPARENT = 255;   // index drawn as see-through
constexpr int PAL_FULLBRIGHT = 224;    // 224..254 ignore light in the colour map
constexpr int COLORMAP_LEVELS = 64;    // row 0 brightest (twice), row 32 normal
constexpr int COLORMAP_NORMAL_ROW = 32;
constexpr int COLORMAP_BYTES = COLORMAP_LEVELS * PAL_COLOURS;

// Ramps that other parts of the engine rely on by index.
constexpr int PAL_SHIRT_FIRST = 16;     // 16..31: player shirt, recoloured
constexpr int PAL_TROUSERS_FIRST = 96;  // 96..111: player trousers, recoloured;
                                        // also the fire/explosion ramp (111 hottest)

struct TRGB {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const TRGB&) const = default;
};

using TPalette = std::array<TRGB, PAL_COLOURS>;

// The demo game's palette: index 0 black, ramps 0..7 and 14, 15 run dark to
// light, ramps 8..13 light to dark (so that reversed player colours run the same
// way), 224..254 glow, 255 is the transparent marker.
TPalette Pal_GamePalette();

// 768 bytes, R G B per entry: the layout of "gfx/palette.lmp".
std::vector<uint8_t> Pal_ToBytes(const TPalette& pal);
// From 768 bytes; false when the size is wrong.
bool Pal_FromBytes(const uint8_t* data, size_t size, TPalette& out);

// 64 rows of 256 indices: row r shows each colour lit by (64 - r) / 32 (row 0
// twice as bright, row 32 unchanged, row 63 nearly black), mapped back to the
// lit colours 0..223; glowing colours and 255 stay themselves in every row.
std::vector<uint8_t> Pal_BuildColormap(const TPalette& pal);

// A colour in the OKLab perceptual space.
struct TLab {
  float l = 0, a = 0, b = 0;
};
TLab Pal_ToLab(TRGB c);
float Pal_LabDistance2(const TLab& x, const TLab& y);

// Nearest palette index for a colour, searching the indices first..last, in
// OKLab distance; results are remembered per colour.
class TPalMapper {
 public:
  TPalMapper(const TPalette& pal, int first = 0, int last = PAL_TRANSPARENT - 1);
  uint8_t Nearest(TRGB c);
  const TPalette& Palette() const { return pal_; }

 private:
  TPalette pal_;
  std::array<TLab, PAL_COLOURS> lab_;
  int first_, last_;
  std::unordered_map<uint32_t, uint8_t> cache_;
};
