// The C-like file layer (File_*) and text files (Text_*): small integer
// handles over standard streams, for saved games, demos, the configuration,
// mesh caches and streams opened through the search path.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "common.h"
#include "files.h"

namespace {

// Hands out small integers that index one shared table of standard streams, so callers never hold
// a stream pointer. Opening takes the first free slot, reading and writing look the stream up
// again on each call, and closing frees the slot and sets the caller's handle to -1. A handle that
// is out of range or closed is answered with a failure value, or ignored by the print calls.
// Text_OpenReplace writes to a temporary file beside the target, and the close that follows
// decides whether it takes the target's place.
struct TOpenFile {
  std::FILE* stream = nullptr;
  bool text = false;
  std::string replaces;  // Text_OpenReplace: the file the finished text takes the place of
};

// The index is the handle. A slot is free exactly when its stream is null, so closing must reset
// it.
TOpenFile file_table[FILE_MAXOPEN];

// '\' separators are taken as '/'.
std::string LocalPath(const char* path) {
  std::string local = path ? path : "";
  for (char& c : local)
    if (c == '\\') c = '/';
  return local;
}

// The slot is looked for before the file is opened, so a full table returns -1 without creating or
// truncating anything on disk.
int OpenSlot(const char* path, const char* stdmode, bool text) {
  int slot = 0;
  while (slot < FILE_MAXOPEN && file_table[slot].stream) slot++;
  if (slot == FILE_MAXOPEN) return -1;
  std::FILE* stream = std::fopen(LocalPath(path).c_str(), stdmode);
  if (!stream) return -1;
  file_table[slot] = {stream, text, {}};
  return slot;
}

std::FILE* StreamOf(int handle) {
  if (handle < 0 || handle >= FILE_MAXOPEN) return nullptr;
  return file_table[handle].stream;
}

// Closes the stream; a replacing file is moved over the one it replaces
// when every write succeeded, and removed otherwise. False on any failure.
bool CloseSlot(int* handle) {
  // The handle is set to -1 after a close, so closing twice does nothing the second time and
  // returns false.
  if (!handle || *handle == -1) return false;
  bool ok = false;
  if (std::FILE* stream = StreamOf(*handle)) {
    TOpenFile& f = file_table[*handle];
    ok = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    // fclose stands before the && so that it runs even when the flush failed; otherwise the stream
    // would leak. It also comes before the rename, so the file is complete and closed when it is
    // moved.
    ok = std::fclose(stream) == 0 && ok;
    if (!f.replaces.empty()) {
      const std::string temporary = f.replaces + ".new";
      if (ok) ok = std::rename(temporary.c_str(), f.replaces.c_str()) == 0;
      if (!ok) std::remove(temporary.c_str());
    }
    f = {};
  }
  *handle = -1;
  return ok;
}

// A tab is not a delimiter, so it stays part of a word.
bool IsDelimiter(int c) { return c == ' ' || c == '\n' || c == '\r'; }

// Room for one formatted print: a configuration line holds a whole variable.
constexpr size_t FILE_PRINTSIZE = 4096;

void PrintTo(int handle, bool flush, const char* fmt, va_list args) {
  std::FILE* stream = StreamOf(handle);
  if (!stream) return;
  char text[FILE_PRINTSIZE];
  // The returned length is what was stored, at most 4095 characters, so fwrite never reads past
  // the buffer. Longer text is cut.
  int length = Str_FormatV(text, sizeof(text), fmt, args);
  std::fwrite(text, 1, static_cast<size_t>(length), stream);
  if (flush) std::fflush(stream);
}

}  // namespace

int File_Open(const char* path, const char* mode) {
  if (!mode) return -1;
  if (!std::strcmp(mode, "r") || !std::strcmp(mode, "rb")) return OpenSlot(path, "rb", false);
  if (!std::strcmp(mode, "w") || !std::strcmp(mode, "wb")) return OpenSlot(path, "wb", false);
  return -1;
}

void File_Close(int* handle) { CloseSlot(handle); }

size_t File_Read(void* buffer, size_t size, size_t count, int handle) {
  std::FILE* stream = StreamOf(handle);
  // Returns whole items, not bytes: 10 bytes left with a size of 4 give 2.
  if (!stream || size == 0) return 0;
  return std::fread(buffer, size, count, stream);
}

