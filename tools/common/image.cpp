/*
 * Reads PNG and JPEG data into 8-bit sRGB RGBA, writes PNG, and converts between true colour and
 * palette indices. Image_Decode picks a reader by signature; the reader fills a TDecodeJob with
 * size, samples and error state, and Finish turns the job into a TImage, going through
 * Colour_ToSrgb when the declared colours differ from sRGB. The readers return false and leave
 * flags and a message in the job, and Image_Decode raises the error after the library's state has
 * been torn down. The other functions work on finished images and share no state with decoding.
 */
#include "common/image.h"

#include "common/colour.h"

#include <png.h>
// libjpeg's header needs FILE declared first.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Everything the libpng and libjpeg readers touch lives in one record owned
// by the caller: their errors unwind by longjmp, which must skip no
// destructor of a local.
struct TDecodeJob {
  std::span<const uint8_t> data;
  // Read position of the PNG reader; it never passes data.size(), so the remaining length cannot
  // wrap below zero.
  size_t pos = 0;
  char message[200] = "";
  // Also set for a side of zero; width and height then hold the refused size for the error
  // message.
  bool tooLarge = false;
  bool refused = false;  // `message` is the whole reason, not a library's
  // Set by a JPEG warning, not an error, so decoding still runs to its end before the image is
  // rejected.
  bool truncated = false;
  bool convert = false;  // colours go through `space` rather than straight out
  TColourSpace space;
  uint32_t width = 0, height = 0;
  int maxCode = 255;
  std::vector<uint8_t> pixels;  // RGBA, 8 or (big-endian) 16 bits a sample
  std::vector<uint8_t*> rows;
  std::vector<uint8_t> profile;  // a JPEG's ICC profile
  // Used by the JPEG reader only; libpng keeps its own jump buffer.
  jmp_buf jump;
};

void PngRead(png_structp png, png_bytep out, size_t count) {
  auto* job = static_cast<TDecodeJob*>(png_get_io_ptr(png));
  if (count > job->data.size() - job->pos) png_error(png, "the file ends inside the image");
  std::memcpy(out, job->data.data() + job->pos, count);
  job->pos += count;
}

void PngError(png_structp png, png_const_charp message) {
  auto* job = static_cast<TDecodeJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", message);
  // libpng requires that an error handler does not return; this lands at the setjmp in PngDecode.
  png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print to stderr.
void PngWarning(png_structp, png_const_charp) {}

// The colour space a PNG declares, where it is not plain sRGB: an ICC profile
// of the matrix kind, or primaries (cHRM) with their gamma. A gAMA chunk alone
// is left to libpng's gamma handling; an sRGB chunk, or nothing, is sRGB.
void PngColourSpace(png_structp png, png_infop info, bool grey, TDecodeJob& job) {
  if (png_get_valid(png, info, PNG_INFO_sRGB)) return;
  TColourSpace space;
  if (png_get_valid(png, info, PNG_INFO_iCCP)) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile &&
        Colour_FromIcc(std::span<const uint8_t>(profile, length), space) && !Colour_IsSrgb(space)) {
      job.convert = true;
      job.space = space;
    }
    return;  // a profile this reader cannot use leaves the image as sRGB
  }
  double c[8];
  // The eight values are x, y pairs in the order white, red, green, blue, as
  // Colour_FromChromaticities takes them. Grey images have no use for primaries.
  if (grey || !png_get_cHRM(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7])) return;
  // sRGB's primaries (as image programs write beside gAMA) leave the gamma to libpng.
  std::array<double, 8> xy{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]};
  // The default sRGB curve is used on purpose, so this test compares the primaries alone and
  // ignores any gamma the file gives.
  if (Colour_IsSrgb(Colour_FromChromaticities(xy, TTransferCurve{}))) return;
  TTransferCurve curve;  // sRGB's curve unless a gamma is given
  double gamma = 0;
  if (png_get_gAMA(png, info, &gamma)) curve = Colour_GammaCurve(float(gamma));
  space = Colour_FromChromaticities(xy, curve);
  {
    job.convert = true;
    job.space = space;
  }
}

