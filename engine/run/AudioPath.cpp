// An audio output's path from the decoded samples (interleaved signed 16-bit, the volume
// applied) to its encoder:
//   format > sync > resample > frames > encode
#include "engine/StrFormat.h"
#include "engine/audio/AmrNbEncoder.h"
#include "engine/audio/AudioSync.h"
#include "engine/run/TranscodeRun.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvina::engine {

// The block's layout and rate as decoded (a stream may decode at another rate than it
// announced); a resampler for the encoder's when they differ.
class TranscodeRun::AudioFormatStage : public OutputStage<AudioItem> {
public:
    using OutputStage::OutputStage;
    const char* Name() const override { return "format"; }

    void Take(AudioItem& item) override {
        const InputStreamState& ist = *item.Source;
        const AVCodecContext* enc = ost_.Enc;
        item.Channels = ist.AudioChannels > 0 ? ist.AudioChannels : ist.Dec->ch_layout.nb_channels;
        item.Rate = ist.AudioRate > 0 ? ist.AudioRate : ist.Dec->sample_rate;
        if (!item.Data || item.Size <= 0 || enc->ch_layout.nb_channels <= 0 ||
            enc->sample_rate <= 0 || item.Channels <= 0 || item.Rate <= 0)
            return;
        if (enc->ch_layout.nb_channels != item.Channels || enc->sample_rate != item.Rate)
            ost_.AudioResample = true;
        if (ost_.AudioResample)
            run_.EnsureResampler(ost_, item.Channels, item.Rate);
        Emit(item);
    }
};

// Audio sync: samples dropped, silence added or the resampler's drift compensation, so that
// the sound follows the timestamps; without a sync method, the time the samples take.
class TranscodeRun::AudioSyncStage : public OutputStage<AudioItem> {
public:
    using OutputStage::OutputStage;
    const char* Name() const override { return "sync"; }

    void Take(AudioItem& item) override {
        const EngineSettings& s = run_.s_;
        const int encRate = ost_.Enc->sample_rate;
        const int encChannels = ost_.Enc->ch_layout.nb_channels;
        const int64_t fifoBytes = static_cast<int64_t>(ost_.Fifo.size());
        const double start = CutBeforeStart(item);
        if (item.Size <= 0)
            return;
        if (s.AudioSyncMethod == 0) {
            // The samples that come out next are those the resampler still holds from
            // earlier blocks: they lie before this block's input time. Without subtracting
            // them the packets claim times ahead of the samples they carry, and a muxer that
            // needs the audio of each video frame (DV) runs short.
            const int64_t held = ost_.AudioResample && ost_.Resampler
                                     ? ff::resample.swr_get_delay(ost_.Resampler.get(), encRate)
                                     : 0;
            // The resampler's filter delay counts as held at the start, yet nothing comes
            // before the output's start: a negative first time would make a muxer without
            // per-stream offsets (AVI) move the pictures a frame later.
            ost_.SyncOpts = std::max<int64_t>(0, std::llrint(start * encRate) -
                                                     fifoBytes / (encChannels * 2) - held);
            Emit(item);
            return;
        }
        AudioSyncInput in;
        in.Method = s.AudioSyncMethod;
        in.DriftThreshold = s.AudioDriftThreshold;
        in.SyncIpts = start;
        in.SyncOpts = ost_.SyncOpts;
        in.FifoBytes = fifoBytes;
        in.EncRate = encRate;
        in.EncChannels = encChannels;
        in.DecRate = item.Rate;
        in.DecChannels = item.Channels;
        in.IsStart = item.Source->IsStart;
        in.BlockBytes = item.Size;
        if (Apply(DecideAudioSync(in), item))
            Emit(item);
    }

private:
    // Sound before the output's start (the timeline moved to put the first picture on a
    // slot) is cut rather than written at negative times: a muxer without per-stream start
    // offsets (AVI) would move every stream later to make room for it. The block's start
    // time (seconds) afterwards.
    double CutBeforeStart(AudioItem& item) const {
        const double start = run_.SyncInputPts(ost_);
        if (start >= 0 || item.Channels <= 0 || item.Rate <= 0)
            return start;
        const int frameBytes = item.Channels * 2;
        const int64_t cut =
            std::min<int64_t>(std::llrint(-start * item.Rate), item.Size / frameBytes);
        item.Data += cut * frameBytes;
        item.Size -= static_cast<int>(cut * frameBytes);
        return start + static_cast<double>(cut) / item.Rate;
    }

