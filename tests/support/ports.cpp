/*
 * Finds an unused loopback UDP port by binding port 0 and reading back the number.
 */
#include "support/ports.h"

#include <cstdint>

#include "net_sys.h"

namespace NetTest {

int FreePort() {
  const int fd = NetSys_Open();
  NetSys_Bind(fd, NETSYS_LOOPBACK, 0);
  uint32_t ip = 0;
  uint16_t port = 0;
  NetSys_SocketName(fd, &ip, &port);
  NetSys_Close(fd);
  return port;
}

}  // namespace NetTest
