// Windowed tests: a private X server per test, and reading back screenshots.
//
//   TXvfb x;
//   ASSERT_TRUE(x.Start(640, 480)) << x.error();
//   options.env = x.Env();          // DISPLAY and the software GL driver
//   ...
//   TRgbImage shot;
//   ASSERT_TRUE(ReadTga(path, &shot, &why)) << why;
//   EXPECT_GT(RegionMean(shot, 0, 0, 64, 8).r, 100);
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TXvfb {
 public:
  TXvfb() = default;
  TXvfb(const TXvfb&) = delete;
  TXvfb& operator=(const TXvfb&) = delete;
  ~TXvfb() { Stop(); }

  // Starts Xvfb on a display number it picks itself (-displayfd), with one
  // screen of the given size at 24 bits; false with the reason in error().
  bool Start(int width = 1024, int height = 768);
  void Stop();

  // ":N" once started.
  const std::string& display() const { return display_; }
  // "DISPLAY=:N" and what keeps GL on the software renderer, for children.
  std::vector<std::string> Env() const;
  // Runs xdotool with the arguments against this display; its exit code.
  int XdoTool(const std::vector<std::string>& args) const;
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

struct TRgb {
  double r = 0, g = 0, b = 0;
};

// Pixels top row first, three bytes per pixel in red, green, blue order.
struct TRgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// Reads an uncompressed true-colour TGA (24 or 32 bits, either row order).
bool ReadTga(const std::string& path, TRgbImage* image, std::string* error);
// One pixel; (0, 0) is the top-left corner. Outside the image: all -1.
TRgb Sample(const TRgbImage& image, int x, int y);
// The mean colour of a rectangle (clipped to the image).
TRgb RegionMean(const TRgbImage& image, int x, int y, int w, int h);
// Pixels per colour (0xRRGGBB) in a rectangle (clipped).
std::map<uint32_t, int> Histogram(const TRgbImage& image, int x, int y, int w, int h);
// Pixels in a rectangle whose brightest channel is above the threshold.
int CountBright(const TRgbImage& image, int x, int y, int w, int h, int threshold);
