// IPv4 UDP sockets on POSIX for the LAN drivers (contract in net_sys.h).
// Name lookups run on a helper thread so that the caller can give up after
// its time limit; a lookup that overruns finishes on its own and is dropped.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net_sys.h"
#include "platform_internal.h"

namespace {

// Wraps non-blocking UDP sockets and name lookups behind plain descriptors and host-order numbers;
// conversion to network order happens in the calls here, so callers never see it. NetSys_Open
// enters each socket in a small table and NetSys_Close takes it out, and Platform_OpenSockets
// copies that table for the code that waits for input. The table has no lock, so opening, closing
// and copying belong on one thread. Lookups touch no socket state: the helper thread and its
// caller share only a TLookup.
sockaddr_in MakeAddress(uint32_t ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(ip);
  a.sin_port = htons(port);
  return a;
}

// ECONNREFUSED on a UDP socket reports that an earlier datagram found no listener, and EINTR that
// a signal came in. Neither means the socket is broken, so the reading calls report them as
// nothing to read.
bool WouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == ECONNREFUSED || error == EINTR;
}

// Result of a lookup shared between the caller and the helper thread.
struct TLookup {
  // Guards `finished`. The worker fills the other fields before it takes the lock to set that
  // flag, so they may be read only once `finished` has been seen true.
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  bool found = false;
  uint32_t ip = 0;
  std::string name;
};

// Runs `work` on a detached thread and waits at most `timelimit` seconds.
template <typename Work>
bool RunWithTimeLimit(const std::shared_ptr<TLookup>& lookup, double timelimit, Work work) {
  try {
    // The lambda holds its own shared_ptr, so the TLookup outlives a caller that has already timed
    // out. `work` must own whatever it uses for the same reason.
    std::thread([lookup, work]() {
      work(*lookup);
      std::lock_guard<std::mutex> guard(lookup->lock);
      lookup->finished = true;
      lookup->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return false;  // no thread to be had: treat as a failed lookup
  }
  std::unique_lock<std::mutex> guard(lookup->lock);
  const auto limit = std::chrono::duration<double>(timelimit);
  // The predicate covers a worker that finishes before the wait starts, and spurious wakeups. On a
  // timeout `found` is not read, as the worker may still be writing it.
  return lookup->done.wait_for(guard, limit, [&] { return lookup->finished; }) && lookup->found;
}

// Open sockets, so a wait for input can watch them. Beyond the table a
// socket is still read at every frame, just not watched.
constexpr int NETSYS_WATCHED = 256;
int netsys_open[NETSYS_WATCHED];
int netsys_opencount = 0;

void Remember(int fd) {
  if (netsys_opencount < NETSYS_WATCHED) netsys_open[netsys_opencount++] = fd;
}

void Forget(int fd) {
  for (int i = 0; i < netsys_opencount; ++i) {
    if (netsys_open[i] != fd) continue;
    // The last entry fills the hole, so order is not kept: forgetting 3 in {3, 4, 5} leaves {5,
    // 4}.
    netsys_open[i] = netsys_open[--netsys_opencount];
    return;
  }
}

}  // namespace

int Platform_OpenSockets(int* out, int max) {
  const int count = netsys_opencount < max ? netsys_opencount : max;
  std::memcpy(out, netsys_open, sizeof(int) * static_cast<size_t>(count));
  return count;
}

int NetSys_Open() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  const int flags = fcntl(fd, F_GETFL, 0);
  // O_NONBLOCK is added to the flags already set. Without it a read on an idle socket would stall
  // the caller instead of giving NETSYS_NOTHING.
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    close(fd);
    return -1;
  }
  Remember(fd);
  return fd;
}

