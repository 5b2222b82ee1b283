// How many times each picture is written (dropped, once, duplicated), within the frame limit.
// At a constant rate a picture is held until the next one arrives: only then is it known
// which output slots its time covers.
#pragma once

#include "engine/LogLevels.h"
#include "engine/StageChain.h"
#include "engine/StageContext.h"
#include "engine/StrFormat.h"
#include "engine/TranscodeError.h"
#include "engine/video/VideoItem.h"
#include "engine/video/VideoSync.h"

#include <algorithm>

namespace corvina::engine {

class FrameRateSyncStage : public Stage<VideoItem> {
public:
    FrameRateSyncStage(RunContext& run, OutputClock& clock, AVRational slot)
        : run_(run), clock_(clock), slot_(slot) {}
    const char* Name() const override { return "frame-rate sync"; }

    void Take(VideoItem& item) override {
        const EngineSettings& s = run_.Settings();
        if (!FillsEverySlot(s.VideoSyncMethod, slot_)) {
            const VideoSyncDecision sync =
                DecideVideoSync(s.VideoSyncMethod, slot_, item.Time, clock_.NextSlot);
            clock_.NextSlot = sync.SyncOpts;
            Pass(item, sync.Frames);
            return;
        }
        const double start = item.Time / SlotSeconds();
        if (held_)
            EmitHeld(start, item.SourceQuality);
        Hold(item, start);
    }

    void Flush() override {
        if (held_)
            EmitHeld(heldEnd_, heldQuality_);
    }

private:
    double SlotSeconds() const { return av_q2d(slot_); }

    void Hold(const VideoItem& item, double start) {
        if (!held_)
            held_ = ff::MakeFrame();
        if (!held_ || ff::util.av_frame_ref(held_.get(), item.Decoded) < 0)
            throw ETranscodeError("av_malloc fail");
        heldQuality_ = item.SourceQuality;
        heldStart_ = start;
        heldEnd_ = start + item.Seconds / SlotSeconds();
    }

    // `quality`: the source's latest, as the encoder reads it when the picture goes out.
    void EmitHeld(double end, float quality) {
        // Nothing is written past the recording time.
        const int64_t limit = run_.Settings().RecordingTime;
        const double last =
            limit == INT64_MAX ? end : static_cast<double>(limit) / AV_TIME_BASE / SlotSeconds();
        const SlotSpan span =
            CoverSlots(clock_.NextSlot, heldStart_, std::min(end, last), std::min(heldEnd_, last),
                       kMaxFilledGapSeconds / SlotSeconds(), SlotTolerance(SlotSeconds()));
        clock_.NextSlot = span.First;
        VideoItem item;
        item.Decoded = held_.get();
        item.SourceQuality = quality;
        Pass(item, span.Count);
        ff::util.av_frame_unref(held_.get());
        held_.reset();
    }

    // Hands the picture on to be written `frames` times, counted as dropped or duplicated.
    void Pass(VideoItem& item, int64_t frames) {
        const EngineSettings& s = run_.Settings();
        if (frames == 0) {
            run_.CountDropped(1);
            if (s.Verbosity > 2)
                run_.Log(kLevelInfo, "*** drop!");
        } else if (frames > 1) {
            run_.CountDuplicated(static_cast<int>(frames - 1));
            if (s.Verbosity > 2)
                run_.Log(kLevelInfo, StrFormat("*** %d dup!", static_cast<int>(frames - 1)));
        }
        item.Count = std::min<int64_t>(frames, s.MaxFrames[kMediaVideo] - clock_.FrameNumber);
        if (item.Count > 0)
            Emit(item);
    }

    RunContext& run_;
    OutputClock& clock_;
    const AVRational slot_; // the encoder's time base: one output picture
    ff::FramePtr held_;     // the last picture, until the next one says how long it shows
    float heldQuality_ = 0;
    double heldStart_ = 0, heldEnd_ = 0; // slots; the end by its own duration
};

} // namespace corvina::engine
