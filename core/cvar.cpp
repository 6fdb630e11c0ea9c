// Console variables: one list of static records, newest first, whose texts
// are zone copies replaced on every set.
#include "cvar.h"

#include <cstring>
#include <string>

#include "cmd.h"
#include "common.h"
#include "console.h"
#include "files.h"
#include "zone.h"

void (*cvar_onserverchange)(const TCvar& var) = nullptr;

namespace {

TCvar* cvar_vars = nullptr;

// A zone copy, or null when the zone is full.
char* CopyText(const char* text, bool mayfail) {
  int length = Str_Length(text);
  void* copy = mayfail ? Z_TagMalloc(length + 1, 1) : Z_Malloc(length + 1);
  if (copy) std::memcpy(copy, text ? text : "", length + 1);
  return static_cast<char*>(copy);
}

// The value as it can stand between quotes on one line of config.cfg: no
// character that would close the quotes or the line, and short enough for
// the line to be written whole.
constexpr size_t CVAR_ARCHIVEDSIZE = 2048;
std::string ArchivedText(const char* text) {
  std::string safe;
  for (const char* c = text; *c && safe.size() < CVAR_ARCHIVEDSIZE; c++)
    if (*c != '"' && *c != '\n' && *c != '\r') safe += *c;
  return safe;
}

}  // namespace

void Cvar_RegisterVariable(TCvar& var) {
  if (Cvar_Lookup(var.name)) {
    Con_Write("Can't register variable %s, allready defined\n", var.name);
    return;
  }
  if (Cmd_IsCommand(var.name)) {
    Con_Write("Cvar_RegisterVariable: %s is a command\n", var.name);
    return;
  }
  if (!var.defaulttext) var.defaulttext = var.text;
  var.text = CopyText(var.text, false);
  var.value = Str_ToFloat(var.text);
  var.next = cvar_vars;
  cvar_vars = &var;
}

void Cvar_ForEach(const std::function<void(const TCvar&)>& fn) {
  for (TCvar* var = cvar_vars; var; var = var->next) fn(*var);
}

void Cvar_Set(const char* name, const char* text) {
  TCvar* var = Cvar_Lookup(name);
  if (!var) {
    Con_Write("Cvar_Set: variable %s not found\n", name);
    return;
  }
  bool changed = Str_Compare(var->text, text) != 0;
  // Servers and scripts set variables at any time: a full zone keeps the old
  // value instead of ending the program.
  char* copy = CopyText(text, true);
  if (!copy) {
    Con_Write("Cvar_Set: out of memory for %s\n", name);
    return;
  }
  Z_Free(const_cast<char*>(var->text));
  var->text = copy;
  var->value = Str_ToFloat(copy);
  if (var->server && changed && cvar_onserverchange) cvar_onserverchange(*var);
}

void Cvar_SetNumber(const char* name, float number) {
  char text[COM_FORMATSIZE];
  Str_Format(text, sizeof(text), "%f", number);
  Cvar_Set(name, text);
}

void Cvar_SetBoolean(const char* name, bool value) { Cvar_SetNumber(name, value ? 1.0f : 0.0f); }

TCvar* Cvar_Lookup(const char* name) {
  for (TCvar* var = cvar_vars; var; var = var->next)
    if (!Str_Compare(name, var->name)) return var;
  return nullptr;
}

float Cvar_GetValue(const char* name) {
  TCvar* var = Cvar_Lookup(name);
  return var ? Str_ToFloat(var->text) : 0.0f;
}

const char* Cvar_GetString(const char* name) {
  TCvar* var = Cvar_Lookup(name);
  return var ? var->text : "";
}

const char* Cvar_CompleteName(const char* partial) {
  int length = Str_Length(partial);
  if (!length) return nullptr;
  for (TCvar* var = cvar_vars; var; var = var->next)
    if (!Str_CompareN(partial, var->name, length)) return var->name;
  return nullptr;
}

bool Cvar_HandleCommand() {
  TCvar* var = Cvar_Lookup(Cmd_ArgText(0));
  if (!var) return false;
  if (Cmd_ArgCount() == 1 && var->secret)
    Con_Write("\"%s\" is %s\n", var->name, Cvar_ShownText(*var));
  else if (Cmd_ArgCount() == 1)
    Con_Write("\"%s\" is \"%s\"\n", var->name, var->text);
  else {
    Cvar_Set(var->name, Cmd_ArgText(1));
    var->userset = true;
  }
  return true;
}

void Cvar_SaveArchived(int textfile) {
  for (TCvar* var = cvar_vars; var; var = var->next)
    if (var->archive) Text_Print(textfile, "%s \"%s\"\n", var->name, ArchivedText(var->text).c_str());
}

TCvar* Cvar_First() { return cvar_vars; }

std::string Cvar_UserSettings() {
  std::string lines;
  for (TCvar* var = cvar_vars; var; var = var->next) {
    if (!var->userset || Str_Compare(var->text, var->defaulttext ? var->defaulttext : "") == 0) continue;
    lines += std::string(var->name) + " \"" + ArchivedText(var->text) + "\"\n";
  }
  return lines;
}

const char* Cvar_ShownText(const TCvar& var) {
  if (!var.secret) return var.text;
  return var.text[0] ? "(set)" : "(not set)";
}
