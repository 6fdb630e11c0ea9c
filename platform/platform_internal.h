// What the platform files tell each other, out of the engine's sight: the
// descriptors a wait for input watches.
#pragma once

// Standard input while the dedicated console reads it; -1 otherwise (not
// opened, or input has ended).
int Platform_ConsoleDescriptor();
// The open network sockets, up to `max`; returns how many were stored.
int Platform_OpenSockets(int* out, int max);
// Puts a terminal the console had in raw mode back as it was (safe inside a
// signal handler).
void Platform_RestoreConsole();
