// How many output frames one decoded picture becomes (drop, pass, duplicate).
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

namespace corvina::engine {

// A picture fills at most this much of a gap in the input's timestamps with copies of itself.
// A longer jump is taken as a discontinuity and the output continues from the new position:
// a damaged or hostile timestamp could otherwise ask for billions of copies, each one a packet
// the muxer keeps in its index.
inline constexpr double kMaxFilledGapSeconds = 10.0;

// How far a container's rounding may move a picture's time: Matroska and FLV keep
// milliseconds.
inline constexpr double kTimestampRoundingSeconds = 0.001;

struct VideoSyncDecision {
    int Frames = 1;       // 0: dropped; > 1: duplicated
    int64_t SyncOpts = 0; // the output timestamp the first frame gets
};

// Whether the method gives every output slot a picture (constant rate): 1, or automatic (-1)
// with a time base coarser than 1 ms.
bool FillsEverySlot(int method, AVRational encTimeBase);

// The slots (encoder time-base units) a picture fills at a constant rate, from `nextSlot` on:
// each slot shows the picture whose time covers it, from the picture's `start` until `end`
// (the next picture's start; the last one's own end), so no picture shows before its time and
// a missing one is made up by its predecessor. The first picture also fills the slots before
// it. A gap longer than `maxGap` slots is a discontinuity: before it the picture lasts until
// `ownEnd`, after it the slots jump to the picture's time.
struct SlotSpan {
    int64_t First = 0;
    int64_t Count = 0; // 0: dropped (its time is covered by no slot)
};
// A picture that starts no more than `tolerance` slots after a slot covers it: slot times and
// picture times meet exactly at shared instants (1.0 s is slot 25 of 25 fps and picture 30 of
// 30 fps), and neither the microseconds pictures are timed in nor a container's milliseconds
// may move a picture a slot.
SlotSpan CoverSlots(int64_t nextSlot, double start, double end, double ownEnd, double maxGap,
                    double tolerance = 1e-3);
// That tolerance for slots of this length: a container's rounding, never under 1e-3 slots.
double SlotTolerance(double slotSeconds);

// The other methods, one decision per picture: 0 passes timestamps, 2 takes them without
// duplicates (dropping a picture more than 1.1 slots behind), -1 with a fine time base passes
// them. syncIpts in seconds; syncOpts in encoder time-base units.
VideoSyncDecision DecideVideoSync(int method, AVRational encTimeBase, double syncIpts,
                                  int64_t syncOpts);

} // namespace corvina::engine
