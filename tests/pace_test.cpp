// Frame pacing: frames keep to an ideal timeline; a late frame leaves the
// ones after it where they were, falling more than a frame behind starts the
// timeline afresh, and the report says how many frames started and how
// evenly. The host's 72-a-second gate lets every frame of such a loop run.
#include <gtest/gtest.h>

#include <vector>

#include "host.h"
#include "pace.h"

namespace {

constexpr double P = 0.01;  // the period of the cases below

struct TStart {
  double now;        // when the frame starts
  double covered;    // seconds it covers
  double nextdue;    // when the next one is due
};

struct TPaceCase {
  const char* what;
  std::vector<TStart> starts;
};

TEST(FramePacer, KeepsTheIdealTimeline) {
  const TPaceCase cases[] = {
      {"on time", {{5.0, P, 5.01}, {5.01, P, 5.02}, {5.02, P, 5.03}}},
      {"a late frame does not move the next", {{5.0, P, 5.01}, {5.017, P, 5.02}, {5.02, P, 5.03}}},
      {"more than a frame behind starts afresh", {{5.0, P, 5.01}, {5.035, 0.035, 5.045}, {5.045, P, 5.055}}},
  };
  for (const TPaceCase& c : cases) {
    TFramePacer pacer;
    Pace_SetPeriod(pacer, P);
    EXPECT_DOUBLE_EQ(Pace_Due(pacer, 5.0), 5.0) << c.what << ": the first frame is due at once";
    for (const TStart& s : c.starts) {
      EXPECT_NEAR(Pace_StartFrame(pacer, s.now), s.covered, 1e-12) << c.what << " at " << s.now;
      EXPECT_NEAR(Pace_Due(pacer, s.now), s.nextdue, 1e-12) << c.what << " at " << s.now;
    }
  }
}

TEST(FramePacer, PeriodChangesFromTheLastFrameAndZeroRunsBackToBack) {
  TFramePacer pacer;
  Pace_SetPeriod(pacer, P);
  Pace_StartFrame(pacer, 1.0);
  Pace_SetPeriod(pacer, 0.05);
  EXPECT_NEAR(Pace_Due(pacer, 1.001), 1.05, 1e-12);
  Pace_SetPeriod(pacer, 0.0);
  EXPECT_NEAR(Pace_Due(pacer, 1.001), 1.0, 1e-12);  // already due
  EXPECT_NEAR(Pace_StartFrame(pacer, 1.003), 0.003, 1e-12);
}

TEST(FramePacer, ReportsFramesSpreadAndLatenessThenStartsAfresh) {
  TFramePacer pacer;
  Pace_SetPeriod(pacer, P);
  for (double now : {0.0, 0.010, 0.022, 0.030, 0.070}) Pace_StartFrame(pacer, now);
  TPaceReport r = Pace_TakeReport(pacer);
  EXPECT_EQ(r.frames, 5);
  EXPECT_EQ(r.resyncs, 1);  // 0.070 is more than a frame behind 0.040
  EXPECT_NEAR(r.seconds, 0.070, 1e-12);
  EXPECT_NEAR(r.meaninterval, 0.070 / 4, 1e-12);
  EXPECT_GT(r.spread, 0.01);
  EXPECT_NEAR(r.maxlate, 0.002, 1e-12);

  for (int i = 1; i <= 10; i++) Pace_StartFrame(pacer, 0.070 + i * P);
  r = Pace_TakeReport(pacer);
  EXPECT_EQ(r.frames, 10);
  EXPECT_EQ(r.resyncs, 0);
  EXPECT_NEAR(r.spread, 0.0, 1e-9);
  EXPECT_NEAR(r.maxlate, 0.0, 1e-9);
}

// Frame times a paced loop hands the host: the ideal 1/72 s, which the
// clock's sums can miss by rounding; late in a long run too.
TEST(FramePacer, EveryPacedFrameIsDueForTheHost) {
  for (double start : {0.0, 1e6}) {
    THostTiming timing;
    timing.realtime = timing.oldrealtime = start;
    int due = 0;
    for (int i = 0; i < 10000; i++) due += Host_TakeTime(timing, static_cast<float>(HOST_MINFRAME) - 1e-9, 0, false) ? 1 : 0;
    EXPECT_EQ(due, 10000) << "from " << start;
  }
}

}  // namespace
