// Stand-ins for the server's symbols that the game program needs, so the
// program can be loaded, run and tested without the server module. They are
// weak: the server's own definitions take their place when it is linked in.
#include "progs.h"
#include "server.h"

__attribute__((weak)) TServer sv;
__attribute__((weak)) TServerStatic svs;

// Nothing is linked into areas without the world module.
__attribute__((weak)) void SV_UnlinkEntity(edict* ent) { (void)ent; }
