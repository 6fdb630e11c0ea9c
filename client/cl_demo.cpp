// Demos: recording what the server sends, playing it back in place of a
// connection, and CL_GetMessage, the one place the client takes its next
// server message from.
//
// Demo file: the forced CD track as a text line ("%d\n"), then blocks of
// long length, three float view angles and the message bytes.
#include <cstring>

#include "client.h"
#include "cmd.h"
#include "common.h"
#include "console.h"
#include "files.h"
#include "host.h"
#include "net.h"
#include "sizebuf.h"
#include "sys.h"

namespace {

int demo_remaining = 0;  // bytes of the demo left to read (it may sit in a pack)

bool ReadDemo(void* out, int count) {
  if (count > demo_remaining) return false;
  if (File_Read(out, 1, static_cast<size_t>(count), cls.demofile) != static_cast<size_t>(count)) return false;
  demo_remaining -= count;
  return true;
}

int ReadDemoByte() {
  uint8_t c = 0;
  return ReadDemo(&c, 1) ? c : -1;
}

void PutLong(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLong(const uint8_t* p) {
  return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The next block of a demo into net_incoming: 1, or 0 at the end.
int ReadDemoMessage() {
  uint8_t header[16];
  if (!ReadDemo(header, 16)) {
    CL_EndDemoPlayback();
    return 0;
  }
  const auto length = static_cast<int32_t>(GetLong(header));
  for (int i = 0; i < 3; i++) {
    cl.mviewangles[1][i] = cl.mviewangles[0][i];
    const uint32_t bits = GetLong(header + 4 + 4 * i);
    std::memcpy(&cl.mviewangles[0][i], &bits, 4);
  }
  if (length > MAX_MSGLEN || length < 0) Sys_Fatal("Demo message > MAX_MSGLEN");
  SZ_Reset(&net_incoming);
  if (!ReadDemo(SZ_GetSpace(&net_incoming, length), length)) {
    CL_EndDemoPlayback();
    return 0;
  }
  return 1;
}

// The first line: a signed number built digit by digit (any other character
// adds its code less that of '0', as the format always did).
int ReadForcedTrack() {
  bool negative = false;
  int64_t track = 0;
  for (int c; (c = ReadDemoByte()) != -1 && c != '\n' && c != '\r';) {
    if (c == '-') {
      negative = true;
      continue;
    }
    track = track * 10 + (c - '0');
    if (track > 1000000 || track < -1000000) track = 0;  // nothing sensible: no forced track
  }
  return static_cast<int>(negative ? -track : track);
}

bool FromConsole() { return cmd_origin == CMD_FROM_BUFFER; }

void Cmd_Record() {
  if (!FromConsole()) return;
  const int c = Cmd_ArgCount();
  if (c < 2 || c > 4) {
    Con_Write("record <demoname> [<map> [cd track]]\n");
    return;
  }
  if (Str_Find(Cmd_ArgText(1), "..") != nullptr) {
    Con_Write("Relative pathnames are not allowed.\n");
    return;
  }
  if (c == 2 && cls.state == CS_CONNECTED) {
    Con_Write("Can not record - already connected to server\nClient demo recording must be started before connecting\n");
    return;
  }
  char name[MAX_OSPATH], path[MAX_OSPATH];
  if (!FS_CheckWriteName(Cmd_ArgText(1), ".dem", name, sizeof name) || !FS_GamePath(name, path, sizeof path)) return;
  int track = -1;
  if (c == 4) {
    track = Str_ToInt(Cmd_ArgText(3));
    Con_Write("Forcing CD track to %d\n", track);
  }
  if (c > 2) Cmd_RunLine(COM_Format("map %s", Cmd_ArgText(2)), CMD_FROM_BUFFER);

  Con_Write("recording to %s\n", path);
  cls.demofile = File_Open(path, "wb");
  if (cls.demofile == -1) {
    Con_Write("ERROR: couldn't open.\n");
    return;
  }
  cls.forcetrack = track;
  File_Print(cls.demofile, "%d\n", track);
  cls.demorecording = true;
}

void Cmd_Stop() {
  if (!FromConsole()) return;
  if (!cls.demorecording) {
    Con_Write("Not recording a demo.\n");
    return;
  }
  CL_StopRecording();
}

// Starts playing a demo; false when it cannot be opened.
bool StartPlayback(const char* usage) {
  if (Cmd_ArgCount() != 2) {
    Con_Write("%s", usage);
    return false;
  }
  CL_DropConnection();
  char name[MAX_OSPATH];
  Str_Copy(name, Cmd_ArgText(1));
  COM_AddExtension(name, sizeof name, ".dem");
  Con_Write("Playing demo from %s.\n", name);
  int stream = -1;
  const int length = FS_CheckName(name) ? FS_OpenStream(name, &stream) : -1;
  if (length < 0) {
    Con_Write("ERROR: couldn't open.\n");
    cls.demonum = -1;
    return false;
  }
  cls.demofile = stream;
  demo_remaining = length;
  cls.demoplayback = true;
  cls.state = CS_CONNECTED;
  cls.forcetrack = ReadForcedTrack();
  return true;
}

void Cmd_PlayDemo() {
  if (!FromConsole()) return;
  StartPlayback("play <demoname> : plays a demo\n");
}

void Cmd_TimeDemo() {
  if (!FromConsole()) return;
  if (!StartPlayback("timedemo <demoname> : gets demo speeds\n")) return;
  cls.timedemo = true;
  cls.td_startframe = host_framesrun;
  cls.td_lastframe = -1;
}

}  // namespace

void CL_SetupDemo() {
  Cmd_AddCommand("record", Cmd_Record);
  Cmd_AddCommand("stop", Cmd_Stop);
  Cmd_AddCommand("playdemo", Cmd_PlayDemo);
  Cmd_AddCommand("timedemo", Cmd_TimeDemo);
}

int CL_GetMessage() {
  if (cls.demoplayback) {
    if (cls.signon == SIGNON_STAGES) {
      if (cls.timedemo) {
        if (host_framesrun == cls.td_lastframe) return 0;  // one message a frame
        cls.td_lastframe = host_framesrun;
        if (host_framesrun == cls.td_startframe + 1) cls.td_starttime = static_cast<float>(host_realtime);
      } else if (cl.time <= cl.mtime[0]) {
        return 0;
      }
    }
    return ReadDemoMessage();
  }

  int result = 0;
  for (;;) {
    result = NET_GetMessage(cls.netcon);
    if (result != 1 && result != 2) return result;
    if (net_incoming.size != 1 || net_incoming.data[0] != svc_nop) break;
    Con_DevPrint("<-- server to client keepalive\n");
  }
  if (cls.demorecording) CL_StoreDemoMessage();
  return result;
}

void CL_StoreDemoMessage() {
  uint8_t header[16];
  PutLong(header, static_cast<uint32_t>(net_incoming.size));
  for (int i = 0; i < 3; i++) {
    uint32_t bits = 0;
    std::memcpy(&bits, &cl.viewangles[i], 4);
    PutLong(header + 4 + 4 * i, bits);
  }
  File_Write(header, 1, sizeof header, cls.demofile);
  File_Write(net_incoming.data, 1, static_cast<size_t>(net_incoming.size), cls.demofile);
}

void CL_StopRecording() {
  SZ_Reset(&net_incoming);
  MSG_PutByte(&net_incoming, svc_disconnect);
  CL_StoreDemoMessage();
  File_Close(&cls.demofile);
  cls.demorecording = false;
  Con_Write("Completed demo\n");
}

void CL_EndDemoPlayback() {
  if (!cls.demoplayback) return;
  File_Close(&cls.demofile);
  cls.demoplayback = false;
  cls.state = CS_DISCONNECTED;
  if (!cls.timedemo) return;
  cls.timedemo = false;
  const int frames = host_framesrun - cls.td_startframe - 1;
  double time = host_realtime - cls.td_starttime;
  if (time == 0) time = 1;
  Con_Write("%d frames %5.1f seconds %5.1f fps\n", frames, time, frames / time);
}
