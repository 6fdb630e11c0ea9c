// The network recorder: with -record, the command line and every network
// event the layer sees go to "kovra.vcr"; with -playback, a driver answers
// every network call from that file and stops the program as soon as the
// calls differ from the recorded ones.
//
// File (little-endian): the header the host's start-up writes and reads
// (signature, arguments), then events, each a double time, long operation,
// long socket key and the operation's fields.
// Events are stamped with the host's game clock, which a run with a fixed
// host_framerate repeats.
//
// The file is outside input when it is played back: every length and count
// is checked before it is used.
#include <cstring>

#include "common.h"
#include "console.h"
#include "host.h"
#include "net_drivers.h"
#include "sizebuf.h"
#include "sys.h"

namespace {

constexpr int VCR_HEADERSIZE = 16;  // time, operation, key

struct TVcrEvent {
  double time = 0.0;
  int op = 0;
  uint32_t key = 0;
};

TVcrEvent vcr_next;    // playback: the header of the next record
bool vcr_atend = false;  // the file held no record at all
// Playback: the game clock of this run less that of the recording. The
// clock's first frame runs on real time (the command line's host_framerate
// takes effect only after it), so the two runs may drift apart in the first
// frames that have records; the offset follows them there, and from then on a
// run at the same frame rate keeps in step with the recording.
constexpr int VCR_ALIGNFRAMES = 2;
constexpr double VCR_TIMETOLERANCE = 1e-6;
int vcr_alignedframes = 0;
double vcr_lastrecordedtime = 0.0;
double vcr_offset = 0.0;

bool SameTime() {
  if (vcr_alignedframes < VCR_ALIGNFRAMES && (vcr_alignedframes == 0 || vcr_next.time != vcr_lastrecordedtime)) {
    vcr_alignedframes++;
    vcr_lastrecordedtime = vcr_next.time;
    vcr_offset = host_clock - vcr_next.time;
  }
  const double d = host_clock - vcr_offset - vcr_next.time;
  return d < VCR_TIMETOLERANCE && d > -VCR_TIMETOLERANCE;
}

// --- encoding ---------------------------------------------------------------------------

void PutLong(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLong(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

void WriteLong(uint32_t v) {
  uint8_t b[4];
  PutLong(b, v);
  Sys_WriteFile(vcr_file, b, 4);
}

void WriteHeader(int op, uint32_t key) {
  uint8_t b[VCR_HEADERSIZE];
  uint64_t bits = 0;
  const double time = host_clock;
  std::memcpy(&bits, &time, 8);
  PutLong(b, static_cast<uint32_t>(bits));
  PutLong(b + 4, static_cast<uint32_t>(bits >> 32));
  PutLong(b + 8, static_cast<uint32_t>(op));
  PutLong(b + 12, key);
  Sys_WriteFile(vcr_file, b, VCR_HEADERSIZE);
}

// Reads exactly count bytes; false at the end of the file.
bool ReadBytes(void* out, int count) { return Sys_ReadFile(vcr_file, out, count) == count; }

uint32_t ReadLong(const char* what) {
  uint8_t b[4];
  if (!ReadBytes(b, 4)) Sys_Fatal("%s", what);
  return GetLong(b);
}

// --- playback -------------------------------------------------------------------------

void DecodeHeader(const uint8_t* b) {
  const uint64_t bits = GetLong(b) | (static_cast<uint64_t>(GetLong(b + 4)) << 32);
  std::memcpy(&vcr_next.time, &bits, 8);
  vcr_next.op = static_cast<int>(GetLong(b + 8));
  vcr_next.key = GetLong(b + 12);
  if (vcr_next.op < VCR_EV_CONNECT || vcr_next.op > VCR_EV_CANSEND) Sys_Fatal("VCR_ReadNext: bad op");
}

// The header of the next record; the end of the file ends the playback.
void ReadNext() {
  uint8_t b[VCR_HEADERSIZE];
  if (vcr_atend || !ReadBytes(b, VCR_HEADERSIZE)) Sys_Fatal("=== END OF PLAYBACK===\n");
  DecodeHeader(b);
}

[[noreturn]] void Mismatch(int op, uint32_t key) {
  Con_DevPrint("recorded: operation %d at %f for socket %u; played: operation %d at %f for socket %u\n", vcr_next.op,
               vcr_next.time, vcr_next.key, op, host_clock - vcr_offset, key);
  Sys_Fatal("VCR missmatch");
}

// The next record must be this operation, now, for this socket.
void Expect(int op, uint32_t key) {
  if (vcr_atend) Sys_Fatal("=== END OF PLAYBACK===\n");
  if (!SameTime() || vcr_next.op != op || vcr_next.key != key) Mismatch(op, key);
}

// A recorded result of a send or can-send.
int ReadResult(int op, const ksocket* sock) {
  Expect(op, sock->vcrkey);
  const int result = static_cast<int>(ReadLong("=== END OF PLAYBACK===\n"));
  ReadNext();
  return result;
}

// A recording of a run without network events plays back as far as it goes:
// only a network call then finds the end.
int Playback_Init() {
  if (vcr_file == -1) Sys_Fatal("playback file not found\n");
  uint8_t b[VCR_HEADERSIZE];
  if (!ReadBytes(b, VCR_HEADERSIZE)) {
    vcr_atend = true;
    return 0;
  }
  DecodeHeader(b);
  return 0;
}

void Playback_Listen(bool) {}
void Playback_Search(bool) {}
ksocket* Playback_Connect(const char*) { return nullptr; }
void Playback_Close(ksocket*) {}
void Playback_Shutdown() {}
bool Playback_CanSendDatagram(ksocket*) { return true; }

ksocket* Playback_Accept() {
  if (vcr_atend) Sys_Fatal("=== END OF PLAYBACK===\n");
  if (!SameTime() || vcr_next.op != VCR_EV_CONNECT) Mismatch(VCR_EV_CONNECT, 0);
  const uint32_t key = vcr_next.key;
  if (key == 0) {
    ReadNext();
    return nullptr;
  }
  char address[NET_NAMELEN];
  if (!ReadBytes(address, NET_NAMELEN)) Sys_Fatal("=== END OF PLAYBACK===\n");
  address[NET_NAMELEN - 1] = 0;
  ksocket* sock = NET_AllocKSocket();
  if (sock == nullptr) Mismatch(VCR_EV_CONNECT, key);
  sock->vcrkey = key;
  Str_Copy(sock->addrtext, address);
  ReadNext();
  return sock;
}

int Playback_GetMessage(ksocket* sock) {
  Expect(VCR_EV_GETMESSAGE, sock->vcrkey);
  const int result = static_cast<int>(ReadLong("=== END OF PLAYBACK===\n"));
  if (result > 0) {
    const int length = static_cast<int>(ReadLong("=== END OF PLAYBACK===\n"));
    if (length < 0 || length > net_incoming.capacity) Sys_Fatal("VCR: message of %d bytes in vcr file", length);
    SZ_Reset(&net_incoming);
    uint8_t* bytes = SZ_GetSpace(&net_incoming, length);
    if (!ReadBytes(bytes, length)) Sys_Fatal("=== END OF PLAYBACK===\n");
  }
  ReadNext();
  return result;
}

int Playback_SendMessage(ksocket* sock, const TSizeBuf*) { return ReadResult(VCR_EV_SENDMESSAGE, sock); }
bool Playback_CanSend(ksocket* sock) { return ReadResult(VCR_EV_CANSEND, sock) != 0; }

}  // namespace

const TNetDriver vcr_playback_driver = {
    "Playback",           false,
    Playback_Init,        Playback_Listen,
    Playback_Search,      Playback_Connect,
    Playback_Accept,      Playback_GetMessage,
    Playback_SendMessage, Playback_SendMessage,
    Playback_CanSend,     Playback_CanSendDatagram,
    Playback_Close,       Playback_Shutdown,
    0,
};

void VCR_RecordConnect(const ksocket* sock) {
  if (vcr_file == -1) return;
  WriteHeader(VCR_EV_CONNECT, sock != nullptr ? sock->vcrkey : 0);
  if (sock == nullptr) return;
  char address[NET_NAMELEN] = {};
  Str_Copy(address, sock->addrtext);
  Sys_WriteFile(vcr_file, address, NET_NAMELEN);
}

void VCR_RecordGetMessage(uint32_t key, int result) {
  if (vcr_file == -1) return;
  WriteHeader(VCR_EV_GETMESSAGE, key);
  WriteLong(static_cast<uint32_t>(result));
  if (result <= 0) return;
  WriteLong(static_cast<uint32_t>(net_incoming.size));
  Sys_WriteFile(vcr_file, net_incoming.data, net_incoming.size);
}

void VCR_RecordSend(uint32_t key, int result) {
  if (vcr_file == -1) return;
  WriteHeader(VCR_EV_SENDMESSAGE, key);
  WriteLong(static_cast<uint32_t>(result));
}

void VCR_RecordCanSend(uint32_t key, bool result) {
  if (vcr_file == -1) return;
  WriteHeader(VCR_EV_CANSEND, key);
  WriteLong(result ? 1u : 0u);
}

void VCR_Close() {
  if (vcr_file == -1) return;
  Con_Write("Closing vcrfile.\n");
  Sys_CloseFile(vcr_file);
  vcr_file = -1;
}
