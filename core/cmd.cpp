// The command buffer, the command and alias lists and the tokenizer.
#include "cmd.h"

#include <cstring>
#include <string>

#include "common.h"
#include "console.h"
#include "cvar.h"
#include "files.h"
#include "protocol.h"
#include "sizebuf.h"
#include "sys.h"
#include "zone.h"

// Queues command text and runs it line by line. Cbuf_AddText and Cbuf_PrependText fill the queue,
// Cbuf_Run cuts off one line at a time, and Cmd_RunLine splits it into tokens and tries commands,
// then aliases, then variables. Aliases and scripts put their text at the front of the queue, so
// it runs before whatever was waiting. The tokens are shared state that the next split overwrites,
// so a handler must read them before another line is run. Cbuf_Setup must come before text is
// queued, and commands can be added only until host_ready is set.
TCmdOrigin cmd_origin = CMD_FROM_BUFFER;
TCmdServerLink cmd_serverlink;

namespace {

struct TCommand {
  TCommand* next;
  const char* name;
  TCmdHandler handler;
};

// The alias owns its value, which is freed when the alias is defined again, while the record
// itself stays in the list.
struct TAlias {
  TAlias* next;
  char name[CMD_ALIASNAMESIZE];
  char* value;  // zone text ending in "\n"
};

// The queued text is data[cbuf_read .. size): lines are taken from the front
// by moving cbuf_read, and text put in front goes into the room before it when
// there is enough, so neither moves the rest of the queue.
TSizeBuf cmd_text;
int cbuf_read = 0;
bool cmd_wait = false;
int cbuf_expansions = 0;  // alias and script expansions in the current run
int cbuf_maxexpansions = CBUF_MAXEXPANSIONS;
TCommand* cmd_functions = nullptr;
TAlias* cmd_aliases = nullptr;

// The current tokens. Each has its own slot, so tokenizing never allocates.
int cmd_argc = 0;
char cmd_argv[CMD_MAXARGS][COM_TOKENSIZE];
const char* cmd_args = "";

// --- command buffer -----------------------------------------------------------

int Queued() { return cmd_text.size - cbuf_read; }

// The test is strict, so one byte stays free: with a capacity of 100 and 40 queued, at most 59
// more fit.
bool Fits(int length) { return length < cmd_text.capacity - Queued(); }

void Clear() {
  SZ_Reset(&cmd_text);
  cbuf_read = 0;
}

// Moves the queued text to the start of the storage.
void Compact() {
  if (!cbuf_read) return;
  std::memmove(cmd_text.data, cmd_text.data + cbuf_read, Queued());
  cmd_text.size -= cbuf_read;
  cbuf_read = 0;
}

// Where the first line of the buffer ends: a ';' outside quotes, or a line
// end even inside quotes, or the end of the buffer.
int LineEnd(const char* text, int size) {
  // An odd count means the scan is inside quotes: in say "a;b";c the first ';' is passed over and
  // the line ends at the second, index 9.
  int quotes = 0;
  for (int i = 0; i < size; i++) {
    if (text[i] == '"') quotes++;
    if (!(quotes & 1) && text[i] == ';') return i;
    if (text[i] == '\n' || text[i] == '\r') return i;
  }
  return size;
}

// Counts one alias expansion or script; past the limit the queue is dropped,
// since only a text that runs itself gets there.
bool TakeExpansion() {
  // Cbuf_Run resets the count. With a limit of 3, the fourth expansion empties the queue and
  // returns false, and the caller must then add nothing.
  if (++cbuf_expansions <= cbuf_maxexpansions) return true;
  Con_Write("Cbuf_Run: more than %d alias or script expansions in one frame; queued commands dropped\n",
            cbuf_maxexpansions);
  Clear();
  return false;
}

// --- built-in commands --------------------------------------------------------

void Cmd_StuffCmds_f() {
  if (Cmd_ArgCount() != 1) {
    Con_Write("stuffcmds : execute command line parameters\n");
    return;
  }
  std::string joined;
  for (int i = 1; i < com_argcount; i++) {
    if (!com_args[i]) continue;
    if (!joined.empty()) joined += ' ';
    joined += com_args[i];
  }
  std::string commands;
  // Each '+' starts a command that runs to the next '+' or '-': "+map start -game x +skill 2"
  // gives the lines "map start " and "skill 2".
  for (size_t i = 0; i < joined.size(); i++) {
    if (joined[i] != '+') continue;
    size_t end = i + 1;
    while (end < joined.size() && joined[end] != '+' && joined[end] != '-') end++;
    commands.append(joined, i + 1, end - i - 1);
    commands += '\n';
    // The loop's own i++ then lands on the character that ended the command, so a '+' there starts
    // the next one.
    i = end - 1;
  }
  // Put in front in one piece, because adding the commands one by one would reverse their order.
  if (!commands.empty()) Cbuf_PrependText(commands.c_str());
}

void Cmd_Exec_f() {
  if (Cmd_ArgCount() != 2) {
    Con_Write("exec <filename> : execute a script file\n");
    return;
  }
  const char* name = Cmd_ArgText(1);
  int mark = Hunk_GetLowMark();
  uint8_t* text = FS_LoadToHunk(name);
  if (!text) {
    Con_Write("couldn't exec %s\n", name);
    return;
  }
  if (TakeExpansion()) {
    Con_Write("execing %s\n", name);
    Cbuf_PrependText(reinterpret_cast<const char*>(text));
  }
  // The queue holds its own copy of the text by now, so the hunk can go back to the mark taken
  // before loading.
  Hunk_FreeToLowMark(mark);
}

void Cmd_Echo_f() {
  for (int i = 1; i < Cmd_ArgCount(); i++) Con_Write("%s ", Cmd_ArgText(i));
  Con_Write("\n");
}

TAlias* FindAlias(const char* name) {
  for (TAlias* a = cmd_aliases; a; a = a->next)
    if (!Str_Compare(name, a->name)) return a;
  return nullptr;
}

void Cmd_Alias_f() {
  if (Cmd_ArgCount() == 1) {
    Con_Write("Current alias commands:\n");
    for (TAlias* a = cmd_aliases; a; a = a->next) Con_Write("%s : %s\n", a->name, a->value);
    return;
  }
  const char* name = Cmd_ArgText(1);
  if (Str_Length(name) >= CMD_ALIASNAMESIZE) {
    Con_Write("Alias name is too long\n");
    return;
  }
  std::string value;
  for (int i = 2; i < Cmd_ArgCount(); i++) {
    value += Cmd_ArgText(i);
    value += ' ';
  }
  value += '\n';
  if (value.size() >= CMD_ALIASVALUESIZE) {
    Con_Write("Alias value is too long\n");
    return;
  }
  // The zone is small and servers can stuff aliases: a full zone refuses the
  // alias instead of ending the program.
  auto* copy = static_cast<char*>(Z_TagMalloc(static_cast<int>(value.size()) + 1, 1));
  if (!copy) {
    Con_Write("Alias %s: out of memory\n", name);
    return;
  }
  std::memcpy(copy, value.c_str(), value.size() + 1);
  // The new value is complete before the list is touched, so a failed allocation leaves an
  // existing alias as it was.
  TAlias* alias = FindAlias(name);
  if (alias) {
    Z_Free(alias->value);
  } else {
    alias = static_cast<TAlias*>(Z_TagMalloc(sizeof(TAlias), 1));
    if (!alias) {
      Z_Free(copy);
      Con_Write("Alias %s: out of memory\n", name);
      return;
    }
    Str_Copy(alias->name, name);
    alias->next = cmd_aliases;
    cmd_aliases = alias;
  }
  alias->value = copy;
}

void Cmd_Wait_f() { cmd_wait = true; }

}  // namespace