bool PngDecode(TDecodeJob& job) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, PngError, PngWarning);
  if (!png) return std::snprintf(job.message, sizeof job.message, "out of memory"), false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::snprintf(job.message, sizeof job.message, "out of memory"), false;
  }
  // Any libpng error from here on returns to this point with a nonzero value, and the message is
  // already in the job.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &job, PngRead);
  png_read_info(png, info);
  job.width = png_get_image_width(png, info);
  job.height = png_get_image_height(png, info);
  // Checked before any pixel memory is reserved, so a header claiming a huge size costs nothing.
  if (job.width == 0 || job.height == 0 || job.width > IMAGE_MAX_SIDE || job.height > IMAGE_MAX_SIDE) {
    job.tooLarge = true;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  int type = png_get_color_type(png, info);
  bool grey = !(type & PNG_COLOR_MASK_COLOR);
  PngColourSpace(png, info, grey, job);
  // Every kind becomes RGBA: palettes, low bit depths and tRNS expand.
  png_set_expand(png);
  if (grey) png_set_gray_to_rgb(png);
  // Images with neither an alpha channel nor tRNS get an opaque fourth channel. With tRNS, the
  // expansion above already makes the alpha, and a filler would be one channel too many.
  if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
  if (job.convert) {
    // Samples that still go through a colour conversion are widened to 16 bits, so rounding
    // happens once, at the end.
    png_set_expand_16(png);
  } else {
    png_set_gamma(png, PNG_DEFAULT_sRGB, PNG_DEFAULT_sRGB);  // a file without gAMA is sRGB
    // Without a conversion, libpng delivers finished 8-bit sRGB, which Finish can hand over as it
    // is.
    png_set_scale_16(png);
  }
  // Must be requested before png_read_update_info; png_read_image then runs all the passes of an
  // interlaced file itself.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The depth and row size are read after the update, so they describe the transformed output and
  // not the file.
  int bytes = png_get_bit_depth(png, info) == 16 ? 2 : 1;
  job.maxCode = bytes == 2 ? 65535 : 255;
  size_t rowbytes = png_get_rowbytes(png, info);
  // The row pointers below rely on four channels with no padding: a 100 pixel wide row is 400
  // bytes at 8 bits or 800 at 16. Any other layout takes the error jump.
  if (rowbytes != size_t(job.width) * 4 * bytes) png_error(png, "unexpected row layout");
  job.pixels.resize(rowbytes * job.height);
  job.rows.resize(job.height);
  for (uint32_t y = 0; y < job.height; y++) job.rows[y] = job.pixels.data() + rowbytes * y;
  png_read_image(png, job.rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

void JpegError(j_common_ptr cinfo) {
  auto* job = static_cast<TDecodeJob*>(cinfo->client_data);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  std::snprintf(job->message, sizeof job->message, "%s", text);
  // error_exit must not return to libjpeg, so control goes back to the setjmp in JpegDecode.
  std::longjmp(job->jump, 1);
}

// Warnings about damaged data let the decoder carry on, but a file that ends
// early would give a part-grey image that looks like success.
void JpegMessage(j_common_ptr cinfo, int level) {
  // A negative level marks a warning about corrupt data; higher levels are trace messages and are
  // dropped. libjpeg's memory source raises this code when data runs out, then supplies a made-up
  // end marker.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
    auto* job = static_cast<TDecodeJob*>(cinfo->client_data);
    std::snprintf(job->message, sizeof job->message, "the file ends inside the image");
    job->truncated = true;
  }
}

bool JpegDecode(TDecodeJob& job) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  // Zeroed so that jpeg_destroy_decompress in the error branch also works when creation itself
  // fails.
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err);
  err.error_exit = JpegError;
  err.emit_message = JpegMessage;
  // Set before creation, which keeps this field and `err`, so the handlers can find the job from
  // the first call on.
  cinfo.client_data = &job;
  if (setjmp(job.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, job.data.data(), static_cast<unsigned long>(job.data.size()));
  // APP2 segments carry the profile. libjpeg discards them unless asked to keep them before the
  // header is read.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xffff);  // ICC profile
  jpeg_read_header(&cinfo, TRUE);
  job.width = cinfo.image_width;
  job.height = cinfo.image_height;
  if (job.width == 0 || job.height == 0 || job.width > IMAGE_MAX_SIDE || job.height > IMAGE_MAX_SIDE) {
    job.tooLarge = true;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    std::snprintf(job.message, sizeof job.message, "a CMYK JPEG image: save it as RGB");
    job.refused = true;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  JOCTET* icc = nullptr;
  unsigned int iccLength = 0;
  if (jpeg_read_icc_profile(&cinfo, &icc, &iccLength) && icc) {
    // The library joins the profile's segments in a malloc'd block. Copying it into the job and
    // freeing it at once means a later error jump has nothing to leak.
    job.profile.assign(icc, icc + iccLength);
    std::free(icc);
  }
  // A libjpeg-turbo extension that writes four bytes a pixel with opaque alpha, for grey and
  // colour files alike.
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  job.pixels.resize(size_t(job.width) * job.height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    // output_scanline is advanced by the library, so each pass aims at the next row not yet
    // written.
    JSAMPROW row = job.pixels.data() + size_t(cinfo.output_scanline) * job.width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return !job.truncated;
}

bool IsJpeg(std::span<const uint8_t> d) { return d.size() >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff; }
// png_sig_cmp returns 0 on a match and needs all eight bytes, hence the size test first.
bool IsPng(std::span<const uint8_t> d) { return d.size() >= 8 && png_sig_cmp(d.data(), 0, 8) == 0; }

// The decoded samples as 8-bit sRGB RGBA.
TImage Finish(TDecodeJob& job) {
  TImage image(static_cast<int>(job.width), static_cast<int>(job.height));
  // 8-bit samples already in sRGB are moved, not copied, which leaves the job without pixels.
  if (!job.convert && job.maxCode == 255) {
    image.rgba = std::move(job.pixels);
    return image;
  }
  std::vector<uint16_t> samples(size_t(job.width) * job.height * 4);
  if (job.maxCode == 255) {
    std::copy(job.pixels.begin(), job.pixels.end(), samples.begin());
  } else {
    // PNG stores 16-bit samples high byte first: bytes 0x12, 0x34 become 0x1234.
    for (size_t i = 0; i < samples.size(); i++)
      samples[i] = static_cast<uint16_t>(job.pixels[i * 2] << 8 | job.pixels[i * 2 + 1]);
  }
  Colour_ToSrgb(job.convert ? job.space : TColourSpace{}, samples, job.maxCode, image);
  return image;
}

}  // namespace

TImage Image_Decode(std::span<const uint8_t> data, const std::string& name) {
  TDecodeJob job;
  job.data = data;
  bool png = IsPng(data);
  if (!png && !IsJpeg(data))
    Content_Fail("%s: not a readable PNG or JPEG image (the file starts with neither signature)", name.c_str());
  bool ok = png ? PngDecode(job) : JpegDecode(job);
  const char* kind = png ? "PNG" : "JPEG";
  // The order of these tests matters: an image of a refused size has no message, and a refused
  // JPEG's message already says everything, so both come before the general "broken" case.
  if (job.tooLarge)
    Content_Fail("%s: %s image of %ux%u pixels (sides must be 1 to %d)", name.c_str(), kind, job.width, job.height,
                 IMAGE_MAX_SIDE);
  if (job.refused) Content_Fail("%s: %s", name.c_str(), job.message);
  if (!ok) Content_Fail("%s: broken %s image (%s)", name.c_str(), kind, job.message);
  // PngDecode settles its colour space while reading, but a JPEG's profile is only judged here.
  // One that cannot be used leaves the image as sRGB.
  if (!png && !job.profile.empty()) {
    TColourSpace space;
    if (Colour_FromIcc(job.profile, space) && !Colour_IsSrgb(space)) {
      job.convert = true;
      job.space = space;
    }
  }
  return Finish(job);
}

// The path doubles as the name shown in decoding errors.
TImage Image_Load(const std::string& path) { return Image_Decode(Content_ReadFile(path), path); }

TBytes Image_EncodePng(const TImage& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer this call only works out the size. The 0 before the pixels keeps them
  // 8-bit, and the 0 after them means rows are tightly packed.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgba.data(), 0, nullptr))
    Content_Fail("cannot encode PNG: %s", png.message);
  TBytes out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.rgba.data(), 0, nullptr))
    Content_Fail("cannot encode PNG: %s", png.message);
  // The second call sets `size` to the bytes really written, so any surplus is cut off.
  out.resize(size);
  return out;
}

