// Audio sync: samples dropped, silence added or the resampler's drift compensation, so that
// the sound follows the timestamps; without a sync method, the time the samples take.
#pragma once

#include "engine/LogLevels.h"
#include "engine/StageChain.h"
#include "engine/StageContext.h"
#include "engine/StrFormat.h"
#include "engine/TranscodeError.h"
#include "engine/audio/AudioItem.h"
#include "engine/audio/AudioSync.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace corvina::engine {

class AudioSyncStage : public Stage<AudioItem> {
public:
    // `leadWithSilence`: the container starts every stream at the file's start, so sound
    // that begins later is preceded by silence for the gap.
    AudioSyncStage(RunContext& run, OutputClock& clock, const AVCodecContext* enc,
                   AudioPathState& path, bool leadWithSilence)
        : run_(run), clock_(clock), enc_(enc), path_(path), lead_(leadWithSilence) {}
    const char* Name() const override { return "sync"; }

    void Take(AudioItem& item) override {
        const EngineSettings& s = run_.Settings();
        const int encRate = enc_->sample_rate;
        const int encChannels = enc_->ch_layout.nb_channels;
        const double start = CutBeforeStart(item);
        if (item.Size <= 0)
            return;
        if (lead_) {
            lead_ = false;
            if (s.AudioSyncMethod == 0)
                LeadWithSilence(start, item);
        }
        const int64_t fifoBytes = static_cast<int64_t>(path_.WaitingSamples.size());
        if (s.AudioSyncMethod == 0) {
            // The samples that come out next are those the resampler still holds from
            // earlier blocks: they lie before this block's input time. Without subtracting
            // them the packets claim times ahead of the samples they carry, and a muxer that
            // needs the audio of each video frame (DV) runs short.
            const int64_t held = path_.HeldSamples(encRate);
            // The resampler's filter delay counts as held at the start, yet nothing comes
            // before the output's start: a negative first time would make a muxer without
            // per-stream offsets (AVI) move the pictures a frame later.
            clock_.NextSlot = std::max<int64_t>(0, std::llrint(start * encRate) -
                                                       fifoBytes / (encChannels * 2) - held);
            Emit(item);
            return;
        }
        AudioSyncInput in;
        in.Method = s.AudioSyncMethod;
        in.DriftThreshold = s.AudioDriftThreshold;
        in.SyncIpts = start;
        in.SyncOpts = clock_.NextSlot;
        in.FifoBytes = fifoBytes;
        in.EncRate = encRate;
        in.EncChannels = encChannels;
        in.DecRate = item.Rate;
        in.DecChannels = item.Channels;
        in.IsStart = *item.SourceStarting;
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
        const double start = item.Time;
        if (start >= 0 || item.Channels <= 0 || item.Rate <= 0)
            return start;
        const int frameBytes = item.Channels * 2;
        const int64_t cut =
            std::min<int64_t>(std::llrint(-start * item.Rate), item.Size / frameBytes);
        item.Data += cut * frameBytes;
        item.Size -= static_cast<int>(cut * frameBytes);
        return start + static_cast<double>(cut) / item.Rate;
    }

    // Silence from the output's start to the first block's, in the block's form.
    void LeadWithSilence(double start, const AudioItem& item) {
        int64_t samples = std::llrint(start * item.Rate);
        if (samples <= 0)
            return;
        clock_.NextSlot = 0;
        constexpr int64_t kChunk = 4096;
        const int frameBytes = item.Channels * 2;
        silence_.assign(static_cast<size_t>(kChunk * frameBytes), 0);
        for (int64_t done = 0; done < samples; done += kChunk) {
            AudioItem quiet = item;
            quiet.Data = silence_.data();
            quiet.Size = static_cast<int>(std::min(kChunk, samples - done) * frameBytes);
            quiet.Time = static_cast<double>(done) / item.Rate;
            Emit(quiet);
        }
    }

    bool Verbose() const { return run_.Settings().Verbosity > 2; }

    // False when nothing of the block is left.
    bool Apply(const AudioSyncAction& a, AudioItem& item) {
        switch (a.Action) {
        case AudioSyncAction::kDrop:
            if (Verbose())
                run_.Log(kLevelInfo,
                         StrFormat("discarding %d audio samples", static_cast<int>(-a.Delta)));
            item.Data += a.Bytes;
            item.Size -= a.Bytes;
            if (item.Size <= 0)
                return false;
            *item.SourceStarting = false;
            break;
        case AudioSyncAction::kSilence:
            silence_.resize(static_cast<size_t>(a.Bytes) + item.Size);
            std::memset(silence_.data(), 0, static_cast<size_t>(a.Bytes));
            std::memcpy(silence_.data() + a.Bytes, item.Data, static_cast<size_t>(item.Size));
            item.Data = silence_.data();
            item.Size += a.Bytes;
            if (a.ClearIsStart)
                *item.SourceStarting = false;
            if (Verbose())
                run_.Log(kLevelInfo, StrFormat("adding %d audio samples of silence",
                                               static_cast<int>(a.Delta)));
            break;
        case AudioSyncAction::kCompensate: {
            const int encRate = enc_->sample_rate;
            if (!path_.Resample || !path_.Resampler)
                throw ETranscodeError("Assertion failure");
            if (Verbose())
                run_.Log(kLevelInfo,
                         StrFormat("compensating audio timestamp drift:%f compensation:%d in:%d",
                                   a.Delta, a.Compensation, encRate));
            if (ff::resample.swr_set_compensation(path_.Resampler.get(), a.Compensation, encRate) <
                0)
                run_.Log(kLevelError, "Can not compensate audio timestamp drift");
            break;
        }
        case AudioSyncAction::kNone:
            break;
        }
        return true;
    }

    RunContext& run_;
    OutputClock& clock_;
    const AVCodecContext* enc_;
    AudioPathState& path_;
    bool lead_;                    // until the first block
    std::vector<uint8_t> silence_; // silence and the block after it
};

} // namespace corvina::engine