// --- command buffer -------------------------------------------------------------

void Cbuf_Setup() {
  cmd_text.allowoverflow = false;
  SZ_Create(&cmd_text, CBUF_SIZE);
  cbuf_read = 0;
}

void Cbuf_AddText(const char* text) {
  int length = Str_Length(text);
  if (!Fits(length)) {
    Con_Write("Cbuf_AddText: overflow\n");
    return;
  }
  // Fits has counted the room in front of the queue too, so moving the text to the start is enough
  // when the tail is too short.
  if (length > cmd_text.capacity - cmd_text.size) Compact();
  SZ_Append(&cmd_text, text, length);
}

void Cbuf_PrependText(const char* text) {
  int length = Str_Length(text);
  if (!Fits(length)) {
    Con_Write("Cbuf_PrependText: overflow\n");
    return;
  }
  // The room left by lines already taken is used first, so a short alias goes in without moving
  // the rest of the queue.
  if (cbuf_read >= length) {
    cbuf_read -= length;
    std::memcpy(cmd_text.data + cbuf_read, text, length);
    return;
  }
  Compact();
  // Taken before SZ_GetSpace, which adds the new length to the size.
  int queued = cmd_text.size;
  SZ_GetSpace(&cmd_text, length);
  std::memmove(cmd_text.data + length, cmd_text.data, queued);
  std::memcpy(cmd_text.data, text, length);
}