void Image_SavePng(const std::string& path, const TImage& image) { Content_WriteFile(path, Image_EncodePng(image)); }

TIndexed Image_ToIndexed(const TImage& image, const TPalette& pal, const TMapOptions& options) {
  TPalMapper mapper(pal, options.first, options.last);
  TIndexed out(image.width, image.height);
  // Error carried to the current and next row (Floyd-Steinberg), per channel.
  std::vector<float> err(size_t(image.width + 2) * 2 * 3, 0.0f);
  // Two rows take turns by the parity of y. The extra column at each end lets x run from -1 to
  // width, so the spreading below needs no edge tests.
  auto errAt = [&](int row, int x) { return &err[((row & 1) * (image.width + 2) + x + 1) * 3]; };
  for (int y = 0; y < image.height; y++) {
    // The next row's slot still holds errors from the row before this one, so it is cleared before
    // anything is added. The two end columns are skipped because they are written but never read.
    for (int x = 0; x < image.width; x++) *(errAt(y + 1, x) + 0) = *(errAt(y + 1, x) + 1) = *(errAt(y + 1, x) + 2) = 0;
    for (int x = 0; x < image.width; x++) {
      const uint8_t* p = image.At(x, y);
      // A see-through texel takes no error and passes none on, so what was carried to it is
      // dropped.
      if (options.alpha && p[3] < 128) {
        out.At(x, y) = options.clear;
        continue;
      }
      float want[3] = {float(p[0]), float(p[1]), float(p[2])};
      if (options.dither) {
        float* e = errAt(y, x);
        // Clamping keeps the value within a byte for the rounding below and stops error building
        // up beyond what a colour can hold.
        for (int c = 0; c < 3; c++) want[c] = std::clamp(want[c] + e[c], 0.0f, 255.0f);
      }
      TRGB c{uint8_t(std::lround(want[0])), uint8_t(std::lround(want[1])), uint8_t(std::lround(want[2]))};
      uint8_t index = mapper.Nearest(c);
      out.At(x, y) = index;
      if (options.dither) {
        const TRGB& got = pal[index];
        // The error is measured from the clamped value before rounding, so fractions are carried
        // on too.
        float diff[3] = {want[0] - got.r, want[1] - got.g, want[2] - got.b};
        for (int k = 0; k < 3; k++) {
          // The shares add up to the whole error: a difference of 16 gives 7 to the right, then 3,
          // 5 and 1 to the row below from left to right. Only texels not yet visited receive any.
          errAt(y, x + 1)[k] += diff[k] * 7 / 16;
          errAt(y + 1, x - 1)[k] += diff[k] * 3 / 16;
          errAt(y + 1, x)[k] += diff[k] * 5 / 16;
          errAt(y + 1, x + 1)[k] += diff[k] * 1 / 16;
        }
      }
    }
  }
  return out;
}

