#include "support/client_harness.h"

#include <cstring>
#include <map>
#include <string>

#include "client.h"
#include "common.h"
#include "console.h"
#include "files.h"
#include "cvar.h"
#include "host.h"
#include "net.h"
#include "protocol.h"
#include "server.h"
#include "support/fixtures.h"
#include "support/net_peer.h"

namespace ClientTest {

namespace {

ksocket* server_end = nullptr;

// Stand-in models: distinct addresses, one per name.
std::map<std::string, std::string>& StandIns() {
  // Map nodes do not move when others are added, so a pointer into a stored name stays good while
  // more names are loaded.
  static std::map<std::string, std::string> models;
  return models;
}

TModel* LoadStandIn(const char* name) {
  // A name containing "missing" plays a model that fails to load. It gets no entry, so
  // StandInModel gives null for it too.
  if (std::string(name).find("missing") != std::string::npos) return nullptr;
  std::string& slot = StandIns()[name];
  if (slot.empty()) slot = name;
  return reinterpret_cast<TModel*>(slot.data());
}

// The pointer really leads to the name's text, so reading a TModel field through it would read
// characters.
const char* StandInName(const TModel* model) { return reinterpret_cast<const char*>(model); }

}  // namespace

void StartClient() {
  static bool started = false;
  if (started) return;
  started = true;
  NetTest::StartNetwork({"-noudp", "-noipx"});
  Cvar_RegisterVariable(developer);
  CL_Setup();
  // The hooks are set after CL_Setup, so nothing it stores there can replace them.
  cl_hooks.loadmodel = LoadStandIn;
  cl_hooks.modelname = StandInName;
  cl_hooks.modelflags = [](const TModel*) { return 0; };
  cl_hooks.modelrandomsync = [](const TModel*) { return false; };
  cl_colormap = TestColormap();
}

void Connect(int signon) {
  StartClient();
  sv.active = false;
  if (cls.netcon == nullptr || cls.netcon->disconnected) {
    cls.netcon = NET_OpenConnection("local");
    server_end = NET_AcceptConnections();
  }
  // Messages left over from an earlier test are read off here, so that the next one starts with an
  // empty server end.
  while (NET_GetMessage(server_end) > 0) {
  }
  CL_ResetLevel();
  cls.state = CS_CONNECTED;
  cls.signon = signon;
  cls.demoplayback = false;
}

ksocket* ServerEnd() { return server_end; }

TMessage::TMessage() {
  buf.data = storage;
  buf.capacity = sizeof storage;
}
TMessage::TMessage(const TMessage& other) { *this = other; }
TMessage& TMessage::operator=(const TMessage& other) {
  if (this == &other) return *this;
  std::memcpy(storage, other.storage, sizeof storage);
  buf = other.buf;
  buf.data = storage;  // the copy's own bytes
  return *this;
}
TMessage& TMessage::Byte(int v) {
  MSG_PutByte(&buf, v);
  return *this;
}
TMessage& TMessage::Char(int v) {
  MSG_PutChar(&buf, v);
  return *this;
}
TMessage& TMessage::Short(int v) {
  MSG_PutShort(&buf, v);
  return *this;
}
TMessage& TMessage::Long(int v) {
  MSG_PutLong(&buf, v);
  return *this;
}
TMessage& TMessage::Float(float v) {
  MSG_PutFloat(&buf, v);
  return *this;
}
TMessage& TMessage::Str(const char* s) {
  MSG_PutString(&buf, s);
  return *this;
}
TMessage& TMessage::Coord(float v) {
  MSG_PutCoord(&buf, v);
  return *this;
}
TMessage& TMessage::Angle(float v) {
  MSG_PutAngle(&buf, v);
  return *this;
}
std::string TMessage::bytes() const {
  return std::string(reinterpret_cast<const char*>(buf.data), static_cast<size_t>(buf.size));
}

// The console's log file catches what is printed without making the program
// a dedicated server, for which Host_Error would be fatal. Each print lands
// in it followed by a line feed.
std::string ParseCapturing(const TMessage& m, std::string* printed) {
  static const std::string dir = Fixtures::MakeTempDir("kovra-client");
  const std::string log = dir + "/kconsole.log";
  // fs_gamedir is global: it is saved here and put back after the parse, also when a THostError
  // ended it.
  char saved[sizeof fs_gamedir];
  Str_Copy(saved, fs_gamedir);
  Str_Copy(fs_gamedir, dir.c_str());
  // Without this, text from an earlier capture would show up in this one.
  Fixtures::RemoveTree(log);
  con_debuglog = printed != nullptr;
  SZ_Reset(&net_incoming);
  SZ_Append(&net_incoming, m.buf.data, m.buf.size);
  std::string error;
  try {
    CL_ParseServerMessage();
  } catch (const THostError& e) {
    error = e.message;
  }
  con_debuglog = false;
  Str_Copy(fs_gamedir, saved);
  if (printed != nullptr) *printed = Fixtures::ReadFile(log);
  return error;
}

std::string Parse(const TMessage& m) { return ParseCapturing(m, nullptr); }

TMessage ServerInfo(const std::vector<std::string>& models, const std::vector<std::string>& sounds, int maxclients) {
  TMessage m;
  m.Byte(svc_serverinfo).Long(PROTOCOL_VERSION).Byte(maxclients).Byte(0).Str("Test Level");
  for (const std::string& name : models) m.Str(name.c_str());
  // A zero byte ends the list, so an empty name among the models would end it early.
  m.Byte(0);
  for (const std::string& name : sounds) m.Str(name.c_str());
  m.Byte(0);
  return m;
}

// Looks before loading, because LoadStandIn would add the name and make it seem loaded.
TModel* StandInModel(const char* name) { return StandIns().count(name) ? LoadStandIn(name) : nullptr; }

uint8_t* TestColormap() {
  static uint8_t map[64 * 256 + 1];
  // Sums wrap at 256: row 2, entry 255 gives 257 & 255 = 1.
  for (int r = 0; r < 64; r++)
    for (int j = 0; j < 256; j++) map[r * 256 + j] = static_cast<uint8_t>((j + r) & 255);
  return map;
}

}  // namespace ClientTest
