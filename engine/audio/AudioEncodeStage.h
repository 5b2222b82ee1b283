// The encoder (the library's, or the engine's own AMR-NB one); the stream's time moves on by
// the samples each frame stands for.
#pragma once

#include "engine/StageChain.h"
#include "engine/StageContext.h"
#include "engine/audio/AmrNbEncoder.h"
#include "engine/audio/AudioItem.h"

#include <memory>

namespace corvina::engine {

class AudioEncodeStage : public Stage<AudioItem> {
public:
    // `own`: the engine's encoder where the libraries have none (then `enc` only describes it).
    AudioEncodeStage(OutputClock& clock, AVCodecContext* enc, PacketSink& sink,
                     std::unique_ptr<AmrNbEncoder> own);
    const char* Name() const override { return "encode"; }

    void Take(AudioItem& item) override;
    void Flush() override;

private:
    void EncodeOwn(const uint8_t* s16, int samples, int64_t pts);

    OutputClock& clock_;
    EncoderFeed feed_;
    std::unique_ptr<AmrNbEncoder> own_;
    ff::FramePtr frame_;   // the frame handed to the encoder
    ff::PacketPtr packet_; // the own encoder's packet
};

} // namespace corvina::engine
