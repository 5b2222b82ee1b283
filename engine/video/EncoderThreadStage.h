// Scaling, padding and the encoder on a thread of their own (EncodeStage); the times are
// decided here, the coded packets come back to be written here, on the job's thread.
#pragma once

#include "engine/LogLevels.h"
#include "engine/StageChain.h"
#include "engine/StageContext.h"
#include "engine/TranscodeError.h"
#include "engine/video/EncodeStage.h"
#include "engine/video/PictureConverter.h"
#include "engine/video/VideoItem.h"

#include <memory>
#include <string>
#include <utility>

namespace corvina::engine {

class EncoderThreadStage : public Stage<VideoItem> {
public:
    // The converter and the encoder are the thread's alone until the stage is destroyed.
    EncoderThreadStage(RunContext& run, OutputClock& clock, AVCodecContext* enc, PacketSink& sink,
                       float quality, std::unique_ptr<PictureConverter> converter, size_t depth)
        : run_(run), clock_(clock), enc_(enc), sink_(sink), quality_(quality),
          converter_(std::move(converter)),
          thread_(
              enc,
              [c = converter_.get()](AVFrame* src, bool convert, std::string& error) {
                  return c->Convert(src, convert, error);
              },
              depth) {}
    const char* Name() const override { return "encoder stage"; }

    void Take(VideoItem& item) override {
        const PictureFacts facts = FactsOf(run_.Settings(), *enc_, quality_, item);
        EncodeStage::Picture job;
        job.Source = std::move(item.Owned);
        job.Convert = item.Convert;
        job.FirstPts = clock_.Claim(clock_.NextSlot); // muxers refuse going back
        job.Count = item.Count;
        job.Interlaced = item.Decoded->interlaced_frame;
        job.TopFieldFirst = facts.TopFieldFirst;
        job.Quality = facts.Quality;
        job.PictType = facts.PictType;
        clock_.LeastNextPts = clock_.NextSlot = job.FirstPts + item.Count;
        clock_.FrameNumber += item.Count;
        if (!thread_.Send(std::move(job)))
            throw ETranscodeError(Failure());
        Write(thread_.TakeReady());
    }
    void Flush() override {
        EncodeStage::Output rest;
        const bool ok = thread_.Finish(rest);
        Write(std::move(rest));
        if (!ok)
            throw ETranscodeError(Failure());
    }

private:
    // A conversion's own reason (a picture that could not be converted at all), else the
    // encoder's.
    std::string Failure() {
        std::string reason = thread_.Failure();
        return reason.empty() ? "Video encoding failed" : reason;
    }
    void Write(EncodeStage::Output output) {
        for (const std::string& error : output.Errors)
            run_.Log(kLevelError, error);
        for (EncodeStage::Coded& c : output.Packets)
            sink_.WriteCoded(c.Packet.get(), c.Stats.empty() ? nullptr : c.Stats.c_str());
    }

    RunContext& run_;
    OutputClock& clock_;
    AVCodecContext* enc_;
    PacketSink& sink_;
    const float quality_;
    std::unique_ptr<PictureConverter> converter_; // the thread's while it runs
    EncodeStage thread_;                          // last: ends before the converter goes
};

} // namespace corvina::engine
