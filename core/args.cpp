// The program's argument list: taken once from the main routine, searched by
// every subsystem for its switches.
#include "common.h"

// COM_SetArguments stores the list, joins it into one text and then sets the game flags by
// searching what it stored. COM_FindArg and COM_ArgValue read the same array, so they find nothing
// until it has run. The search starts at index 1, which leaves 0 free to mean absent.
int com_argcount = 0;
const char* com_args[COM_MAXARGS + COM_SAFEARGS + 1] = {" "};
char com_argline[COM_ARGLINESIZE];
bool com_taldrine = false;
bool com_sefra = false;
bool com_standardgame = true;

namespace {

constexpr const char* safe_args[COM_SAFEARGS] = {"-stdvid", "-nolan", "-nosound", "-nocdaudio",
                                                 "-nojoy", "-nomouse", "-dibonly"};

void JoinArguments(int count, const char* const* list) {
  int len = 0;
  for (int i = 0; i < count && len < COM_ARGLINESIZE - 1; i++) {
    for (const char* p = list[i] != nullptr ? list[i] : ""; *p != 0 && len < COM_ARGLINESIZE - 1; p++) {
      com_argline[len++] = *p;
    }
    if (len < COM_ARGLINESIZE - 1) com_argline[len++] = ' ';
  }
  com_argline[len] = 0;
}

}  // namespace

void COM_SetArguments(int count, const char* const* list) {
  // Entries past COM_MAXARGS are dropped, which keeps the last slots free for the safe switches
  // and the closing " ".
  const int n = count < 0 ? 0 : count > COM_MAXARGS ? COM_MAXARGS : count;
  JoinArguments(n, list);
  bool safe = false;
  for (int i = 0; i < n; i++) {
    com_args[i] = list[i];
    if (Str_Compare(list[i], "-safe") == 0) safe = true;
  }
  com_argcount = n;
  if (safe) {
    for (const char* arg : safe_args) com_args[com_argcount++] = arg;
  }
  com_args[com_argcount] = " ";
  com_standardgame = true;
  com_taldrine = false;
  com_sefra = false;
  if (COM_FindArg("-sefra") != 0) {
    com_sefra = true;
    com_standardgame = false;
  }
  // Checked after "-sefra" rather than instead of it, so both flags can be set together.
  if (COM_FindArg("-taldrine") != 0) {
    com_taldrine = true;
    com_standardgame = false;
  }
}

int COM_FindArg(const char* text) {
  for (int i = 1; i < com_argcount; i++) {
    if (com_args[i] != nullptr && Str_Compare(com_args[i], text) == 0) return i;
  }
  return 0;
}

const char* COM_ArgValue(const char* text) {
  const int i = COM_FindArg(text);
  // The next argument is returned whatever it looks like: "-game -path" gives "-path".
  return i != 0 && i + 1 < com_argcount ? com_args[i + 1] : nullptr;
}