void Cbuf_Run() {
  static char line[CMD_LINESIZE];  // Cmd_ArgsLine points into it
  cbuf_expansions = 0;
  while (Queued()) {
    auto* text = reinterpret_cast<char*>(cmd_text.data + cbuf_read);
    int end = LineEnd(text, Queued());
    bool fits = end < CMD_LINESIZE;
    if (fits) {
      std::memcpy(line, text, end);
      line[end] = 0;
    }
    // The line leaves the queue before it runs, so text its handler puts in front lands ahead of
    // the next line and not ahead of this one.
    cbuf_read += end < Queued() ? end + 1 : end;  // the line and its terminator
    if (!Queued()) Clear();
    if (fits)
      Cmd_RunLine(line, CMD_FROM_BUFFER);
    else
      Con_Write("Cbuf_Run: line of %d characters is longer than %d; dropped\n", end, CMD_LINESIZE - 1);
    // The wait command ends this run only; the lines left stay queued for the next call.
    if (cmd_wait) {
      cmd_wait = false;
      break;
    }
  }
}

int Cbuf_Size() { return Queued(); }

void Cbuf_SetExpansionLimit(int limit) { cbuf_maxexpansions = limit < 1 ? 1 : limit; }

// --- commands -------------------------------------------------------------------

void Cmd_Setup() {
  Cmd_AddCommand("stuffcmds", Cmd_StuffCmds_f);
  Cmd_AddCommand("exec", Cmd_Exec_f);
  Cmd_AddCommand("echo", Cmd_Echo_f);
  Cmd_AddCommand("alias", Cmd_Alias_f);
  Cmd_AddCommand("cmd", Cmd_SendToServer);
  Cmd_AddCommand("wait", Cmd_Wait_f);
  Cmd_SetupHelp();
}

void Cmd_ForEachCommand(const std::function<void(const char*)>& fn) {
  for (TCommand* cmd = cmd_functions; cmd; cmd = cmd->next) fn(cmd->name);
}

void Cmd_AddCommand(const char* name, TCmdHandler handler) {
  if (host_ready) Sys_Fatal("Cmd_AddCommand after host_initialized");
  if (Cvar_GetString(name)[0]) {  // a variable of that name with a text
    Con_Write("Cmd_AddCommand: %s already defined as a var\n", name);
    return;
  }
  if (Cmd_IsCommand(name)) {
    Con_Write("Cmd_AddCommand: %s already defined\n", name);
    return;
  }
  auto* cmd = static_cast<TCommand*>(Hunk_AllocUnnamed(sizeof(TCommand)));
  // Only the pointer is kept, so the name must live as long as the command list; string literals
  // do.
  cmd->name = name;
  cmd->handler = handler;
  cmd->next = cmd_functions;
  cmd_functions = cmd;
}

bool Cmd_IsCommand(const char* name) {
  for (TCommand* cmd = cmd_functions; cmd; cmd = cmd->next)
    if (!Str_Compare(name, cmd->name)) return true;
  return false;
}

