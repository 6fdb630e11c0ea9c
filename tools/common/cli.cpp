/*
 * Gives each tool its argument handling, error reporting and exit status. The option helpers
 * remove what they recognise from the shared argument list, so a tool calls them first, then
 * Tool_NoMoreOptions, and treats what is left as positional arguments. The last two functions turn
 * a palette option and a picture path into data ready for use.
 */
#include "common/cli.h"

#include <cstdio>
#include <cstdlib>

#include "common/picture.h"

int Tool_Main(int argc, char** argv, const char* tool, const char* usage,
              const std::function<void(std::vector<std::string>&)>& body) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help is recognised only as the first argument and is printed to standard output with status 0.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::printf("%s", usage);
    return 0;
  }
  // The order of the handlers matters: TUsage derives from ContentError, so placed later it would
  // lose its usage text and its status of 2.
  try {
    body(args);
  } catch (const TUsage& e) {
    std::fprintf(stderr, "%s: %s\n%s", tool, e.what(), usage);
    return 2;
  } catch (const ContentError& e) {
    std::fprintf(stderr, "%s: %s\n", tool, e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", tool, e.what());
    return 1;
  }
  return 0;
}

bool Tool_Flag(std::vector<std::string>& args, const std::string& name) {
  for (size_t i = 0; i < args.size(); i++)
    if (args[i] == name) {
      // Only the first occurrence is removed; a repeated flag stays in the list and is then
      // refused by Tool_NoMoreOptions.
      args.erase(args.begin() + i);
      return true;
    }
  return false;
}

std::string Tool_Option(std::vector<std::string>& args, const std::string& name, const std::string& fallback) {
  for (size_t i = 0; i < args.size(); i++)
    if (args[i] == name) {
      // The next argument is taken as the value whatever it looks like, even when it begins with
      // "--".
      if (i + 1 >= args.size()) throw TUsage(name + " needs a value");
      std::string value = args[i + 1];
      args.erase(args.begin() + i, args.begin() + i + 2);
      return value;
    }
  return fallback;
}

int Tool_ParseInt(const std::string& text, const char* what) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // `*end` is nonzero for trailing text such as "12x" and for text without digits. Values too
  // large for long come back as its limits and fail the range test where long is 64 bits wide; the
  // range also makes the cast to int lossless.
  if (text.empty() || *end || v < -1000000000L || v > 1000000000L) Content_Fail("bad %s \"%s\"", what, text.c_str());
  return static_cast<int>(v);
}

float Tool_ParseFloat(const std::string& text, const char* what) {
  char* end = nullptr;
  float v = std::strtof(text.c_str(), &end);
  if (text.empty() || *end) Content_Fail("bad %s \"%s\"", what, text.c_str());
  return v;
}

int Tool_IntOption(std::vector<std::string>& args, const std::string& name, int fallback) {
  std::string v = Tool_Option(args, name);
  // An empty value counts as an absent option and gives the fallback.
  return v.empty() ? fallback : Tool_ParseInt(v, name.c_str());
}

void Tool_NoMoreOptions(const std::vector<std::string>& args) {
  // A single dash passes, so negative numbers such as "-5" can remain as positional arguments.
  for (const std::string& a : args)
    if (a.size() > 1 && a[0] == '-' && a[1] == '-') throw TUsage("unknown option " + a);
}

TPalette Tool_Palette(std::vector<std::string>& args) {
  std::string path = Tool_Option(args, "--palette");
  if (path.empty()) return Pal_GamePalette();
  TBytes data = Content_ReadFile(path);
  TPalette pal;
  if (!Pal_FromBytes(data.data(), data.size(), pal))
    Content_Fail("%s: a palette is 768 bytes, this is %zu", path.c_str(), data.size());
  return pal;
}

TIndexed Tool_LoadPicture(const std::string& path, const TPalette& pal, bool dither, bool opaque) {
  // The suffix match is case-sensitive and needs at least one character before it. On this path
  // the palette, dither and opaque arguments have no effect.
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".lmp") == 0)
    return Pic_Decode(Content_ReadFile(path), path);
  TMapOptions opt;
  opt.alpha = !opaque;
  opt.dither = dither;
  return Image_ToIndexed(Image_Load(path), pal, opt);
}
