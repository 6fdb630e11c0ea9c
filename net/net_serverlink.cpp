// Stand-ins for the server's symbols that the network layer reads (the slot
// table, the level, the slot being served), so that the layer links and runs
// without the server module. They are weak: the server's own definitions
// take their place whenever it is linked in.
#include "server.h"

__attribute__((weak)) TServer sv;
__attribute__((weak)) TServerStatic svs;
__attribute__((weak)) TClientSlot* host_currentslot = nullptr;

__attribute__((weak)) void SV_PrintToClient(const char* fmt, ...) { (void)fmt; }
