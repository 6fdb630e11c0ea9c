// Command buffer, commands and aliases.
//
// Everything the user, a script, a key binding or a server asks of the engine
// is text queued in one buffer and run line by line once a frame. A line's
// first token names a command, an alias or a console variable.
#pragma once

#include <cstddef>
#include <functional>

struct TSizeBuf;

constexpr int CBUF_SIZE = 8192;        // bytes of queued text
constexpr int CMD_LINESIZE = 1024;     // longest line Cbuf_Run executes, with terminator
constexpr int CMD_MAXARGS = 80;        // tokens kept per line
constexpr int CMD_ALIASNAMESIZE = 32;  // alias names hold at most 31 characters
constexpr int CMD_ALIASVALUESIZE = 1024;
// Alias expansions and script executions allowed in one Cbuf_Run, so that an
// alias or script that calls itself cannot hang the frame.
constexpr int CBUF_MAXEXPANSIONS = 10000;

// Where the command being executed came from.
enum TCmdOrigin : int {
  CMD_FROM_CLIENT = 0,  // a line a connected client sent to the server
  CMD_FROM_BUFFER = 1,  // the local command buffer
};
extern TCmdOrigin cmd_origin;

using TCmdHandler = void (*)();

// --- command buffer -------------------------------------------------------

void Cbuf_Setup();
// Appends text; text that does not fit is refused whole with a message.
void Cbuf_AddText(const char* text);
// Puts text in front of what is queued; text that does not fit is refused
// whole with "Cbuf_PrependText: overflow" and the queue is kept.
void Cbuf_PrependText(const char* text);
// Executes queued lines until the buffer is empty or `wait` ran.
void Cbuf_Run();
// Alias expansions and script executions allowed in one Cbuf_Run (at least 1;
// CBUF_MAXEXPANSIONS unless changed). Test programs and fuzz targets lower it
// so that a runaway text ends sooner.
void Cbuf_SetExpansionLimit(int limit);
// Bytes queued (for tests and the console).
int Cbuf_Size();

// --- commands ---------------------------------------------------------------

// Registers stuffcmds, exec, echo, alias, cmd and wait.
void Cmd_Setup();
// Registration is allowed only until the host has finished initialising.
// The name must stay valid for the whole run.
void Cmd_AddCommand(const char* name, TCmdHandler handler);
// Exact, case-sensitive.
bool Cmd_IsCommand(const char* name);
// Calls fn with each registered command's name.
void Cmd_ForEachCommand(const std::function<void(const char*)>& fn);
// Registers cmdlist, cvarlist, help and consoledoc (Cmd_Setup does).
void Cmd_SetupHelp();
// What `help` without a name runs (the menus' help screen); without one it
// prints its usage.
void Cmd_SetHelpScreen(TCmdHandler open);
// First command (newest first) whose name begins with partial; null for an
// empty partial text or no match.
const char* Cmd_CompleteName(const char* partial);

// The current line's tokens.
int Cmd_ArgCount();
// Token i, or "" when i is out of range.
const char* Cmd_ArgText(int i);
// The rest of the line from the second token on, as typed; "" with fewer than
// two tokens.
const char* Cmd_ArgsLine();

// Splits text into the current tokens (at most CMD_MAXARGS are kept). The
// text must stay valid while the tokens are used (Cmd_ArgsLine points into it).
void Cmd_SplitLine(const char* text);
// Executes one line: a command, else an alias, else a console variable.
void Cmd_RunLine(const char* text, TCmdOrigin origin);

// Forwards the current command to the server (the `cmd` command and every
// command the client passes on).
void Cmd_SendToServer();

// How forwarded commands reach the server. The client fills this in; with
// nothing installed the client counts as not connected.
struct TCmdServerLink {
  bool (*connected)() = nullptr;    // the client has a connection
  bool (*playingdemo)() = nullptr;  // a demo is playing back (commands go nowhere)
  TSizeBuf* message = nullptr;      // the client's outgoing message
};
extern TCmdServerLink cmd_serverlink;

// --- aliases ------------------------------------------------------------------

// The value of the alias of exactly that name, or null.
const char* Cmd_AliasValue(const char* name);
