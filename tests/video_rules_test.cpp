// Rules of the video and 2D layers that need no window: the mode list and
// its filters, the choice of mode and the virtual screen, gamma, picture
// records read from lump bytes, the replacement-image decoders, the key
// table and the joystick's axis rules.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "client.h"
#include "cmd.h"
#include "cvar.h"
#include "draw.h"
#include "gl_texture.h"
#include "input.h"
#include "support/fixtures.h"
#include "vid.h"
#include "vid_modes.h"
#include "vid_sys.h"

namespace {

// Feeds small hand-made inputs to the rules behind the window and the 2D drawing, and compares the
// results with worked-out values. The mode tests go through one helper that fixes the desktop at
// 1920 x 1080 and passes the caller's display list on; the image tests build their files in
// memory, so they can be cut or damaged at will. Tests that read cvars or the command line start
// the engine core first. Those settings are shared by the whole process, so the tests put the
// changed ones back at the end.
TModeChoice Choose(const TVidModeOptions& options, std::vector<TDisplayMode> display, TVidMode* list, int* count) {
  return VID_ChooseMode(options, display.data(), static_cast<int>(display.size()), 1920, 1080, list, count);
}

TEST(VideoModes, WindowedEntryTakesWidthAndHeightWithTheirMinimums) {
  // A width or height of -1 means not given. A missing height is three quarters of the width, 800
  // giving 600, and the results are raised to at least 320 x 240.
  struct {
    int width, height, wantw, wanth;
  } cases[] = {{-1, -1, 640, 480}, {800, -1, 800, 600}, {200, -1, 320, 240}, {1024, 100, 1024, 240}};
  for (const auto& c : cases) {
    TVidModeOptions o;
    o.windowed = true;
    o.width = c.width;
    o.height = c.height;
    TVidMode list[VID_MAXMODES];
    int count = 0;
    // An empty display list is no error for a windowed start, since entry 0 is the window itself.
    const TModeChoice choice = Choose(o, {}, list, &count);
    EXPECT_EQ(choice.mode, 0);
    EXPECT_EQ(choice.error, nullptr);
    EXPECT_EQ(list[0].width, c.wantw) << c.width;
    EXPECT_EQ(list[0].height, c.wanth) << c.width;
    EXPECT_STREQ(list[0].description, (std::to_string(c.wantw) + "x" + std::to_string(c.wanth)).c_str());
  }
}

TEST(VideoModes, FullscreenListFiltersDuplicatesDepthsAndWideModes) {
  TVidModeOptions o;
  TVidMode list[VID_MAXMODES];
  int count = 0;
  const TModeChoice choice = Choose(o,
                                    {{640, 480, 32},
                                     {640, 480, 32},     // listed twice
                                     {800, 600, 8},      // too few bits
                                     {20000, 600, 32},   // too wide
                                     {2560, 1080, 32},   // wider than twice its height: halved
                                     {640, 480, 16}},
                                    list, &count);
  // Three of the six display modes survive; the fourth entry is the windowed mode at index 0.
  ASSERT_EQ(count, 4);
  EXPECT_STREQ(list[1].description, "640x480x32");
  EXPECT_STREQ(list[2].description, "1280x1080x32");
  // 2560 is more than 2 x 1080 = 2160, so the listed width is 1280 and the flag records the
  // halving.
  EXPECT_TRUE(list[2].halfwidth);
  EXPECT_STREQ(list[3].description, "640x480x16");
  // 640 wide at 15 bits is not there, so 16 is taken next.
  EXPECT_EQ(choice.mode, 3);

  // With the adjustment off, the same display mode keeps its full width.
  o.adjustaspect = false;
  Choose(o, {{2560, 1080, 32}}, list, &count);
  EXPECT_STREQ(list[1].description, "2560x1080x32");
}

TEST(VideoModes, AtMostThirtyModes) {
  std::vector<TDisplayMode> many;
  // The widths rise by 8 from 640, so no entry is dropped as a duplicate and only the limit can
  // stop the list.
  for (int i = 0; i < 50; ++i) many.push_back({640 + 8 * i, 480, 32});
  TVidMode list[VID_MAXMODES];
  int count = 0;
  TVidModeOptions o;
  Choose(o, many, list, &count);
  // The array has exactly this many elements and the windowed entry takes one of them; one mode
  // more would be written past its end.
  EXPECT_EQ(count, VID_MAXMODES);
}

TEST(VideoModes, ChoiceErrorsAndSwitches) {
  TVidMode list[VID_MAXMODES];
  int count = 0;
  TVidModeOptions o;
  // The error is a fixed text for the caller to show, and nofullscreen tells this case apart from
  // a mode that merely was not found.
  EXPECT_STREQ(Choose(o, {}, list, &count).error, "No RGB fullscreen modes available");
  EXPECT_TRUE(Choose(o, {}, list, &count).nofullscreen);
  // This width stays set in the options for the next two checks, the second of which differs only
  // by force.
  o.width = 1024;
  EXPECT_STREQ(Choose(o, {{640, 480, 32}}, list, &count).error, "Specified video mode not available");
  o.force = true;  // -force adds the asked-for mode first
  EXPECT_EQ(Choose(o, {{640, 480, 32}}, list, &count).error, nullptr);
  TVidModeOptions current;
  current.current = true;
  const TModeChoice desktop = Choose(current, {{640, 480, 32}}, list, &count);
  // Entry 1 is the desktop's own size, the 1920 x 1080 passed by Choose, and not the 640 x 480 of
  // the display list.
  EXPECT_EQ(desktop.mode, 1);
  EXPECT_TRUE(desktop.desktop);
  EXPECT_EQ(list[1].width, 1920);
  TVidModeOptions numbered;
  numbered.mode = 2;
  // The list holds only entries 0 and 1, yet the number 2 comes back unchanged; the choice itself
  // does not check its range.
  EXPECT_EQ(Choose(numbered, {{640, 480, 32}}, list, &count).mode, 2);  // checked when set
}

TEST(VideoModes, VirtualScreenFromConsoleSizeOrScale) {
  Fixtures::StartCore();
  struct {
    const char* conwidth;
    const char* conheight;
    // 650 is cut to a multiple of 8, 648, and the missing height is 648 x 3 / 4 = 486. Widths
    // below 320 and heights below 200 are raised to those limits.
    int wantw, wanth;
  } args[] = {{"650", nullptr, 648, 486}, {"100", nullptr, 320, 240}, {"800", "100", 800, 200}};
  for (const auto& a : args) {
    std::vector<std::string> list = {"-conwidth", a.conwidth};
    if (a.conheight != nullptr) list.insert(list.end(), {"-conheight", a.conheight});
    Fixtures::SetArguments(list);
    const TVidModeOptions o = VID_ReadModeOptions();
    EXPECT_EQ(o.conwidth, a.wantw) << a.conwidth;
    EXPECT_EQ(o.conheight, a.wanth) << a.conwidth;
  }
  // The argument list is global, so it is emptied before anything else can read it.
  Fixtures::SetArguments({});
  struct {
    int pixelw, pixelh, scale, wantw, wanth;
  } screens[] = {
      {640, 480, 0, 640, 480},   // as asked
      {400, 300, 0, 400, 300},   // limited to the window
      {1920, 1080, 2, 960, 540}, // every virtual pixel 2 x 2
      {1280, 960, 3, 424, 320},  // width to a multiple of 8
      {800, 600, 4, 320, 200},   // never below 320 x 200
  };
  for (const auto& s : screens) {
    // The wanted size, 640 x 480, counts only at scale 0. Otherwise the window is divided by the
    // scale: 1280 / 3 = 426, cut to 424, and 960 / 3 = 320. At scale 4 an 800 x 600 window would
    // give 200 x 150, so both limits apply.
    const TVirtualScreen v = VID_VirtualScreen(640, 480, s.pixelw, s.pixelh, s.scale);
    EXPECT_EQ(v.width, s.wantw) << s.pixelw << " / " << s.scale;
    EXPECT_EQ(v.height, s.wanth) << s.pixelw << " / " << s.scale;
  }
}

TEST(VideoGamma, PaletteBytesFollowTheCurve) {
  uint8_t palette[768];
  // The ramp repeats every 256 bytes, so in the first 256 an index equals the value it held before
  // the correction.
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i & 255);
  VID_ApplyGamma(palette, 1.0f);
  EXPECT_EQ(palette[0], 1);  // (1/256) * 255 + 0.5
  EXPECT_EQ(palette[255], 255);
  // The correction works in place, so the ramp is filled again; otherwise the second curve would
  // be laid over the first.
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i & 255);
  VID_ApplyGamma(palette, 0.7f);
  EXPECT_EQ(palette[255], 255);
  // By the same formula with the power 0.7, 64 becomes (65/256)^0.7 x 255 + 0.5, about 98.
  EXPECT_GT(palette[64], 64);  // brighter below the top
  // The curve may merge neighbouring levels but must never swap them, or a darker shade would come
  // out brighter.
  for (int i = 1; i < 256; ++i) EXPECT_GE(palette[i], palette[i - 1]);
}

