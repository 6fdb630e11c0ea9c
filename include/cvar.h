// Console variables: the engine's named settings.
//
// Each variable is a static record owned by the module that uses it,
// registered once at start-up and set by name from the console, scripts,
// menus or the game program:
//
//   TCvar host_framerate = {"host_framerate", "0"};
//   TCvar fraglimit = {"fraglimit", "0", false, true};
//   Cvar_RegisterVariable(host_framerate);
#pragma once

#include <functional>
#include <string>

struct TCvar {
  const char* name;         // static; lookups are exact and case-sensitive
  const char* text;         // static default until registered, then a zone copy
  bool archive = false;     // written to config.cfg
  bool server = false;      // changes are announced to the players
  float value = 0.0f;       // text parsed by Str_ToFloat
  TCvar* next = nullptr;
  const char* defaulttext = nullptr;  // the static default, kept at registration
  bool secret = false;      // a password: its text is never shown, listed or announced
  bool userset = false;     // set by a console line or script (not by the engine itself)
};

// The text as the console may show it: a secret variable's only as
// "(set)" or "(not set)".
const char* Cvar_ShownText(const TCvar& var);

// Calls fn for each registered variable.
void Cvar_ForEach(const std::function<void(const TCvar&)>& fn);

// Refused with a message when the name is taken by a variable or a command
// (the record is then left as it was).
void Cvar_RegisterVariable(TCvar& var);
void Cvar_Set(const char* name, const char* text);
// Formats with "%f" (two digits after the point), then Cvar_Set.
void Cvar_SetNumber(const char* name, float number);
// 1 for true, 0 for false, through Cvar_SetNumber.
void Cvar_SetBoolean(const char* name, bool value);
TCvar* Cvar_Lookup(const char* name);
// 0 when there is no such variable.
float Cvar_GetValue(const char* name);
// "" when there is no such variable.
const char* Cvar_GetString(const char* name);
// First variable (newest first) whose name begins with partial; null for an
// empty partial text or no match.
const char* Cvar_CompleteName(const char* partial);
// Called by Cmd_RunLine for a first token that is neither a command nor an
// alias: shows or sets the variable. False when there is no such variable.
bool Cvar_HandleCommand();
// Writes `name "text"` for every archived variable to a text file (Text_Open).
// Characters that would end the quoted value or the line are left out.
void Cvar_SaveArchived(int textfile);
// `name "text"` lines (quoted as Cvar_SaveArchived does) of every variable a
// console line or script set to other than its default: a dedicated
// server's own settings.
std::string Cvar_UserSettings();

// Called when a server variable's text changed. The server installs it and,
// while the local server is active, sends every spawned player the print
// "\"%s\" changed to \"%s\"\n" with the name and the new text.
extern void (*cvar_onserverchange)(const TCvar& var);

// The first registered variable (newest first), for listing.
TCvar* Cvar_First();
