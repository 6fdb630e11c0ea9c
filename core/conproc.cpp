// KHOST: a parent process drives the dedicated console through a shared
// buffer. The parent reads an 80-column screen buffer of our own that mirrors
// what the dedicated console shows, and types into the console by writing
// text that the line editor then takes key by key.
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "console.h"
#include "sys.h"

namespace {

// Shared between the main thread (output, input taken) and the KHOST thread
// (requests); everything below is guarded by conproc_lock.
std::mutex conproc_lock;

struct TConScreen {
  int lines = CONPROC_DEFAULTLINES;
  std::vector<char> cells = std::vector<char>(CONPROC_DEFAULTLINES * CONPROC_COLUMNS, ' ');
  int row = 0;
  int column = 0;
};

TConScreen conproc_screen;
std::deque<char> conproc_input;
bool conproc_active = false;

char* Line(int row) { return &conproc_screen.cells[static_cast<size_t>(row) * CONPROC_COLUMNS]; }

void NewLine() {
  conproc_screen.column = 0;
  if (++conproc_screen.row < conproc_screen.lines) return;
  // Scroll everything up one line; the bottom line starts blank.
  std::memmove(Line(0), Line(1), static_cast<size_t>(conproc_screen.lines - 1) * CONPROC_COLUMNS);
  std::memset(Line(conproc_screen.lines - 1), ' ', CONPROC_COLUMNS);
  conproc_screen.row = conproc_screen.lines - 1;
}

void PutChar(unsigned char c) {
  switch (c) {
    case '\n': NewLine(); return;
    case '\r': conproc_screen.column = 0; return;
    case '\b':
      if (conproc_screen.column > 0) --conproc_screen.column;
      return;
    default: break;
  }
  if (c < 32) return;
  Line(conproc_screen.row)[conproc_screen.column] = static_cast<char>(c);
  if (++conproc_screen.column == CONPROC_COLUMNS) NewLine();
}

// Resizes keeping the bottom lines (the most recent output).
void Resize(int lines) {
  std::vector<char> cells(static_cast<size_t>(lines) * CONPROC_COLUMNS, ' ');
  const int kept = std::min(lines, conproc_screen.row + 1);
  const int from = conproc_screen.row + 1 - kept;
  std::memcpy(cells.data(), Line(from), static_cast<size_t>(kept) * CONPROC_COLUMNS);
  conproc_screen.cells.swap(cells);
  conproc_screen.lines = lines;
  conproc_screen.row = kept - 1;
  if (conproc_screen.row < 0) conproc_screen.row = 0;
}

int32_t GetLE32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void PutLE32(uint8_t* p, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// CONPROC_WRITE_TEXT: the zero-terminated text at offset 4, which must end
// inside the buffer. Line feeds become carriage returns in place, as Enter.
bool WriteText(uint8_t* shared, size_t size) {
  uint8_t* text = shared + 4;
  const size_t room = size - 4;
  const void* end = std::memchr(text, 0, room);
  if (end == nullptr) return false;
  for (uint8_t* p = text; p != end; ++p) {
    if (*p == '\n') *p = '\r';
    conproc_input.push_back(static_cast<char>(*p));
  }
  return true;
}

// CONPROC_READ_LINES: lines first..last inclusive, 80 characters each, as one
// zero-terminated text at offset 4; the range must lie on the screen and the
// text must fit in the buffer.
bool ReadLines(uint8_t* shared, size_t size) {
  if (size < 12) return false;
  const int32_t first = GetLE32(shared + 4);
  const int32_t last = GetLE32(shared + 8);
  if (first < 0 || last < first || last >= conproc_screen.lines) return false;
  const size_t length = static_cast<size_t>(last - first + 1) * CONPROC_COLUMNS;
  if (length + 1 > size - 4) return false;
  std::memcpy(shared + 4, Line(first), length);
  shared[4 + length] = 0;
  return true;
}

bool SetLines(uint8_t* shared, size_t size) {
  if (size < 8) return false;
  int32_t lines = GetLE32(shared + 4);
  if (lines < 1) return false;
  if (lines > CONPROC_MAXLINES) lines = CONPROC_MAXLINES;
  Resize(lines);
  return true;
}

}  // namespace

void ConProc_Serve(uint8_t* shared, size_t size) {
  if (size < 8) return;  // too small to hold a command and its answer
  std::lock_guard<std::mutex> guard(conproc_lock);
  bool ok = false;
  switch (GetLE32(shared)) {
    case CONPROC_WRITE_TEXT: ok = WriteText(shared, size); break;
    case CONPROC_READ_LINES: ok = ReadLines(shared, size); break;
    case CONPROC_GET_LINES:
      PutLE32(shared + 4, conproc_screen.lines);
      ok = true;
      break;
    case CONPROC_SET_LINES: ok = SetLines(shared, size); break;
    default: return;  // unknown commands are left unanswered
  }
  PutLE32(shared, ok ? 1 : 0);
}

void ConProc_ScreenWrite(const char* text) {
  std::lock_guard<std::mutex> guard(conproc_lock);
  for (const char* p = text; *p != 0; ++p) PutChar(static_cast<unsigned char>(*p));
}

int ConProc_TakeInput() {
  std::lock_guard<std::mutex> guard(conproc_lock);
  if (conproc_input.empty()) return -1;
  const unsigned char c = static_cast<unsigned char>(conproc_input.front());
  conproc_input.pop_front();
  return c;
}

int ConProc_ScreenLines() {
  std::lock_guard<std::mutex> guard(conproc_lock);
  return conproc_screen.lines;
}

bool ConProc_SetScreenLines(int lines) {
  if (lines < 1) return false;
  std::lock_guard<std::mutex> guard(conproc_lock);
  Resize(std::min(lines, CONPROC_MAXLINES));
  return true;
}

bool ConProc_Active() { return conproc_active; }

void ConProc_Start(int fileDescriptor, int parentEvent, int childEvent) {
  if (fileDescriptor == 0 || parentEvent == 0 || childEvent == 0) return;
  switch (Sys_KhostStart(fileDescriptor, parentEvent, childEvent, ConProc_Serve)) {
    case TKhostStart::NoDoneEvent: Con_Write("Couldn't create heventDone\n"); return;
    case TKhostStart::NoThread: Con_Write("Couldn't create KHOST thread\n"); return;
    case TKhostStart::Started: break;
  }
  conproc_active = true;
  ConProc_SetScreenLines(CONPROC_DEFAULTLINES);
}

void ConProc_Stop() {
  Sys_KhostStop();
  conproc_active = false;
}