const char* Cmd_CompleteName(const char* partial) {
  int length = Str_Length(partial);
  // An empty prefix would match the first command in the list, so it completes to nothing.
  if (!length) return nullptr;
  for (TCommand* cmd = cmd_functions; cmd; cmd = cmd->next)
    if (!Str_CompareN(partial, cmd->name, length)) return cmd->name;
  return nullptr;
}

int Cmd_ArgCount() { return cmd_argc; }

// A missing argument reads as an empty text, so handlers can ask for optional ones without
// checking the count.
const char* Cmd_ArgText(int i) { return i >= 0 && i < cmd_argc ? cmd_argv[i] : ""; }

const char* Cmd_ArgsLine() { return cmd_args; }

void Cmd_SplitLine(const char* text) {
  cmd_argc = 0;
  cmd_args = "";
  if (!text) return;
  for (;;) {
    // Unsigned, so that characters above 127 do not compare as below a space and get skipped as
    // blanks.
    auto c = static_cast<unsigned char>(*text);
    while (c && c <= ' ' && c != '\n' && c != '\r') c = static_cast<unsigned char>(*++text);
    if (!c || c == '\n' || c == '\r') return;
    // Points into the caller's text at the second token, so quotes and spacing stay as typed, and
    // it is good only as long as that text is.
    if (cmd_argc == 1) cmd_args = text;
    text = COM_NextToken(text);
    if (!text) return;
    // Tokens past the limit are read but dropped; cmd_args still covers them.
    if (cmd_argc < CMD_MAXARGS) Str_Copy(cmd_argv[cmd_argc++], com_tokentext);
  }
}

void Cmd_RunLine(const char* text, TCmdOrigin origin) {
  cmd_origin = origin;
  Cmd_SplitLine(text);
  if (!cmd_argc) return;
  for (TCommand* cmd = cmd_functions; cmd; cmd = cmd->next) {
    if (!Str_CaseCompare(cmd_argv[0], cmd->name)) {
      cmd->handler();
      return;
    }
  }
  // A client's line may only run a command: aliases and variables belong to
  // the local user.
  if (origin == CMD_FROM_BUFFER) {
    for (TAlias* a = cmd_aliases; a; a = a->next) {
      if (!Str_CaseCompare(cmd_argv[0], a->name)) {
        // The value is queued and not run here, so words typed after the alias name are not passed
        // on.
        if (TakeExpansion()) Cbuf_PrependText(a->value);
        return;
      }
    }
    if (Cvar_HandleCommand()) return;
  }
  Con_Write("Unknown command \"%s\"\n", cmd_argv[0]);
}

void Cmd_SendToServer() {
  if (!cmd_serverlink.connected || !cmd_serverlink.connected()) {
    Con_Write("Can't \"%s\", not connected\n", Cmd_ArgText(0));
    return;
  }
  if (cmd_serverlink.playingdemo && cmd_serverlink.playingdemo()) return;
  TSizeBuf* message = cmd_serverlink.message;
  if (!message) return;
  // Typed as "cmd say hi", only "say hi" is sent. A command registered under its own name with
  // this handler has that name sent in front.
  bool named = Str_CaseCompare(Cmd_ArgText(0), "cmd") != 0;
  const char* rest = cmd_argc > 1 ? Cmd_ArgsLine() : "\n";
  // One byte for clc_command, the name and a space if sent, the rest, and the ending zero: "cmd
  // say hi" needs 1 + 0 + 6 + 1 = 8. Checking first avoids a half-written command.
  int needed = 1 + (named ? Str_Length(Cmd_ArgText(0)) + 1 : 0) + Str_Length(rest) + 1;
  if (!message->allowoverflow && needed > message->capacity - message->size) {
    Con_Write("Can't \"%s\", the message to the server is full\n", Cmd_ArgText(0));
    return;
  }
  MSG_PutByte(message, clc_command);
  if (named) {
    SZ_AppendText(message, Cmd_ArgText(0));
    SZ_AppendText(message, " ");
  }
  SZ_AppendText(message, rest);
}

// The text returned belongs to the alias and is gone once the alias is defined again.
const char* Cmd_AliasValue(const char* name) {
  TAlias* alias = FindAlias(name);
  return alias ? alias->value : nullptr;
}