bool NetSys_ShareAddress(int fd) {
  const int on = 1;
  return setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool NetSys_SetBroadcast(int fd) {
  const int on = 1;
  return setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

bool NetSys_Bind(int fd, uint32_t ip, uint16_t port) {
  const sockaddr_in a = MakeAddress(ip, port);
  return bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

void NetSys_Close(int fd) {
  if (fd < 0) return;
  // Taken out of the table first, so that it never lists a closed number which the system may hand
  // out again.
  Forget(fd);
  close(fd);
}

int NetSys_Receive(int fd, uint8_t* buf, int len, uint32_t* ip, uint16_t* port) {
  sockaddr_in from{};
  socklen_t fromlen = sizeof from;
  // MSG_TRUNC makes the result the datagram's full length, even past `len`: 1400 bytes sent into a
  // 1024-byte buffer return 1400 with 1024 stored. Callers must compare the result with `len`
  // before using it as a count of valid bytes.
  const ssize_t n = recvfrom(fd, buf, static_cast<size_t>(len), MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&from), &fromlen);
  if (n < 0) return WouldBlock(errno) ? NETSYS_NOTHING : NETSYS_ERROR;
  *ip = ntohl(from.sin_addr.s_addr);
  *port = ntohs(from.sin_port);
  return static_cast<int>(n);
}

int NetSys_Peek(int fd) {
  uint8_t probe[1];
  // One byte of buffer is enough, as MSG_TRUNC still gives the whole length. MSG_PEEK leaves the
  // datagram queued for NetSys_Receive.
  const ssize_t n = recv(fd, probe, sizeof probe, MSG_PEEK | MSG_TRUNC);
  if (n < 0) return WouldBlock(errno) ? NETSYS_NOTHING : NETSYS_ERROR;
  return static_cast<int>(n);
}

int NetSys_Send(int fd, const uint8_t* buf, int len, uint32_t ip, uint16_t port) {
  const sockaddr_in to = MakeAddress(ip, port);
  const ssize_t n = sendto(fd, buf, static_cast<size_t>(len), MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? NETSYS_NOTHING : NETSYS_ERROR;
  return static_cast<int>(n);
}

bool NetSys_SocketName(int fd, uint32_t* ip, uint16_t* port) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return false;
  *ip = ntohl(a.sin_addr.s_addr);
  *port = ntohs(a.sin_port);
  return true;
}

bool NetSys_RouteSource(uint32_t ip, uint16_t port, uint32_t* source) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  // Connecting to a broadcast address is refused without this option.
  NetSys_SetBroadcast(fd);
  const sockaddr_in to = MakeAddress(ip, port);
  // Connecting a UDP socket sends nothing; it only makes the system choose a route and a local
  // address, which NetSys_SocketName then reads. `source` is written only on success.
  bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  uint16_t ignored = 0;
  ok = ok && NetSys_SocketName(fd, source, &ignored);
  close(fd);
  return ok;
}

bool NetSys_HostName(char* out, int size) {
  if (size <= 0) return false;
  if (gethostname(out, static_cast<size_t>(size)) != 0) {
    out[0] = 0;
    return false;
  }
  // A name cut to fit may come back without its terminator.
  out[size - 1] = 0;
  return true;
}

bool NetSys_LookupName(const char* name, uint32_t* ip, double timelimit) {
  auto lookup = std::make_shared<TLookup>();
  // A copy, because the helper thread may still read the name after this call has returned and the
  // caller's string is gone.
  const std::string text = name;
  const bool ok = RunWithTimeLimit(lookup, timelimit, [text](TLookup& l) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(text.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return;
    // The hints admit only AF_INET, which makes this cast valid. The first address listed is
    // taken.
    const auto* a = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    l.ip = ntohl(a->sin_addr.s_addr);
    l.found = true;
    freeaddrinfo(list);
  });
  if (!ok) return false;
  std::lock_guard<std::mutex> guard(lookup->lock);
  *ip = lookup->ip;
  return true;
}

bool NetSys_LookupAddress(uint32_t ip, char* out, int size, double timelimit) {
  if (size <= 0) return false;
  auto lookup = std::make_shared<TLookup>();
  const bool ok = RunWithTimeLimit(lookup, timelimit, [ip](TLookup& l) {
    const sockaddr_in a = MakeAddress(ip, 0);
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name fail, rather than come back as its own digits.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof a, host, sizeof host, nullptr,
                    0, NI_NAMEREQD) != 0)
      return;
    l.name = host;
    l.found = true;
  });
  if (!ok) return false;
  std::lock_guard<std::mutex> guard(lookup->lock);
  // Longer names are cut to size - 1 characters, and the line below ends the string in that case.
  std::strncpy(out, lookup->name.c_str(), static_cast<size_t>(size) - 1);
  out[size - 1] = 0;
  return true;
}
