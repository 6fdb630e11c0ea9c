// IPv4 datagram sockets of the operating system, behind a small contract so
// that the LAN drivers (UDP, and the IPX layer carried inside UDP) hold only
// the protocol's logic. Addresses and ports here are in host byte order.
//
// Every socket is non-blocking: nothing here waits for the network, except
// the name lookups, which give up after their time limit.
#pragma once

#include <cstdint>

constexpr int NETSYS_NOTHING = -1;  // no datagram waiting / the send would block
constexpr int NETSYS_ERROR = -2;    // any other failure

constexpr uint32_t NETSYS_ANY = 0;               // 0.0.0.0
constexpr uint32_t NETSYS_LOOPBACK = 0x7f000001;  // 127.0.0.1
constexpr uint32_t NETSYS_BROADCAST = 0xffffffff;

// A new non-blocking UDP socket, or -1.
int NetSys_Open();
// Lets several sockets of this machine bind one port, so that all of them
// receive its broadcasts.
bool NetSys_ShareAddress(int fd);
bool NetSys_SetBroadcast(int fd);
bool NetSys_Bind(int fd, uint32_t ip, uint16_t port);
void NetSys_Close(int fd);

// Takes one datagram. Returns its full length (which may exceed `len`: then
// only `len` bytes were copied and the rest is lost), NETSYS_NOTHING or
// NETSYS_ERROR. A refused earlier send counts as nothing.
int NetSys_Receive(int fd, uint8_t* buf, int len, uint32_t* ip, uint16_t* port);
// Looks at the next datagram without taking it: its length (0 for an empty
// one), NETSYS_NOTHING or NETSYS_ERROR.
int NetSys_Peek(int fd);
// Sends one datagram: bytes sent, NETSYS_NOTHING (would block) or NETSYS_ERROR.
int NetSys_Send(int fd, const uint8_t* buf, int len, uint32_t ip, uint16_t port);

// The socket's bound address.
bool NetSys_SocketName(int fd, uint32_t* ip, uint16_t* port);
// The address this machine sends from to reach `ip` (no packet is sent).
bool NetSys_RouteSource(uint32_t ip, uint16_t port, uint32_t* source);

// The machine's name, always terminated.
bool NetSys_HostName(char* out, int size);
// Host-name lookup: the first IPv4 address, or false when the lookup fails or
// takes longer than `timelimit` seconds.
bool NetSys_LookupName(const char* name, uint32_t* ip, double timelimit);
// Reverse lookup into out (terminated, cut to size - 1), false when there is
// no name or it takes longer than `timelimit` seconds.
bool NetSys_LookupAddress(uint32_t ip, char* out, int size, double timelimit);
