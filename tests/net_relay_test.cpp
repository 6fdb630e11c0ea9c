// Reliable delivery through a bad network: two connections of the datagram
// driver in this program talk through a relay that loses a fifth of the
// packets, duplicates some and swaps the order of others. Every reliable
// message must arrive once, whole and in order, in both directions; the
// unreliable ones that arrive must never go back in sequence.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "net.h"
#include "sizebuf.h"
#include "support/net_peer.h"
#include "support/process.h"
#include "sys.h"

using namespace NetTest;

namespace {

// Forwards between two endpoints with losses, duplicates and swaps.
class TRelay {
 public:
  TRelay(int aport, int bport, unsigned seed) : aport_(aport), bport_(bport), random_(seed) {}
  int facinga() const { return toa_.port(); }
  int facingb() const { return tob_.port(); }

  void Pump() {
    std::string bytes;
    while (toa_.Receive(&bytes, 0.0)) Impair(bytes, tob_, bport_, heldb_);
    while (tob_.Receive(&bytes, 0.0)) Impair(bytes, toa_, aport_, helda_);
    Release(tob_, bport_, heldb_, false);
    Release(toa_, aport_, helda_, false);
  }
  int dropped = 0, duplicated = 0, swapped = 0;

 private:
  struct THeld {
    std::string bytes;
    double since = 0.0;
    bool full = false;
  };

  void Impair(const std::string& bytes, TRawPeer& out, int port, THeld& held) {
    const double roll = chance_(random_);
    if (roll < 0.20) {
      dropped++;
      return;
    }
    if (roll < 0.35 && !held.full) {  // hold it back: it goes out after the next one
      held = THeld{bytes, ProcessClock(), true};
      swapped++;
      return;
    }
    out.SendTo(port, bytes);
    if (roll > 0.90) {
      out.SendTo(port, bytes);
      duplicated++;
    }
    Release(out, port, held, true);
  }
  // A held packet goes out after the next one, or after a short while.
  void Release(TRawPeer& out, int port, THeld& held, bool after) {
    if (!held.full || (!after && ProcessClock() - held.since < 0.03)) return;
    out.SendTo(port, held.bytes);
    held.full = false;
  }

  int aport_, bport_;
  TRawPeer toa_, tob_;  // the relay's sockets facing each side
  THeld helda_, heldb_;
  std::mt19937 random_;
  std::uniform_real_distribution<double> chance_{0.0, 1.0};
};

std::string MessageBytes(int side, int n) {
  static const size_t sizes[] = {1, 1024, 1025, 2500, 100, 4096};
  std::string s(sizes[n % 6], 0);
  for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<char>(side * 31 + n * 7 + i * 13);
  return s;
}

struct TSide {
  ksocket* sock = nullptr;
  int port = 0;
  int side = 0;
  int sent = 0, received = 0;  // reliable messages to and from the other side
  int unreliablesent = 0;
  int lastunreliable = -1;
  bool inorder = true;
  std::vector<std::string> wrong;
};

void Step(TSide& self, int othernumber, int count) {
  if (self.sent < count && NET_CanSend(self.sock)) {
    const std::string bytes = MessageBytes(self.side, self.sent);
    uint8_t storage[NET_MAXMESSAGE];
    TSizeBuf buf;
    buf.data = storage;
    buf.capacity = sizeof storage;
    SZ_Append(&buf, bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(1, NET_SendMessage(self.sock, &buf));
    self.sent++;
    const std::string tag = std::to_string(self.unreliablesent++);
    buf.size = 0;
    SZ_Append(&buf, tag.data(), static_cast<int>(tag.size()));
    NET_SendDatagram(self.sock, &buf);
  }
  for (int r; (r = NET_GetMessage(self.sock)) > 0;) {
    const std::string got(reinterpret_cast<const char*>(net_incoming.data), static_cast<size_t>(net_incoming.size));
    if (r == 1) {
      if (got != MessageBytes(othernumber, self.received)) self.wrong.push_back(std::to_string(self.received));
      self.received++;
    } else {
      const int n = std::stoi(got);
      if (n <= self.lastunreliable) self.inorder = false;
      self.lastunreliable = n;
    }
  }
}

// Two connections, each through a relay of its own, run side by side: every
// message size crosses each of them, and the one-second resends that losses
// cost are waited out together.
struct TPair {
  TSide a, b;
  std::unique_ptr<TRelay> relay;
  bool Done(int count) const { return a.received >= count && b.received >= count; }
};

TEST(Relay, ReliableMessagesCrossLossDuplicationAndReorderingIntactAndInOrder) {
  StartNetwork({"-noipx"});
  constexpr int kPairs = 2;
  constexpr int kMessages = 6;  // each size of MessageBytes once per connection and direction
  TPair pairs[kPairs];
  for (int p = 0; p < kPairs; p++) {
    TPair& pair = pairs[p];
    pair.a.side = 1 + 2 * p;
    pair.b.side = 2 + 2 * p;
    pair.a.sock = OpenDatagramSocket(0, &pair.a.port);
    pair.b.sock = OpenDatagramSocket(0, &pair.b.port);
    ASSERT_NE(nullptr, pair.a.sock);
    ASSERT_NE(nullptr, pair.b.sock);
    pair.relay = std::make_unique<TRelay>(pair.a.port, pair.b.port, 20240517u + static_cast<unsigned>(p));
    SetPeer(pair.a.sock, pair.relay->facinga());
    SetPeer(pair.b.sock, pair.relay->facingb());
  }

  const double start = ProcessClock();
  auto alldone = [&] {
    for (const TPair& pair : pairs)
      if (!pair.Done(kMessages)) return false;
    return true;
  };
  while (!alldone() && ProcessClock() - start < 90.0) {
    for (TPair& pair : pairs) {
      Step(pair.a, pair.b.side, kMessages);
      Step(pair.b, pair.a.side, kMessages);
      pair.relay->Pump();
    }
    Sys_Nap();
  }
  int dropped = 0, duplicated = 0, swapped = 0;
  for (TPair& pair : pairs) {
    EXPECT_EQ(kMessages, pair.a.received) << "side " << pair.a.side;
    EXPECT_EQ(kMessages, pair.b.received) << "side " << pair.b.side;
    EXPECT_TRUE(pair.a.wrong.empty()) << "messages damaged or out of order: " << pair.a.wrong.size();
    EXPECT_TRUE(pair.b.wrong.empty()) << "messages damaged or out of order: " << pair.b.wrong.size();
    EXPECT_TRUE(pair.a.inorder && pair.b.inorder) << "an unreliable message went back in sequence";
    dropped += pair.relay->dropped;
    duplicated += pair.relay->duplicated;
    swapped += pair.relay->swapped;
    NET_CloseConnection(pair.a.sock);
    NET_CloseConnection(pair.b.sock);
  }
  EXPECT_GT(dropped, 0);
  EXPECT_GT(duplicated, 0);
  EXPECT_GT(swapped, 0);
}

}  // namespace
