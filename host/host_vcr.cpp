// The network recorder's start-up: with -record the command line is written
// to "kovra.vcr" so the run can be replayed; with -playback the recorded
// command line replaces the program's own. The file stays open for the
// recorder's events.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "net.h"
#include "sizebuf.h"
#include "sys.h"

int vcr_file = -1;

namespace {

// Longest recorded argument, terminator included.
constexpr int VCR_MAXARGLENGTH = 1024;

// The recorded argument list, kept for the whole run.
std::vector<std::string> vcr_texts;
std::vector<const char*> vcr_argv;

int32_t ReadLong(int handle) {
  uint8_t bytes[4];
  if (Sys_ReadFile(handle, bytes, 4) != 4) Sys_Fatal("Truncated vcr file\n");
  TByteReader reader = BR_Start(bytes);
  return BR_GetLong(reader);
}

void WriteLong(int handle, int32_t value) {
  const int32_t stored = LE_Long(value);
  Sys_WriteFile(handle, &stored, 4);
}

void StartPlayback(int* argc, const char*** argv) {
  if (com_argcount != 2) Sys_Fatal("No other parameters allowed with -playback\n");
  int handle = -1;
  Sys_OpenForRead(VCR_FILENAME, &handle);
  if (handle == -1) Sys_Fatal("playback file not found\n");
  if (static_cast<uint32_t>(ReadLong(handle)) != VCR_SIGNATURE) Sys_Fatal("Invalid signature in vcr file\n");
  const int32_t count = ReadLong(handle);
  if (count < 0 || count > COM_MAXARGS - 1)
    Sys_Fatal("Invalid argument count %d in vcr file (0 to %d)\n", count, COM_MAXARGS - 1);
  // Room for entry 0 and every recorded entry.
  vcr_texts.assign(static_cast<size_t>(count), std::string());
  vcr_argv.assign(static_cast<size_t>(count) + 1, nullptr);
  vcr_argv[0] = (*argv)[0];
  std::vector<char> text;
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t length = ReadLong(handle);
    if (length < 1 || length > VCR_MAXARGLENGTH)
      Sys_Fatal("Invalid argument length %d in vcr file (1 to %d)\n", length, VCR_MAXARGLENGTH);
    text.assign(static_cast<size_t>(length), 0);
    if (Sys_ReadFile(handle, text.data(), length) != length) Sys_Fatal("Truncated vcr file\n");
    vcr_texts[i - 1].assign(text.data(), strnlen(text.data(), text.size()));
    vcr_argv[i] = vcr_texts[i - 1].c_str();
  }
  vcr_file = handle;
  *argc = count + 1;
  *argv = vcr_argv.data();
}

// Writes the command line with -record turned into -playback, so that the
// file replays with the same arguments.
void StartRecording(int record, int argc, const char* const* argv) {
  const int handle = Sys_OpenForWrite(VCR_FILENAME);
  WriteLong(handle, static_cast<int32_t>(VCR_SIGNATURE));
  WriteLong(handle, argc - 1);
  for (int i = 1; i < argc; ++i) {
    const char* text = i == record ? "-playback" : argv[i];
    const int length = static_cast<int>(std::strlen(text)) + 1;
    WriteLong(handle, length);
    Sys_WriteFile(handle, text, length);
  }
  vcr_file = handle;
}

}  // namespace

void VCR_Startup(int* argc, const char*** argv) {
  if (COM_FindArg("-playback") != 0) {
    StartPlayback(argc, argv);
    return;
  }
  const int record = COM_FindArg("-record");
  if (record != 0) StartRecording(record, *argc, *argv);
}
