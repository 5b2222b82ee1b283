// Interlaced pictures made whole before anything scales them: each picture's two fields
// become one progressive picture (the filter library's bwdif, else yadif), one picture out
// for each in, so 50 fields a second give 25 pictures. Whether a source is interlaced comes
// from its stream (field order, DV) or, where the stream does not say, from its first
// pictures (their interlaced flag, else combing in their lines).
#pragma once

#include "binding/Handles.h"
#include "engine/StageChain.h"
#include "engine/StageContext.h"
#include "engine/video/VideoItem.h"

#include <deque>
#include <string>

namespace corvina::engine {

enum class Interlacing { Progressive, Interlaced, LookAtPictures };

// What the stream says. `alreadyDone`: the deinterlace option's line filter works on every
// picture before the outputs see it.
struct InterlaceChoice {
    Interlacing Kind = Interlacing::LookAtPictures;
    int Parity = -1;    // 0 top field first, 1 bottom field first, -1 from each picture
    std::string Reason; // for the log
};
InterlaceChoice ChooseInterlacing(const AVCodecParameters& stream, bool alreadyDone);

// Whether a picture's luma shows the comb of two fields taken at different moments: lines
// that differ from both neighbours far more often than from the lines two away.
bool LooksCombed(const AVFrame& picture);

class DeinterlaceStage : public Stage<VideoItem> {
public:
    DeinterlaceStage(RunContext& run, InterlaceChoice choice);
    const char* Name() const override { return "deinterlace"; }
    void Take(VideoItem& item) override;
    void Flush() override;

private:
    bool Decide(const AVFrame& picture);
    bool Open(const AVFrame& picture);
    void Drain();

    RunContext& run_;
    InterlaceChoice choice_;
    int looked_ = 0;                // pictures looked at while undecided
    ff::FilterGraphPtr graph_;      // owns the two ends and the deinterlacer
    AVFilterContext* in_ = nullptr; // the graph's buffer source and sink
    AVFilterContext* out_ = nullptr;
    int width_ = 0, height_ = 0, format_ = -1; // what the graph was made for
    int64_t sent_ = 0;                         // pictures given to the graph, their pts
    std::deque<VideoItem> waiting_;            // items whose pictures the graph still holds
    ff::FramePtr made_;                        // the deinterlaced picture on its way
    bool failed_ = false;                      // the graph refused: pictures pass as they are
};

} // namespace corvina::engine