std::string Picture(int32_t w, int32_t h, size_t pixels) {
  // The pixel count is given apart from the width and height, so a record can claim more than it
  // holds.
  return Fixtures::Long(w) + Fixtures::Long(h) + std::string(pixels, '\x07');
}

TEST(DrawPictures, PictureRecordsAreCheckedAgainstTheirBytes) {
  // A 4 x 2 picture needs 8 bytes after its header: 9 will do, 7 will not. The product 0x10000 x
  // 0x10000 wraps to 0 in 32 bits, so a size check done in 32 bits would let it pass. The
  // three-byte record ends inside its header and needs an explicit length, as its zero bytes would
  // end a plain string.
  struct {
    std::string bytes;
    bool ok;
  } cases[] = {
      {Picture(4, 2, 8), true},       {Picture(4, 2, 9), true},
      {Picture(4, 2, 7), false},      {Picture(-1, 2, 8), false},
      {Picture(0x10000, 0x10000, 8), false}, {std::string("\x04\x00\x00", 3), false},
      {Picture(0, 0, 0), true},
  };
  for (const auto& c : cases) {
    TPicData pic;
    char error[128] = "";
    const bool ok = Draw_ReadPicture({reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()}, &pic, error,
                                     sizeof error);
    EXPECT_EQ(ok, c.ok) << c.bytes.size();
    if (!ok) {
      EXPECT_NE(error[0], 0);
    } else if (pic.width > 0) {
      // A picture of no width is accepted but has no pixel to look at, hence the test above.
      EXPECT_EQ(pic.pixels[0], 7);
    }
  }
}

