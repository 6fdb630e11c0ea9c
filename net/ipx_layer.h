// Our own IPX: addresses of network, node and port, datagram sockets bound
// to a port, broadcast to every socket on a port, and a bytes-waiting query,
// carried inside UDP on this machine and the local network.
//
// Each program is one station. Its node is the IPv4 address it is reached at
// plus the port of its UDP carrier socket, so several programs on one machine
// are different nodes. Broadcasts go to a UDP port that every station shares.
// Datagrams that arrive are sorted into per-socket queues by their IPX port.
#pragma once

#include <cstdint>

constexpr int IPX_MAXDATAGRAM = 1036;
constexpr int IPX_MAXSOCKETS = 32;
constexpr int IPX_QUEUELENGTH = 32;       // datagrams held per socket
constexpr uint16_t IPX_CARRIERPORT = 21345;  // UDP port of broadcasts
constexpr uint16_t IPX_FIRSTDYNAMICPORT = 0x4000;

struct TIpxAddr {
  uint8_t network[4] = {};
  uint8_t node[6] = {};
  uint16_t port = 0;  // host order
};

// Opens the carrier sockets; false when the machine offers no UDP.
bool IPX_Start();
void IPX_Stop();

// A socket bound to `port` (0: a free dynamic port): a handle, or -1 when the
// port is taken on this station or every socket is in use.
int IPX_Open(uint16_t port);
void IPX_Close(int handle);
// The socket's own address; false for a handle not open.
bool IPX_SocketAddress(int handle, TIpxAddr* addr);
// The length of the next datagram waiting (0 when none), -1 for a bad handle.
int IPX_BytesWaiting(int handle);
// Takes the next datagram: its length (only `len` bytes are copied when it is
// longer), 0 when nothing waits, -1 for a bad handle.
int IPX_Receive(int handle, uint8_t* buf, int len, TIpxAddr* from);
// Sends one datagram (node ff:ff:ff:ff:ff:ff broadcasts): len, or -1.
int IPX_Send(int handle, const uint8_t* buf, int len, const TIpxAddr& to);
