// What a stage of an output's path may touch besides its item: the run's settings (read
// only), its log, its stop request and its drop and duplicate counts (RunContext); the
// output's clock, shared by the stages that time the output (OutputClock); and where coded
// packets go (PacketSink). A stage owns everything else it works with.
#pragma once

#include "binding/Handles.h"
#include "engine/options/EngineSettings.h"

#include <cstdint>
#include <string>

namespace corvina::engine {

class RunContext {
public:
    virtual ~RunContext() = default;
    virtual const EngineSettings& Settings() const = 0;
    virtual void Log(int level, const std::string& text) const = 0;
    virtual bool StopRequested() const = 0;
    // Pictures the frame-rate sync dropped, and copies it added.
    virtual void CountDropped(int pictures) = 0;
    virtual void CountDuplicated(int pictures) = 0;
};

// One output stream's clock, in its encoder's time base.
struct OutputClock {
    int64_t NextSlot = 0;                  // the timestamp the next frame is due at
    int64_t LeastNextPts = AV_NOPTS_VALUE; // the least the next frame may take (never backwards)
    int64_t FrameNumber = 0;               // frames handed to the encoder

    // The timestamp a frame due at `due` takes: never before the last one's.
    int64_t Claim(int64_t due) const {
        return LeastNextPts != AV_NOPTS_VALUE && due < LeastNextPts ? LeastNextPts : due;
    }
};

// Where an output's coded packets go (timestamps in the encoder's time base): its statistics,
// the first-pass log, the file.
class PacketSink {
public:
    virtual ~PacketSink() = default;
    // `passStats`: the encoder's first-pass statistics for this packet, or null.
    virtual void WriteCoded(AVPacket* pkt, const char* passStats) = 0;
};

// Sends frames to an open encoder and every packet it gives to the sink.
class EncoderFeed {
public:
    // `failure`: the error text when the encoder refuses a frame or fails.
    EncoderFeed(AVCodecContext* enc, PacketSink& sink, const char* failure);
    // A frame (none: the end of the stream) and the packets it gives.
    void Send(const AVFrame* frame);
    AVCodecContext* Encoder() const { return enc_; }
    PacketSink& Sink() const { return sink_; }

private:
    AVCodecContext* enc_; // owned by the output's set-up
    PacketSink& sink_;
    const char* failure_;
    ff::PacketPtr packet_;
};

} // namespace corvina::engine
