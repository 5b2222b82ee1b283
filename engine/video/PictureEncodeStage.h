// The encoder on the job's thread: the picture as often as the sync said, each with its own
// time. (Containers that took raw pictures get the rawvideo encoder at set-up.)
#pragma once

#include "engine/StageChain.h"
#include "engine/StageContext.h"
#include "engine/video/VideoItem.h"

namespace corvina::engine {

class PictureEncodeStage : public Stage<VideoItem> {
public:
    // `quality`: the output's fixed coding quality.
    PictureEncodeStage(RunContext& run, OutputClock& clock, AVCodecContext* enc, PacketSink& sink,
                       float quality)
        : run_(run), clock_(clock), feed_(enc, sink, "Video encoding failed"), quality_(quality) {}
    const char* Name() const override { return "encode"; }

    void Take(VideoItem& item) override {
        const PictureFacts facts = FactsOf(run_.Settings(), *feed_.Encoder(), quality_, item);
        AVFrame* out = item.Picture;
        out->interlaced_frame = item.Decoded->interlaced_frame;
        out->top_field_first = facts.TopFieldFirst;
        out->quality = facts.Quality;
        out->pict_type = static_cast<AVPictureType>(facts.PictType);
        for (int64_t i = 0; i < item.Count; i++) {
            if (run_.StopRequested())
                break;
            const int64_t pts = clock_.Claim(clock_.NextSlot); // muxers refuse going back
            clock_.LeastNextPts = pts + 1;
            out->pts = pts;
            out->pkt_duration = 1;
            // Counted before the encoder is called, so the vstats line of this picture reads
            // its own number and time.
            clock_.NextSlot = pts + 1;
            clock_.FrameNumber++;
            feed_.Send(out);
        }
    }
    void Flush() override { feed_.Send(nullptr); }

private:
    RunContext& run_;
    OutputClock& clock_;
    EncoderFeed feed_;
    const float quality_;
};

} // namespace corvina::engine