std::vector<uint8_t> Tga(int w, int h, int bpp, int type = 2, int maptype = 0, int idlength = 0) {
  // The 18-byte header: ID length, colour map type and image type come first, then width at byte
  // 12, height at 14 and depth at 16, each size low byte first.
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(idlength), static_cast<uint8_t>(maptype),
                                static_cast<uint8_t>(type), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h),
                                static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(bpp), 0};
  // The filler differs from every colour used below, so an ID field taken for pixels would show in
  // the result.
  bytes.insert(bytes.end(), static_cast<size_t>(idlength), 0xEE);
  // Three bytes are written per pixel whatever bpp says, which suffices as other depths are to be
  // refused by the header. Red grows by one per pixel and so tells which pixel is which.
  for (int i = 0; i < w * h; ++i) bytes.insert(bytes.end(), {10, 20, static_cast<uint8_t>(30 + i)});  // B, G, R
  return bytes;
}

TEST(TextureImages, TgaReaderAcceptsOnlyUncompressed24Bit) {
  struct {
    std::vector<uint8_t> bytes;
    const char* error;  // null: accepted
  } cases[] = {
      {Tga(2, 2, 24), nullptr},
      {Tga(2, 2, 24, 2, 0, 5), nullptr},  // the image-ID field is skipped
      {Tga(2, 2, 24, 10), "Compressed TGA files not supported."},
      {Tga(2, 2, 24, 2, 1), "Colormapped TGA files not supported."},
      {Tga(2, 2, 32), "Only 24 bit TGA files supported."},
      {Tga(0, 2, 24), "image size 0x2 is not supported"},
      {Tga(5000, 1, 24), "image size 5000x1 is not supported"},
      {std::vector<uint8_t>(17, 0), "truncated header"},
  };
  for (const auto& c : cases) {
    TTexImage image;
    char error[128] = "";
    const bool ok = Tex_DecodeImage(IMG_TGA, c.bytes, &image, error, sizeof error);
    EXPECT_EQ(ok, c.error == nullptr) << error;
    if (c.error != nullptr) {
      EXPECT_STREQ(error, c.error);
    }
    if (ok) {
      // Four pixels of four bytes each: alpha is added, as the file has none.
      ASSERT_EQ(image.rgba.size(), 16u);
      EXPECT_EQ(image.rgba[0], 30);  // blue, green, red become red, green, blue
      EXPECT_EQ(image.rgba[2], 10);
      EXPECT_EQ(image.rgba[3], 255);
      // Byte 12 is the red of the fourth pixel, 30 + 3. With 30 at byte 0 it shows that the pixels
      // stay in file order; flipped rows would put 32 first.
      EXPECT_EQ(image.rgba[12], 33);
    }
  }
  // Every cut of a good file is refused.
  const std::vector<uint8_t> good = Tga(3, 3, 24);
  // The file has 18 + 27 = 45 bytes, so the lengths 0 to 44 cover cuts in the header and in each
  // pixel.
  for (size_t length = 0; length < good.size(); ++length) {
    TTexImage image;
    char error[128];
    EXPECT_FALSE(Tex_DecodeImage(IMG_TGA, {good.data(), length}, &image, error, sizeof error)) << length;
    EXPECT_TRUE(image.rgba.empty());
  }
}