TImage Image_FromIndexed(const TIndexed& pic, const TPalette& pal) {
  TImage out(pic.width, pic.height);
  for (size_t i = 0; i < pic.pixels.size(); i++) {
    // The palette colour is copied even for the transparent index; only its alpha differs.
    const TRGB& c = pal[pic.pixels[i]];
    out.rgba[i * 4 + 0] = c.r;
    out.rgba[i * 4 + 1] = c.g;
    out.rgba[i * 4 + 2] = c.b;
    out.rgba[i * 4 + 3] = pic.pixels[i] == PAL_TRANSPARENT ? 0 : 255;
  }
  return out;
}

namespace {
// The sRGB decoding curve, with its straight segment near black.
float ToLinear(uint8_t v) {
  float c = v / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
// The inverse of ToLinear. Clamping first keeps the rounded result within 0..255.
uint8_t ToSrgb(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  float s = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
  return static_cast<uint8_t>(std::lround(s * 255.0f));
}
}  // namespace

// Sides are halved rounding down but never below 1, so repeated halving settles at 1x1. With an
// odd side above 1 the last row or column is left out: width 5 gives 2, built from columns 0 to 3.
TImage Image_HalfSize(const TImage& image) {
  TImage out(std::max(1, image.width / 2), std::max(1, image.height / 2));
  for (int y = 0; y < out.height; y++) {
    for (int x = 0; x < out.width; x++) {
      float sum[4] = {0, 0, 0, 0};
      int n = 0;
      for (int dy = 0; dy < 2; dy++) {
        for (int dx = 0; dx < 2; dx++) {
          // The clamp matters for a side of 1, where the same texel is read twice and `n` still
          // reaches 4.
          int sx = std::min(image.width - 1, x * 2 + dx), sy = std::min(image.height - 1, y * 2 + dy);
          const uint8_t* p = image.At(sx, sy);
          for (int c = 0; c < 3; c++) sum[c] += ToLinear(p[c]);
          sum[3] += p[3];
          n++;
        }
      }
      uint8_t* q = out.At(x, y);
      // Averaging light and not stored values keeps brightness: two black and two white texels
      // give 188, where a plain average would give about 128.
      for (int c = 0; c < 3; c++) q[c] = ToSrgb(sum[c] / n);
      // Alpha is coverage, not light, so it is averaged as stored.
      q[3] = static_cast<uint8_t>(std::lround(sum[3] / n));
    }
  }
  return out;
}

TImage Image_Crop(const TImage& image, int x, int y, int w, int h) {
  // The rectangle may touch the right and bottom edges but not cross them, and an empty one is
  // refused. The row copies below do no bounds checks of their own.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > image.width || y + h > image.height)
    Content_Fail("crop %dx%d at (%d, %d) lies outside the %dx%d image", w, h, x, y, image.width, image.height);
  TImage out(w, h);
  for (int row = 0; row < h; row++)
    std::memcpy(out.At(0, row), image.At(x, y + row), size_t(w) * 4);
  return out;
}
