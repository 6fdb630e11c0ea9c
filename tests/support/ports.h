// Free UDP ports on 127.0.0.1 for the programs a test or benchmark starts.
#pragma once

namespace NetTest {

// A free UDP port on 127.0.0.1 (bound and released).
int FreePort();

}  // namespace NetTest