    // False when nothing of the block is left.
    bool Apply(const AudioSyncAction& a, AudioItem& item) {
        const EngineSettings& s = run_.s_;
        InputStreamState& ist = *item.Source;
        switch (a.Action) {
        case AudioSyncAction::kDrop:
            if (s.Verbosity > 2)
                run_.job_.LogF(kLevelInfo, "discarding %d audio samples",
                               static_cast<int>(-a.Delta));
            item.Data += a.Bytes;
            item.Size -= a.Bytes;
            if (item.Size <= 0)
                return false;
            ist.IsStart = false;
            break;
        case AudioSyncAction::kSilence: {
            std::vector<uint8_t>& silence = run_.silence_;
            silence.resize(static_cast<size_t>(a.Bytes) + item.Size);
            std::memset(silence.data(), 0, static_cast<size_t>(a.Bytes));
            std::memcpy(silence.data() + a.Bytes, item.Data, static_cast<size_t>(item.Size));
            item.Data = silence.data();
            item.Size += a.Bytes;
            if (a.ClearIsStart)
                ist.IsStart = false;
            if (s.Verbosity > 2)
                run_.job_.LogF(kLevelInfo, "adding %d audio samples of silence",
                               static_cast<int>(a.Delta));
            break;
        }
        case AudioSyncAction::kCompensate: {
            const int encRate = ost_.Enc->sample_rate;
            if (!ost_.AudioResample || !ost_.Resampler)
                throw ETranscodeError("Assertion failure");
            if (s.Verbosity > 2)
                run_.job_.LogF(kLevelInfo,
                               "compensating audio timestamp drift:%f compensation:%d in:%d",
                               a.Delta, a.Compensation, encRate);
            if (ff::resample.swr_set_compensation(ost_.Resampler.get(), a.Compensation, encRate) <
                0)
                run_.job_.Log(kLevelError, "Can not compensate audio timestamp drift");
            break;
        }
        case AudioSyncAction::kNone:
            break;
        }
        return true;
    }
};

// To the encoder's layout and rate; at the end, what the resampler still holds.
class TranscodeRun::ResampleStage : public OutputStage<AudioItem> {
public:
    using OutputStage::OutputStage;
    const char* Name() const override { return "resample"; }

    void Take(AudioItem& item) override {
        if (!ost_.AudioResample) {
            Emit(item);
            return;
        }
        const AVCodecContext* enc = ost_.Enc;
        const int encChannels = enc->ch_layout.nb_channels;
        SwrContext* swr = ost_.Resampler.get();
        const int inSamples = item.Size / (item.Channels * 2);
        const int64_t capacity =
            ff::util.av_rescale_rnd(ff::resample.swr_get_delay(swr, item.Rate) + inSamples,
                                    enc->sample_rate, item.Rate, AV_ROUND_UP) +
            std::abs(run_.s_.AudioSyncMethod) + 256;
        std::vector<uint8_t>& work = run_.audioWork_;
        work.resize(static_cast<size_t>(capacity) * encChannels * 2);
        uint8_t* dst = work.data();
        const uint8_t* src = item.Data;
        const int n =
            ff::resample.swr_convert(swr, &dst, static_cast<int>(capacity), &src, inSamples);
        if (n < 0)
            throw ETranscodeError(
                StrFormat("Can not resample %d channels @ %d Hz to %d channels @ %d Hz",
                          item.Channels, item.Rate, encChannels, enc->sample_rate));
        item.Data = work.data();
        item.Size = n * encChannels * 2;
        item.Channels = encChannels;
        item.Rate = enc->sample_rate;
        Emit(item);
    }

