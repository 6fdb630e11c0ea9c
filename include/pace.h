// Frame pacing: frames start on an ideal timeline of fixed periods, so a
// frame that starts late does not move the ones after it. Only when the loop
// has fallen more than a whole period behind does the timeline start afresh
// from the present. The loop sleeps until Pace_Due (Sys_WaitUntil) and calls
// Pace_StartFrame when the frame begins. Any loop that runs frames at a
// steady rate (the dedicated server, the windowed client) uses one.
#pragma once

struct TFramePacer {
  double period = 0.0;    // seconds between frame starts; 0 runs frames back to back
  double due = 0.0;       // ideal start of the next frame
  double last = 0.0;      // ideal start of the frame that ran last
  bool started = false;

  // Since the last Pace_TakeReport: frames started, real start times and
  // the lateness behind the ideal timeline.
  int frames = 0;
  int resyncs = 0;  // times the timeline started afresh
  double firststart = 0.0, laststart = 0.0;
  double sumintervals = 0.0, sumsquares = 0.0;  // of the real gaps between starts
  double maxlate = 0.0;
};

struct TPaceReport {
  int frames = 0;
  int resyncs = 0;
  double seconds = 0.0;         // from the first start to the last
  double meaninterval = 0.0;    // seconds between starts
  double spread = 0.0;          // standard deviation of those gaps
  double maxlate = 0.0;         // the latest start behind its ideal time
};

// Sets the period; a change takes effect from the frame that ran last.
void Pace_SetPeriod(TFramePacer& pacer, double period);
// When the next frame is due (for the first frame: at once, `now`).
double Pace_Due(const TFramePacer& pacer, double now);
// Records a frame starting at `now` and returns the seconds it covers on the
// ideal timeline: one period when on time or late by less than a period,
// the real time since the previous frame after a fresh start.
double Pace_StartFrame(TFramePacer& pacer, double now);
// The figures since the last report; starts a new one.
TPaceReport Pace_TakeReport(TFramePacer& pacer);
