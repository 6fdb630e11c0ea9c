/*
 * Runs an Xvfb server as a child process, drives it with xdotool, and turns TGA screenshots into
 * images that can be measured. Start learns the display number over a pipe and stores it in
 * display_, which Env and XdoTool then hand to other programs, so both need a successful Start
 * first. ReadTga brings either row order and pixel size into one layout, top row first in RGB, and
 * the sampling and counting functions index that layout directly.
 */
#include "support/xvfb.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace {

// Reads the display number Xvfb writes (followed by a line feed) to the pipe.
bool ReadDisplayNumber(int fd, std::string* number) {
  char c;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The 20 seconds apply to each byte, not to the whole number. If the server never starts, its
    // end of the pipe closes, poll wakes and read returns 0, so the failure shows at once.
    if (poll(&p, 1, 20000) <= 0) return false;
    if (read(fd, &c, 1) != 1) return false;
    if (c == '\n') return !number->empty();
    number->push_back(c);
  }
}

}  // namespace

bool TXvfb::Start(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "pipe failed";
    return false;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string fd = std::to_string(fds[1]);
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    // Xvfb's own chatter stays out of the test's output.
    FILE* null = std::fopen("/dev/null", "w");
    if (null != nullptr) {
      dup2(fileno(null), STDOUT_FILENO);
      dup2(fileno(null), STDERR_FILENO);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    // After a failed exec, _exit leaves without flushing the stdio buffers or running the exit
    // handlers copied from the test process.
    _exit(127);
  }
  // The parent must drop its own write end, or the pipe would never report end of file when the
  // child dies.
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    error_ = "fork failed";
    return false;
  }
  std::string number;
  const bool ok = ReadDisplayNumber(fds[0], &number);
  close(fds[0]);
  if (!ok) {
    error_ = "Xvfb did not report a display (is it installed?)";
    Stop();
    return false;
  }
  display_ = ":" + number;
  return true;
}

void TXvfb::Stop() {
  // Makes a repeated Stop harmless, and keeps -1 away from kill, where it would mean every process
  // the user may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::vector<std::string> TXvfb::Env() const {
  return {"DISPLAY=" + display_, "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy"};
}

int TXvfb::XdoTool(const std::vector<std::string>& args) const {
  const pid_t pid = fork();
  if (pid == 0) {
    // Set after the fork, so the test's own environment keeps its DISPLAY.
    setenv("DISPLAY", display_.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("xdotool"));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp("xdotool", argv.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // 127 means xdotool could not be executed; -1 stands for a failed fork or a child ended by a
  // signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ReadTga(const std::string& path, TRgbImage* image, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 18) {
    *error = "short header";
    return false;
  }
  const int idlength = bytes[0];
  // Sizes are little-endian: bytes 0x80 0x02 give 128 + 2 * 256 = 640.
  const int width = bytes[12] | bytes[13] << 8;
  const int height = bytes[14] | bytes[15] << 8;
  const int bpp = bytes[16];
  const bool topdown = (bytes[17] & 0x20) != 0;
  if (bytes[1] != 0 || bytes[2] != 2 || (bpp != 24 && bpp != 32)) {
    *error = "not an uncompressed true-colour TGA";
    return false;
  }
  const size_t step = static_cast<size_t>(bpp / 8);
  const size_t start = 18 + static_cast<size_t>(idlength);
  // A 640 x 480 file at 24 bits without an id field needs 18 + 921600 bytes; extra bytes after the
  // pixels are accepted.
  if (bytes.size() < start + static_cast<size_t>(width) * height * step) {
    *error = "truncated pixels";
    return false;
  }
  image->width = width;
  image->height = height;
  image->rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  for (int row = 0; row < height; ++row) {
    // Without the top-down bit the first stored row is the bottom one, so row 0 of 480 lands in
    // row 479.
    const int out = topdown ? row : height - 1 - row;
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &bytes[start + (static_cast<size_t>(row) * width + x) * step];
      uint8_t* q = &image->rgb[(static_cast<size_t>(out) * width + x) * 3];
      // TGA stores blue first; a fourth byte, when there is one, is skipped by step.
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
    }
  }
  return true;
}

TRgb Sample(const TRgbImage& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return {-1, -1, -1};
  const uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
  return {static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
}

namespace {

template <typename Visit>
void ForEachPixel(const TRgbImage& image, int x, int y, int w, int h, Visit visit) {
  // Clips to the image: x = -5 with w = 10 visits columns 0 to 4, and a rectangle fully outside
  // visits nothing.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, image.width), y1 = std::min(y + h, image.height);
  for (int j = y0; j < y1; ++j)
    for (int i = x0; i < x1; ++i) visit(&image.rgb[(static_cast<size_t>(j) * image.width + i) * 3]);
}

}  // namespace

TRgb RegionMean(const TRgbImage& image, int x, int y, int w, int h) {
  TRgb sum;
  int count = 0;
  ForEachPixel(image, x, y, w, h, [&](const uint8_t* p) {
    sum.r += p[0];
    sum.g += p[1];
    sum.b += p[2];
    ++count;
  });
  // Nothing was visited, so -1 marks the result instead of dividing by zero.
  if (count == 0) return {-1, -1, -1};
  return {sum.r / count, sum.g / count, sum.b / count};
}

std::map<uint32_t, int> Histogram(const TRgbImage& image, int x, int y, int w, int h) {
  std::map<uint32_t, int> counts;
  ForEachPixel(image, x, y, w, h, [&](const uint8_t* p) { ++counts[p[0] << 16 | p[1] << 8 | p[2]]; });
  return counts;
}

int CountBright(const TRgbImage& image, int x, int y, int w, int h, int threshold) {
  int count = 0;
  ForEachPixel(image, x, y, w, h, [&](const uint8_t* p) {
    if (std::max({p[0], p[1], p[2]}) > threshold) ++count;
  });
  return count;
}