std::vector<uint8_t> Png(int w, int h) {
  png_image png;
  // libpng's simplified interface wants the structure zeroed and its version set before use.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(w);
  png.height = static_cast<png_uint_32>(h);
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3, 200);
  png_alloc_size_t size = 0;
  // With no memory given, this call only reports the size needed; the second call writes the file.
  png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr);
  // The writer sets size to the bytes it really used, so the vector is cut to match.
  out.resize(size);
  return out;
}

std::vector<uint8_t> Jpeg(int w, int h) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  // Starting from null makes libjpeg allocate the output itself, and the caller then owns it.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that must be set first.
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3, 100);
  // Each write advances next_scanline, which ends the loop; the same grey row serves for every
  // line.
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  // Only after jpeg_finish_compress do buffer and size describe the complete file.
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  // Destroying the compressor does not release the memory destination's buffer.
  free(buffer);
  return out;
}

TEST(TextureImages, PngAndJpegDecodeOrRefuseWithAMessage) {
  for (auto [format, bytes] : {std::pair{IMG_PNG, Png(5, 3)}, std::pair{IMG_JPEG, Jpeg(5, 3)}}) {
    TTexImage image;
    char error[256] = "";
    ASSERT_TRUE(Tex_DecodeImage(format, bytes, &image, error, sizeof error)) << error;
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 3);
    ASSERT_EQ(image.rgba.size(), 60u);
    EXPECT_EQ(image.rgba[3], 255);
    // PNG gives back its 200 exactly; the margin of 3 is for JPEG, which is lossy.
    EXPECT_NEAR(image.rgba[0], format == IMG_PNG ? 200 : 100, 3);
    // Cut short, with a flipped byte in the header, or empty: refused, and
    // the program goes on.
    for (size_t cut : {bytes.size() / 2, size_t{8}, size_t{0}}) {
      TTexImage partial;
      // Cleared each time, so a message left by an earlier cut cannot pass for this one's.
      error[0] = 0;
      EXPECT_FALSE(Tex_DecodeImage(format, {bytes.data(), cut}, &partial, error, sizeof error)) << cut;
      EXPECT_NE(error[0], 0);
      EXPECT_TRUE(partial.rgba.empty());
    }
    std::vector<uint8_t> flipped = bytes;
    // Byte 1 belongs to the signature in both formats, the P of PNG and the second half of JPEG's
    // start marker.
    flipped[1] ^= 0xFF;
    EXPECT_FALSE(Tex_DecodeImage(format, flipped, &image, error, sizeof error));
  }
}

