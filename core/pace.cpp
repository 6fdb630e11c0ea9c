// Frame pacing on an ideal timeline (see pace.h).
#include "pace.h"

#include <cmath>

// Schedules frames on a timeline that advances by whole periods, so a slightly late start does not
// delay the frames after it. Pace_Due gives the time to wait for, and Pace_StartFrame then returns
// the timeline seconds the frame covers. Start statistics gather alongside until Pace_TakeReport
// hands them out and clears them, leaving the schedule alone.
void Pace_SetPeriod(TFramePacer& pacer, double period) {
  if (period < 0) period = 0;
  if (period == pacer.period) return;
  pacer.period = period;
  if (pacer.started) pacer.due = pacer.last + period;
}

double Pace_Due(const TFramePacer& pacer, double now) { return pacer.started ? pacer.due : now; }

namespace {

void RecordStart(TFramePacer& pacer, double now, double late) {
  if (pacer.frames == 0) {
    pacer.firststart = now;
  } else {
    const double gap = now - pacer.laststart;
    pacer.sumintervals += gap;
    pacer.sumsquares += gap * gap;
  }
  pacer.laststart = now;
  ++pacer.frames;
  if (late > pacer.maxlate) pacer.maxlate = late;
}

}  // namespace

double Pace_StartFrame(TFramePacer& pacer, double now) {
  if (!pacer.started) {
    pacer.started = true;
    // One period back, so the first frame covers a full period, not zero.
    pacer.last = now - pacer.period;
    pacer.due = now;
  }
  double late = now - pacer.due;
  // With period 0.010 and due 1.000, a start at 1.004 leaves the next due at 1.010. A start at
  // 1.025 moves it to 1.035, and that frame covers 0.035.
  if (late > pacer.period) {
    // More than a frame behind: catching up would run frames back to back.
    pacer.due = now;
    late = 0;
    ++pacer.resyncs;
  }
  if (late < 0) late = 0;  // started early (a caller that does not wait)
  RecordStart(pacer, now, late);
  const double covered = pacer.due - pacer.last;
  pacer.last = pacer.due;
  pacer.due += pacer.period;
  return covered;
}

TPaceReport Pace_TakeReport(TFramePacer& pacer) {
  TPaceReport report;
  report.frames = pacer.frames;
  report.resyncs = pacer.resyncs;
  report.maxlate = pacer.maxlate;
  if (pacer.frames > 0) report.seconds = pacer.laststart - pacer.firststart;
  const int gaps = pacer.frames - 1;
  if (gaps > 0) {
    report.meaninterval = pacer.sumintervals / gaps;
    // Rounding can push this just below zero when the gaps are equal.
    const double variance = pacer.sumsquares / gaps - report.meaninterval * report.meaninterval;
    report.spread = variance > 0 ? std::sqrt(variance) : 0.0;
  }
  pacer.frames = 0;
  pacer.resyncs = 0;
  pacer.maxlate = 0;
  pacer.sumintervals = pacer.sumsquares = 0;
  return report;
}