    void Flush() override {
        const int channels = ost_.Enc->ch_layout.nb_channels;
        if (!ost_.Resampler || channels <= 0)
            return;
        std::vector<uint8_t>& work = run_.audioWork_;
        for (;;) {
            constexpr int kChunk = 4096;
            work.resize(static_cast<size_t>(kChunk) * channels * 2);
            uint8_t* dst = work.data();
            const int n = ff::resample.swr_convert(ost_.Resampler.get(), &dst, kChunk, nullptr, 0);
            if (n <= 0)
                break;
            AudioItem rest;
            rest.Data = dst;
            rest.Size = n * channels * 2;
            rest.Channels = channels;
            rest.Rate = ost_.Enc->sample_rate;
            Emit(rest);
        }
    }
};

// Whole encoder frames out of the FIFO; an encoder without a frame size (PCM) takes every
// block whole. At the end the FIFO's rest: a short last frame where the encoder takes one,
// else one padded with silence, so that nothing is lost.
class TranscodeRun::FrameFifoStage : public OutputStage<AudioItem> {
public:
    using OutputStage::OutputStage;
    const char* Name() const override { return "frames"; }

    void Take(AudioItem& item) override {
        const int channels = ost_.Enc->ch_layout.nb_channels;
        const int frameSize = FrameSize();
        if (frameSize <= 1) {
            item.Samples = item.Advance = item.Size / (2 * channels);
            if (item.Samples > 0)
                Emit(item);
            return;
        }
        ost_.Fifo.insert(ost_.Fifo.end(), item.Data, item.Data + item.Size);
        EmitWholeFrames(frameSize, channels);
    }

    void Flush() override {
        const int channels = ost_.Enc->ch_layout.nb_channels;
        const int frameSize = FrameSize();
        if (frameSize <= 1 || channels <= 0)
            return;
        EmitWholeFrames(frameSize, channels);
        const int rest = static_cast<int>(ost_.Fifo.size() / (2 * channels));
        if (rest > 0) {
            const AVCodec* codec = ost_.Enc->codec;
            const bool shortFrame = !ost_.Amr && codec &&
                                    (codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME |
                                                            AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
            if (!shortFrame)
                ost_.Fifo.resize(static_cast<size_t>(frameSize) * 2 * channels, 0);
            AudioItem last;
            last.Data = ost_.Fifo.data();
            last.Samples = shortFrame ? rest : frameSize;
            last.Advance = rest;
            Emit(last);
        }
        ost_.Fifo.clear();
    }

private:
    int FrameSize() const { return ost_.Amr ? AmrNbEncoder::kFrameSamples : ost_.Enc->frame_size; }

    void EmitWholeFrames(int frameSize, int channels) {
        const size_t frameBytes = static_cast<size_t>(frameSize) * 2 * channels;
        size_t pos = 0;
        while (ost_.Fifo.size() - pos >= frameBytes) {
            AudioItem frame;
            frame.Data = ost_.Fifo.data() + pos;
            frame.Samples = frame.Advance = frameSize;
            Emit(frame);
            pos += frameBytes;
        }
        ost_.Fifo.erase(ost_.Fifo.begin(), ost_.Fifo.begin() + static_cast<ptrdiff_t>(pos));
    }
};

// The encoder (the library's, or the engine's own AMR-NB one); the stream's time moves on
// by the samples each frame stands for.
class TranscodeRun::AudioEncodeStage : public OutputStage<AudioItem> {
public:
    using OutputStage::OutputStage;
    const char* Name() const override { return "encode"; }

    void Take(AudioItem& item) override {
        run_.EncodeAudioFrame(ost_, item.Data, item.Samples);
        ost_.SyncOpts += item.Advance;
    }
    void Flush() override {
        if (!ost_.Amr)
            run_.SendFrame(ost_, nullptr);
    }
};

void TranscodeRun::BuildAudioPath(OutputStreamState& ost) {
    StageChain<AudioItem>& path = ost.AudioPath;
    path.Add<AudioFormatStage>(*this, ost);
    path.Add<AudioSyncStage>(*this, ost);
    path.Add<ResampleStage>(*this, ost);
    path.Add<FrameFifoStage>(*this, ost);
    path.Add<AudioEncodeStage>(*this, ost);
}

} // namespace corvina::engine
