// A parent process drives the dedicated server's console through the KHOST
// exchange: a shared file and two event descriptors handed down at start.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/fixtures.h"
#include "support/paths.h"
#include "support/process.h"
#include "sys.h"

namespace {

constexpr size_t kSharedSize = 4096;

// The events are eventfds or pipes; with pipes the server reads the parent's
// pipe and writes the child's.
class KhostParent : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    file = memfd_create("khost", 0);
    ASSERT_GE(file, 0);
    ASSERT_EQ(0, ftruncate(file, kSharedSize));
    void* view = mmap(nullptr, kSharedSize, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    ASSERT_NE(MAP_FAILED, view);
    shared = static_cast<uint8_t*>(view);
    if (GetParam()) {
      int toServer[2], fromServer[2];
      ASSERT_EQ(0, pipe(toServer));
      ASSERT_EQ(0, pipe(fromServer));
      parent = toServer[0];
      signal = toServer[1];
      child = fromServer[1];
      answer = fromServer[0];
    } else {
      parent = signal = eventfd(0, 0);
      child = answer = eventfd(0, 0);
      ASSERT_GE(parent, 0);
      ASSERT_GE(child, 0);
    }
  }
  void TearDown() override {
    munmap(shared, kSharedSize);
    for (int fd : {file, parent, child}) close(fd);
    if (signal != parent) close(signal);
    if (answer != child) close(answer);
  }

  void Start() {
    TProcessOptions options;
    options.program = TestPaths::Program("kovra");
    options.args = {"-dedicated", "-nolan", "-basedir", game.base, "-heapsize", "16384",
                    "-HFILE", std::to_string(file), "-HPARENT", std::to_string(parent),
                    "-HCHILD", std::to_string(child)};
    options.inheritFds = {file, parent, child};
    options.closeInput = false;  // the parent types through the exchange
    ASSERT_TRUE(server.Start(options)) << server.error();
    ASSERT_TRUE(server.WaitForOutput("========Kovra Initialized=========", 30)) << server.err();
  }

  void PutLong(size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i) shared[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  }
  int32_t GetLong(size_t at) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(shared[at + i]) << (8 * i);
    return static_cast<int32_t>(v);
  }

  // Signals the server and waits for its answer; the result word, or -100
  // when no answer came.
  int32_t Exchange() {
    const uint64_t one = 1;
    EXPECT_EQ(8, write(signal, &one, sizeof one));
    pollfd p{answer, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return -100;
    uint64_t count = 0;
    EXPECT_EQ(8, read(answer, &count, sizeof count));
    return GetLong(0);
  }
  int32_t Request(int32_t command, int32_t a = 0, int32_t b = 0) {
    PutLong(0, command);
    PutLong(4, a);
    PutLong(8, b);
    return Exchange();
  }
  int32_t Type(const std::string& text) {
    PutLong(0, CONPROC_WRITE_TEXT);
    std::memcpy(shared + 4, text.c_str(), text.size() + 1);
    return Exchange();
  }
  std::string Screen() {
    const int32_t lines = Request(CONPROC_GET_LINES) == 1 ? GetLong(4) : 0;
    if (Request(CONPROC_READ_LINES, 0, lines - 1) != 1) return "";
    return reinterpret_cast<const char*>(shared + 4);
  }
  // The screen is mirrored right after the text reaches standard output, so a
  // parent that saw the output may ask a moment too early: ask again a while.
  std::string ScreenShowing(const std::string& text) {
    std::string screen = Screen();
    for (int tries = 0; tries < 200 && screen.find(text) == std::string::npos; ++tries) {
      usleep(10000);
      screen = Screen();
    }
    return screen;
  }

  Fixtures::TTempGame game;
  TProcess server;
  int file = -1, parent = -1, child = -1;  // handed to the server
  int signal = -1, answer = -1;              // our ends of the events
  uint8_t* shared = nullptr;
};

TEST_P(KhostParent, ReadsTheScreenTypesCommandsAndQuits) {
  Start();
  ASSERT_EQ(1, Request(CONPROC_GET_LINES));
  EXPECT_EQ(CONPROC_DEFAULTLINES, GetLong(4));
  EXPECT_NE(std::string::npos, ScreenShowing("========Kovra Initialized=========").find("========Kovra Initialized========="));

  ASSERT_EQ(1, Type("echo typed by the parent\n"));
  ASSERT_TRUE(server.WaitForOutput("typed by the parent \n", 10)) << server.out();
  const std::string screen = ScreenShowing("echo typed by the parent");
  EXPECT_NE(std::string::npos, screen.find("echo typed by the parent")) << screen;  // the echo of the keys
  EXPECT_EQ(static_cast<size_t>(CONPROC_DEFAULTLINES * CONPROC_COLUMNS), screen.size());

  ASSERT_EQ(1, Type("quit\n"));
  const TProcessResult r = server.Wait(20);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(0, r.exitCode) << r.err;
}

TEST_P(KhostParent, BadRequestsAreAnsweredWithZeroAndUnknownOnesAreLeft) {
  Start();
  EXPECT_EQ(0, Request(CONPROC_READ_LINES, 0, CONPROC_DEFAULTLINES));
  EXPECT_EQ(0, Request(CONPROC_READ_LINES, -5, 2));
  EXPECT_EQ(0, Request(CONPROC_READ_LINES, 0, 60));  // 61 lines do not fit 4096 bytes
  EXPECT_EQ(0, Request(CONPROC_SET_LINES, -1));
  EXPECT_EQ(77, Request(77));  // unanswered, but the parent still hears back
  ASSERT_EQ(1, Request(CONPROC_SET_LINES, 40));
  ASSERT_EQ(1, Request(CONPROC_GET_LINES));
  EXPECT_EQ(40, GetLong(4));
  EXPECT_TRUE(server.running());
  ASSERT_EQ(1, Type("quit\n"));
  EXPECT_EQ(0, server.Wait(20).exitCode);
}

INSTANTIATE_TEST_SUITE_P(Events, KhostParent, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Pipes" : "Eventfds"; });

}  // namespace
