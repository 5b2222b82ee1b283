#include "engine/video/VideoSync.h"

#include <algorithm>
#include <cmath>

namespace corvina::engine {

namespace {

// Kept where llrint is defined, whatever the input's timestamps claim.
double Bounded(double slots) {
    return std::clamp(slots, -0x1p62, 0x1p62);
}

} // namespace

bool FillsEverySlot(int method, AVRational encTimeBase) {
    return method == 1 || (method == -1 && av_q2d(encTimeBase) > 0.001);
}

double SlotTolerance(double slotSeconds) {
    return std::max(1e-3, kTimestampRoundingSeconds / slotSeconds);
}

SlotSpan CoverSlots(int64_t nextSlot, double start, double end, double ownEnd, double maxGap,
                    double tolerance) {
    start = Bounded(start), end = Bounded(end), ownEnd = Bounded(ownEnd);
    SlotSpan span;
    span.First = nextSlot;
    if (start - static_cast<double>(nextSlot) > maxGap)
        span.First = std::llrint(start); // a discontinuity (see kMaxFilledGapSeconds)
    if (end - std::max(start, static_cast<double>(span.First)) > maxGap)
        end = std::max(ownEnd, start); // the next picture lies past a discontinuity
    const auto last = static_cast<int64_t>(std::ceil(end - tolerance));
    span.Count = std::max<int64_t>(0, last - span.First);
    return span;
}

VideoSyncDecision DecideVideoSync(int method, AVRational encTimeBase, double syncIpts,
                                  int64_t syncOpts) {
    VideoSyncDecision d;
    d.SyncOpts = syncOpts;
    const double tb = av_q2d(encTimeBase);
    if (tb <= 0)
        return d;
    const double ipts = Bounded(syncIpts / tb);
    if (method == 2 && ipts - static_cast<double>(syncOpts) < -1.1)
        d.Frames = 0;
    else
        d.SyncOpts = std::llrint(ipts);
    return d;
}

} // namespace corvina::engine
