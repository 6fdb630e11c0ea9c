// Helpers for network tests: a raw UDP endpoint on 127.0.0.1 that speaks the
// datagram protocol by hand, the protocol's packet layouts, free ports, and
// the network layer started inside the test program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/ports.h"

struct ksocket;

namespace NetTest {

// Flags of the datagram header.
constexpr uint32_t DATA = 0x00010000;
constexpr uint32_t ACK = 0x00020000;
constexpr uint32_t EOM = 0x00080000;
constexpr uint32_t UNRELIABLE = 0x00100000;
constexpr uint32_t CONTROL = 0x80000000;

// A datagram packet: header (flags | length, sequence) and body.
std::string Packet(uint32_t flags, uint32_t sequence, const std::string& body = "");
// A control packet: header word (CONTROL | length), command byte, fields.
std::string Control(int command, const std::string& fields = "");
// Field encodings of the control protocol.
std::string Str(const std::string& text);  // with its terminator
std::string Byte(int value);
std::string LongLE(int32_t value);

struct TPacket {
  uint32_t flags = 0;
  int length = 0;  // the header's length field
  uint32_t sequence = 0;
  std::string body;
  std::string bytes;  // all of it
};
TPacket Parse(const std::string& bytes);

// A raw endpoint bound to 127.0.0.1 on any port.
class TRawPeer {
 public:
  TRawPeer();
  ~TRawPeer();
  TRawPeer(const TRawPeer&) = delete;
  TRawPeer& operator=(const TRawPeer&) = delete;

  int port() const { return port_; }
  void SendTo(int port, const std::string& bytes);  // to 127.0.0.1
  void SendTo(uint32_t ip, int port, const std::string& bytes);
  // The next datagram within `seconds` (empty when none); its sender's port.
  bool Receive(std::string* bytes, double seconds, int* fromport = nullptr);
  // Everything that arrives within `seconds`.
  std::vector<std::string> Drain(double seconds);

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A stand-in server on 127.0.0.1 for tests of a real client: it accepts one
// connection request on its own port, then sends the client reliable
// messages of the test's choosing (stuffed commands, say) one datagram each,
// resending until they are acknowledged.
class TStandInServer {
 public:
  int port() const { return control_.port(); }
  // Waits for a connection request and accepts it; false when none came.
  bool Accept(double seconds);
  // Sends one reliable message to the accepted client; true once acknowledged.
  bool SendReliable(const std::string& body, double seconds);

 private:
  TRawPeer control_, game_;
  int clientport_ = 0;
  uint32_t sequence_ = 0;
};

// Starts the core and the network layer once for the whole test program,
// with these arguments and room for `slots` players.
void StartNetwork(const std::vector<std::string>& args, int slots = 4);

// A datagram connection made by hand from this program to 127.0.0.1:port:
// the UDP driver's socket, with its peer set; its own port in *ownport.
ksocket* OpenDatagramSocket(int peerport, int* ownport);
// The UDP text "127.0.0.1:port" as an address of the UDP driver.
void SetPeer(ksocket* sock, int port);

// Calls NET_GetMessage until it returns non-zero or the time passes.
int AwaitMessage(ksocket* sock, double seconds);

}  // namespace NetTest
