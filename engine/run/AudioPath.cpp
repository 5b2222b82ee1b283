// An audio output's path from the decoded samples (interleaved signed 16-bit, the volume
// applied) to its encoder:
//   format > sync > resample > frames > encode
// The stages are in engine/audio/; they share the output's resampler and FIFO.
#include "engine/audio/AudioEncodeStage.h"
#include "engine/audio/AudioFormatStage.h"
#include "engine/audio/AudioSyncStage.h"
#include "engine/audio/FrameFifoStage.h"
#include "engine/audio/ResampleStage.h"
#include "engine/output/StreamStarts.h"
#include "engine/run/JobRun.h"

namespace corvina::engine {

void JobRun::BuildAudioPath(OutputStreamState& ost) {
    AVCodecContext* enc = ost.Enc;
    ost.AudioShared = std::make_unique<AudioPathState>();
    AudioPathState& shared = *ost.AudioShared;
    shared.Resample = ost.ResampleFromStart;
    const AVCodec* codec = enc->codec;
    const bool shortLastFrame =
        !ost.OwnEncoder && codec &&
        (codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
    StageChain<AudioItem>& path = ost.AudioPath;
    path.Add<AudioFormatStage>(enc, shared);
    path.Add<AudioSyncStage>(*this, ost.Clock, enc, shared,
                             StreamsStartTogether(parts_.Outputs[ost.File]->Ctx->oformat));
    path.Add<ResampleStage>(*this, enc, shared);
    path.Add<FrameFifoStage>(enc->ch_layout.nb_channels, enc->frame_size, shortLastFrame, shared);
    path.Add<AudioEncodeStage>(ost.Clock, enc, *ost.Sink, std::move(ost.OwnEncoder));
}

} // namespace corvina::engine
