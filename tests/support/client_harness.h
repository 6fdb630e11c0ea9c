// The client in a test program: network layer, client set-up, a loopback
// connection standing for the server, messages built with the protocol's
// writers and parsed as if the server had sent them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sizebuf.h"

struct ksocket;
struct TModel;

namespace ClientTest {

// Once per program: core, network (loopback only) and client.
void StartClient();
// Resets the client to connected at the given signon stage with a fresh
// level, and a loopback connection to a "server" end.
void Connect(int signon);
ksocket* ServerEnd();

// A message being built.
struct TMessage {
  uint8_t storage[8192];
  TSizeBuf buf;
  TMessage();
  TMessage(const TMessage& other);
  TMessage& operator=(const TMessage& other);
  TMessage& Byte(int v);
  TMessage& Char(int v);
  TMessage& Short(int v);
  TMessage& Long(int v);
  TMessage& Float(float v);
  TMessage& Str(const char* s);
  TMessage& Coord(float v);
  TMessage& Angle(float v);
  std::string bytes() const;
};

// Puts the message into the received-message buffer and parses it. Returns
// the Host_Error text when the game ended on it, "" otherwise.
std::string Parse(const TMessage& m);
// As Parse, also capturing what the console printed.
std::string ParseCapturing(const TMessage& m, std::string* printed);

// Server information for a level with `models` (from model 1) and `sounds`,
// and the given player count; the client's models are stand-ins.
TMessage ServerInfo(const std::vector<std::string>& models, const std::vector<std::string>& sounds, int maxclients);
// The stand-in model the client loaded for a name (null when none).
TModel* StandInModel(const char* name);

// A shared colour map for tests: row r entry j holds (j + r) & 255.
uint8_t* TestColormap();

}  // namespace ClientTest