size_t File_Write(const void* buffer, size_t size, size_t count, int handle) {
  std::FILE* stream = StreamOf(handle);
  if (!stream || size == 0) return 0;
  return std::fwrite(buffer, size, count, stream);
}

bool File_Seek(int handle, long offset, TSeekOrigin origin) {
  std::FILE* stream = StreamOf(handle);
  if (!stream) return false;
  int whence = origin == TSeekOrigin::Start ? SEEK_SET : origin == TSeekOrigin::Current ? SEEK_CUR : SEEK_END;
  return std::fseek(stream, offset, whence) == 0;
}

int File_ReadByte(int handle) {
  std::FILE* stream = StreamOf(handle);
  if (!stream) return -1;
  int c = std::fgetc(stream);
  return c == EOF ? -1 : c;
}

const char* File_ReadWord(int handle) {
  // Shared by all calls and handles: the next call overwrites the word, so a caller that keeps it
  // must copy it.
  static char word[1024];
  std::FILE* stream = StreamOf(handle);
  if (!stream) return nullptr;
  int c = std::fgetc(stream);
  while (c != EOF && IsDelimiter(c)) c = std::fgetc(stream);
  if (c == EOF) return nullptr;
  size_t length = 0;
  while (c != EOF && !IsDelimiter(c) && length < sizeof(word) - 1) {
    word[length++] = static_cast<char>(c);
    c = std::fgetc(stream);
  }
  // A word of 1500 characters comes back as 1023 and then 477. Without the push-back the character
  // that did not fit would be lost. A delimiter that ends a word is consumed.
  if (c != EOF && !IsDelimiter(c)) std::ungetc(c, stream);  // a longer word goes on next call
  word[length] = 0;
  return word;
}

void File_Print(int handle, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  PrintTo(handle, false, fmt, args);
  va_end(args);
}

bool File_Delete(const char* path) { return std::remove(LocalPath(path).c_str()) == 0; }

int Text_Open(const char* path, const char* mode) {
  if (!mode) return -1;
  // Opened in binary so that line ends arrive unchanged; Text_ReadChar does the translation the
  // same way on every platform.
  if (!std::strcmp(mode, "r")) return OpenSlot(path, "rb", true);
  if (!std::strcmp(mode, "w")) return OpenSlot(path, "wb", true);
  return -1;
}

void Text_Print(int handle, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  PrintTo(handle, true, fmt, args);
  va_end(args);
}

int Text_ReadChar(int handle) {
  std::FILE* stream = StreamOf(handle);
  if (!stream) return -1;
  int c = std::fgetc(stream);
  // "\r\n" becomes one '\n'. A '\r' followed by something else is returned as it is, and the
  // character after it goes back to the stream.
  if (c == '\r') {
    int next = std::fgetc(stream);
    if (next == '\n') return '\n';
    if (next != EOF) std::ungetc(next, stream);
  }
  return c == EOF ? -1 : c;
}

bool Text_ReadLine(int handle, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  int c = Text_ReadChar(handle);
  if (c == -1) return false;
  size_t length = 0;
  // The loop runs to the end of the line even when the buffer is full, so the rest of a long line
  // is dropped and not taken for the next one. An empty line gives true with an empty string;
  // false means nothing was left to read.
  for (; c != -1 && c != '\n'; c = Text_ReadChar(handle))
    if (length < size - 1) out[length++] = static_cast<char>(c);
  out[length] = 0;
  return true;
}

// Takes a whole line, not just the number. At the end of the file it returns 0, which looks the
// same as a stored 0.
float Text_ReadFloat(int handle) {
  char line[1024];
  return Text_ReadLine(handle, line, sizeof(line)) ? Str_ToFloatStrict(line) : 0.0f;
}

int Text_ReadInt(int handle) {
  char line[1024];
  return Text_ReadLine(handle, line, sizeof(line)) ? Str_ToIntStrict(line) : 0;
}

void Text_Close(int* handle) { CloseSlot(handle); }

int Text_OpenReplace(const char* path) {
  const std::string final = LocalPath(path);
  // The suffix must match the one CloseSlot builds. The old file stays untouched while the new
  // text is being written.
  const int handle = OpenSlot((final + ".new").c_str(), "wb", true);
  if (handle >= 0) file_table[handle].replaces = final;
  return handle;
}

// Same close as Text_Close, but it reports whether the text was written and moved into place.
bool Text_Finish(int* handle) { return CloseSlot(handle); }