TEST(TextureSizes, PowerOfTwoPicmipAndLimit) {
  Fixtures::StartCore();
  Cvar_RegisterVariable(gl_picmip);
  Cvar_RegisterVariable(gl_max_size);
  // Sizes are rounded up to a power of two, 24 x 40 to 32 x 64. Each picmip step then halves them,
  // to 16 x 32, and gl_max_size caps each side, so a limit of 16 gives 16 x 16. A side of 1 stays
  // 1.
  struct {
    const char* picmip;
    const char* maxsize;
    int w, h, wantw, wanth;
  } cases[] = {
      {"0", "1024", 24, 40, 32, 64}, {"1", "1024", 24, 40, 16, 32}, {"0", "16", 24, 40, 16, 16},
      {"0", "1024", 64, 64, 64, 64}, {"0", "1024", 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    Cvar_Set("gl_picmip", c.picmip);
    Cvar_Set("gl_max_size", c.maxsize);
    int w, h;
    GL_ScaledSize(c.w, c.h, &w, &h);
    EXPECT_EQ(w, c.wantw);
    EXPECT_EQ(h, c.wanth);
  }
  // Cvars outlive the test, so both go back to plain values for whatever runs next.
  Cvar_Set("gl_picmip", "0");
  Cvar_Set("gl_max_size", "1024");
}

TEST(KeyTable, ScanCodesBecomeTheEnginesKeyNumbers) {
  // USB usage numbers, as the platform reports keys by position.
  struct {
    // The letters run from 4 to 29 and the digits from 30, with 0 last at 39. Keypad 7, 8 and
    // Enter (95, 96, 88) share the numbers of Home, Up and Enter. Keys without a number give 0,
    // and so must codes outside the table, such as -1 and 100000, without reading beyond it.
    int scancode, key;
  } cases[] = {{4, 'a'}, {29, 'z'}, {30, '1'}, {39, '0'}, {40, 13}, {41, 27}, {42, 127}, {43, 9}, {44, ' '},
               {53, '`'}, {58, 135}, {69, 146}, {72, 255}, {74, 151}, {82, 128}, {81, 129}, {80, 130}, {79, 131},
               {224, 133}, {225, 134}, {226, 132}, {95, 151}, {96, 128}, {88, 13}, {57, 0}, {-1, 0}, {100000, 0}};
  for (const auto& c : cases) EXPECT_EQ(Sys_TranslateScancode(c.scancode), c.key) << c.scancode;
}

TEST(Joystick, AxesMoveTurnAndKeepTheirDeadZones) {
  Fixtures::StartCore();
  // The setup is done once per process, even if the test is repeated.
  static bool setup = false;
  if (!setup) {
    CL_SetupInput();
    IN_Setup();
    setup = true;
  }
  TJoyState state;
  state.present = true;
  state.axiscount = 6;
  // 32768 is the centre of an axis that runs from 0 to 65535.
  for (int32_t& a : state.axes) a = 32768;
  // One motion object serves every call, so IN_JoyMotion has to overwrite the old values and not
  // add to them.
  TJoyMotion motion;
  // X turns, Y moves forward; inside the dead zone nothing happens.
  state.axes[0] = 32768 + 3000;  // 0.09
  IN_JoyMotion(state, 0.1f, &motion);
  EXPECT_EQ(motion.yaw, 0);
  state.axes[0] = 65535;  // full right
  state.axes[1] = 0;      // full forward
  IN_JoyMotion(state, 0.1f, &motion);
  // Turning right is a negative yaw, and it scales with the frame time of 0.1 s; the forward move
  // does not.
  EXPECT_NEAR(motion.yaw, -1.0 * 0.1 * cl_yawspeed.value, 1.0);
  EXPECT_NEAR(motion.forwardmove, 1.0 * cl_forwardspeed.value, 1.0);
  // A relative turn axis turns by up to 180 degrees at full deflection.
  Cvar_Set("joyadvanced", "1");
  Cvar_Set("joyadvaxisx", "20");
  // The new axis settings take effect only when this command runs, so the buffer is run before the
  // next reading.
  Cbuf_AddText("joyadvancedupdate\n");
  Cbuf_Run();
  IN_JoyMotion(state, 0.1f, &motion);
  // The stick is still at full right. A relative axis ignores the frame time: the turn is 180
  // degrees and not 18.
  EXPECT_NEAR(motion.yaw, -180.0, 1.0);
  EXPECT_EQ(motion.forwardmove, 0);  // Y has no function now
  // The plain axis layout is put back, again by way of the update command.
  Cvar_Set("joyadvanced", "0");
  Cbuf_AddText("joyadvancedupdate\n");
  Cbuf_Run();
}

}  // namespace
