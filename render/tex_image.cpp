// Replacement image decoders: TGA by hand, PNG through libpng's simplified
// reader, JPEG through libjpeg with an error manager that returns here.
// Every decoder turns its failures into a message; none exits.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "common.h"
#include "gl_texture.h"

namespace {

// Turns the bytes of a TGA, PNG or JPEG picture in memory into 8-bit RGBA pixels. Tex_DecodeImage
// empties the result, hands the bytes to the decoder for the given format and empties the result
// again if that fails, so a caller never sees a half-filled image. Each decoder passes the
// picture's dimensions through SizeOk before it sizes the pixel vector.
constexpr size_t TGA_HEADERSIZE = 18;

bool SizeOk(int width, int height, char* error, size_t errorsize) {
  if (width <= 0 || height <= 0 || width > GL_MAXREPLACEMENTSIZE || height > GL_MAXREPLACEMENTSIZE) {
    Str_Format(error, errorsize, "image size %dx%d is not supported", width, height);
    return false;
  }
  return true;
}

// Uncompressed 24-bit true colour only; the rows are taken in file order.
bool DecodeTga(std::span<const uint8_t> bytes, TTexImage* image, char* error, size_t errorsize) {
  if (bytes.size() < TGA_HEADERSIZE) {
    Str_Format(error, errorsize, "truncated header");
    return false;
  }
  const int idlength = bytes[0];
  const int maptype = bytes[1];
  const int type = bytes[2];
  // Sizes are stored low byte first: bytes 0 and 1 make 256.
  const int width = bytes[12] | bytes[13] << 8;
  const int height = bytes[14] | bytes[15] << 8;
  const int bpp = bytes[16];
  if (type != 2) {
    Str_Format(error, errorsize, "Compressed TGA files not supported.");
    return false;
  }
  if (maptype != 0) {
    Str_Format(error, errorsize, "Colormapped TGA files not supported.");
    return false;
  }
  if (bpp != 24) {
    Str_Format(error, errorsize, "Only 24 bit TGA files supported.");
    return false;
  }
  if (!SizeOk(width, height, error, errorsize)) return false;
  // An id field of 0 to 255 bytes may sit between header and pixels. Colour maps were refused
  // above, so nothing else does.
  const size_t start = TGA_HEADERSIZE + static_cast<size_t>(idlength);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // The first test keeps the unsigned subtraction in the second from wrapping around.
  if (bytes.size() < start || bytes.size() - start < count * 3) {
    Str_Format(error, errorsize, "pixels are missing");
    return false;
  }
  image->width = width;
  image->height = height;
  image->rgba.resize(count * 4);
  const uint8_t* in = bytes.data() + start;
  for (size_t i = 0; i < count; ++i) {
    // TGA stores blue first, so red and blue change places.
    image->rgba[i * 4] = in[i * 3 + 2];
    image->rgba[i * 4 + 1] = in[i * 3 + 1];
    image->rgba[i * 4 + 2] = in[i * 3];
    image->rgba[i * 4 + 3] = 255;
  }
  return true;
}

bool DecodePng(std::span<const uint8_t> bytes, TTexImage* image, char* error, size_t errorsize) {
  png_image png;
  // libpng's simplified reader wants the record zeroed and its version set before the first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) {
    Str_Format(error, errorsize, "%s", png.message);
    return false;
  }
  if (!SizeOk(static_cast<int>(png.width), static_cast<int>(png.height), error, errorsize)) {
    // A successful begin leaves libpng holding memory, so leaving before the finish call must
    // release it.
    png_image_free(&png);
    return false;
  }
  // Must be set before the size is computed and the read finished: it makes libpng convert grey,
  // palette and 16-bit pictures to four bytes a pixel.
  png.format = PNG_FORMAT_RGBA;
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->rgba.resize(PNG_IMAGE_SIZE(png));
  // The zero stride means tightly packed rows, top row first.
  if (png_image_finish_read(&png, nullptr, image->rgba.data(), 0, nullptr) == 0) {
    Str_Format(error, errorsize, "%s", png.message);
    png_image_free(&png);
    return false;
  }
  return true;
}

// libjpeg reports errors through error_exit, which must not return: it
// jumps back into DecodeJpeg with the message kept.
struct TJpegError {
  // Must stay the first member, because JpegErrorExit casts libjpeg's pointer to it back to the
  // whole record.
  jpeg_error_mgr manager;
  jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr info) {
  TJpegError* error = reinterpret_cast<TJpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  longjmp(error->back, 1);
}

// Replaces the handler for warnings and trace messages, so they print nothing and do not stop the
// decoding.
void JpegQuiet(j_common_ptr, int) {}

// Only plain records live across the jump; the pixels go into the caller's
// image, whose vector outlives it.
bool DecodeJpeg(std::span<const uint8_t> bytes, TTexImage* image, char* error, size_t errorsize) {
  jpeg_decompress_struct info;
  TJpegError jerr;
  info.err = jpeg_std_error(&jerr.manager);
  // Both overrides come after jpeg_std_error, which fills in every handler and would undo them.
  jerr.manager.error_exit = JpegErrorExit;
  jerr.manager.emit_message = JpegQuiet;
  jerr.message[0] = 0;
  // Gives 0 when the return point is set and 1 when JpegErrorExit jumps back, so this block runs
  // only after a libjpeg error.
  if (setjmp(jerr.back) != 0) {
    jpeg_destroy_decompress(&info);
    Str_Format(error, errorsize, "%s", jerr.message);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // Takes effect only between reading the header and starting decompression.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const int width = static_cast<int>(info.output_width);
  const int height = static_cast<int>(info.output_height);
  if (info.output_components != 3 || !SizeOk(width, height, error, errorsize)) {
    // With a wrong component count SizeOk was not called, so the message has to be written here;
    // otherwise SizeOk has already written it.
    if (info.output_components != 3) Str_Format(error, errorsize, "unsupported colour layout");
    jpeg_destroy_decompress(&info);
    return false;
  }
  image->width = width;
  image->height = height;
  image->rgba.assign(static_cast<size_t>(width) * height * 4, 255);
  // One row is decoded into the end of its own RGBA row, then spread out.
  while (info.output_scanline < info.output_height) {
    uint8_t* row = image->rgba.data() + static_cast<size_t>(info.output_scanline) * width * 4;
    // With width 4 the row has 16 bytes and the RGB data fills bytes 4 to 15. Pixel 0 reads 4-6
    // and writes 0-3, pixel 3 reads 13-15 and writes 12-15, so writing never overtakes data still
    // to be read.
    JSAMPROW rows[1] = {row + static_cast<size_t>(width)};
    jpeg_read_scanlines(&info, rows, 1);
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = rows[0] + x * 3;
      uint8_t* q = row + x * 4;
      // The last pixels overlap their own source, so the three values are taken out before
      // anything is written.
      const uint8_t r = p[0], g = p[1], b = p[2];
      q[0] = r;
      q[1] = g;
      q[2] = b;
      q[3] = 255;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

bool Tex_DecodeImage(TImageFormat format, std::span<const uint8_t> bytes, TTexImage* image, char* error,
                     size_t errorsize) {
  *image = TTexImage{};
  bool ok = false;
  switch (format) {
    case IMG_TGA: ok = DecodeTga(bytes, image, error, errorsize); break;
    case IMG_PNG: ok = DecodePng(bytes, image, error, errorsize); break;
    case IMG_JPEG: ok = DecodeJpeg(bytes, image, error, errorsize); break;
  }
  if (!ok) *image = TTexImage{};
  return ok;
}
