// A video output's path from the decoded picture to its encoder:
//   frame-rate sync > crop > scale, colour and pad > encode  (one thread)
//   frame-rate sync > crop > encoder stage (scale, colour, pad, encode on a thread of its own)
// Turning pictures upright and the frame hooks come before, once per decoded picture for
// every output (FrameHooks.cpp).
#include "engine/StrFormat.h"
#include "engine/run/TranscodeRun.h"
#include "engine/video/PictureOps.h"
#include "engine/video/VideoSync.h"

#include <algorithm>
#include <cmath>

namespace corvina::engine {

namespace {

// A stage's own reason (a picture that could not be converted at all), else the encoder's.
std::string StageFailure(OutputStreamState& ost) {
    std::string reason = ost.Stage->Failure();
    return reason.empty() ? "Video encoding failed" : reason;
}

} // namespace

// How many times each picture is written (dropped, once, duplicated), within the frame limit.
// At a constant rate a picture is held until the next one arrives: only then is it known
// which output slots its time covers.
class TranscodeRun::VideoSyncStage : public OutputStage<VideoItem> {
public:
    using OutputStage::OutputStage;
    const char* Name() const override { return "frame-rate sync"; }

    void Take(VideoItem& item) override {
        const EngineSettings& s = run_.s_;
        if (!FillsEverySlot(s.VideoSyncMethod, ost_.Enc->time_base)) {
            const VideoSyncDecision sync = DecideVideoSync(s.VideoSyncMethod, ost_.Enc->time_base,
                                                           run_.SyncInputPts(ost_), ost_.SyncOpts);
            ost_.SyncOpts = sync.SyncOpts;
            Pass(item, sync.Frames);
            return;
        }
        const double start = run_.SyncInputPts(ost_) / SlotSeconds();
        if (held_)
            EmitHeld(start);
        Hold(item, start);
    }

    void Flush() override {
        if (held_)
            EmitHeld(heldEnd_);
    }

private:
    double SlotSeconds() const { return av_q2d(ost_.Enc->time_base); }

    void Hold(const VideoItem& item, double start) {
        if (!held_)
            held_ = ff::MakeFrame();
        if (!held_ || ff::util.av_frame_ref(held_.get(), item.Decoded) < 0)
            throw ETranscodeError("av_malloc fail");
        heldSource_ = item.Source;
        heldStart_ = start;
        heldEnd_ = start + run_.PictureSeconds(*item.Source, *item.Decoded) / SlotSeconds();
    }

    void EmitHeld(double end) {
        // Nothing is written past the recording time.
        const int64_t limit = run_.s_.RecordingTime;
        const double last =
            limit == INT64_MAX ? end : static_cast<double>(limit) / AV_TIME_BASE / SlotSeconds();
        const SlotSpan span =
            CoverSlots(ost_.SyncOpts, heldStart_, std::min(end, last), std::min(heldEnd_, last),
                       kMaxFilledGapSeconds / SlotSeconds(), SlotTolerance(SlotSeconds()));
        ost_.SyncOpts = span.First;
        VideoItem item;
        item.Source = heldSource_;
        item.Decoded = held_.get();
        Pass(item, span.Count);
        ff::util.av_frame_unref(held_.get());
        held_.reset();
    }

    // Hands the picture on to be written `frames` times, counted as dropped or duplicated.
    void Pass(VideoItem& item, int64_t frames) {
        const EngineSettings& s = run_.s_;
        if (frames == 0) {
            run_.framesDrop_++;
            if (s.Verbosity > 2)
                run_.job_.Log(kLevelInfo, "*** drop!");
        } else if (frames > 1) {
            run_.framesDup_ += static_cast<int>(frames - 1);
            if (s.Verbosity > 2)
                run_.job_.LogF(kLevelInfo, "*** %d dup!", static_cast<int>(frames - 1));
        }
        item.Count = std::min<int64_t>(frames, s.MaxFrames[kMediaVideo] - ost_.FrameNumber);
        if (item.Count > 0)
            Emit(item);
    }

    ff::FramePtr held_; // the last picture, until the next one says how long it shows
    InputStreamState* heldSource_ = nullptr;
    double heldStart_ = 0, heldEnd_ = 0; // slots; the end by its own duration
};

// The output's own reference to the picture, cropped, so that other outputs still see the
// whole picture. A picture that arrives in another size or format than announced is marked
// for scaling.
class TranscodeRun::CropStage : public OutputStage<VideoItem> {
public:
    using OutputStage::OutputStage;
    const char* Name() const override { return "crop"; }

    void Take(VideoItem& item) override {
        const EngineSettings& s = run_.s_;
        AVFrame* picture = item.Decoded;
        AVFrame* src;
        if (ost_.Stage) {
            item.Owned = ff::MakeFrame(); // the stage keeps it until the picture is coded
            src = item.Owned.get();
        } else {
            src = Reference().get();
            ff::util.av_frame_unref(src);
        }
        if (!src || ff::util.av_frame_ref(src, picture) < 0)
            throw ETranscodeError("av_malloc fail");
        const auto format = static_cast<AVPixelFormat>(src->format);
        const int width = picture->width - s.CropLeft - s.CropRight;
        const int height = picture->height - s.CropTop - s.CropBottom;
        if (ost_.VideoCrop) {
            if (width <= 0 || height <= 0 ||
                !CropPicture(src->data, src->linesize, format, ost_.CropTop, ost_.CropLeft)) {
                run_.job_.Log(kLevelError, "error cropping picture");
                ff::util.av_frame_unref(src);
                return;
            }
            src->width = width;
            src->height = height;
        }
        const AVCodecContext* enc = ost_.Enc;
        if (width != enc->width - ost_.PadLeft - ost_.PadRight ||
            height != enc->height - ost_.PadTop - ost_.PadBottom || format != enc->pix_fmt ||
            ColourConversionNeeded(
                FillColour(ColourOfFrame(*picture), ost_.StreamColour, picture->height, format),
                ost_.OutColour))
            ost_.VideoResample = true;
        item.Picture = src;
        Emit(item);
        if (!ost_.Stage)
            ff::util.av_frame_unref(src);
    }

private:
    ff::FramePtr& Reference() {
        if (!reference_) {
            reference_ = ff::MakeFrame();
            if (!reference_)
                throw ETranscodeError("av_malloc fail");
        }
        return reference_;
    }

    ff::FramePtr reference_; // the output's reference while one thread codes it
};

// Scaled (with the format and colour conversion, HDR light mapped to SDR) and padded into the
// output's own picture, where the output wants another picture than the source's.
class TranscodeRun::ScalePadStage : public OutputStage<VideoItem> {
public:
    using OutputStage::OutputStage;
    const char* Name() const override { return "scale, colour and pad"; }

    void Take(VideoItem& item) override {
        std::string error;
        AVFrame* out = run_.ConvertPicture(ost_, item.Picture, ost_.VideoResample, error);
        if (!out) {
            run_.job_.Log(kLevelError, error);
            return;
        }
        item.Picture = out;
        Emit(item);
    }
};

namespace {

// What the encoder reads besides the pixels.
struct PictureFacts {
    int TopFieldFirst = 0, Quality = 0, PictType = 0;
};

PictureFacts FactsOf(const EngineSettings& s, const OutputStreamState& ost, const VideoItem& item) {
    const AVFrame* picture = item.Decoded;
    PictureFacts facts;
    facts.TopFieldFirst = picture->top_field_first;
    if ((ost.Enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) &&
        s.TopFieldFirst != -1)
        facts.TopFieldFirst = s.TopFieldFirst;
    facts.Quality =
        static_cast<int>(std::lrint(s.SameQuality ? item.Source->Quality : ost.Setup->Quality));
    facts.PictType = s.MeThreshold == 0 ? AV_PICTURE_TYPE_NONE : picture->pict_type;
    return facts;
}

} // namespace

// The encoder on the job's thread: the picture as often as the sync said, each with its own
// time. (Containers that took raw pictures get the rawvideo encoder, see OpenEncoder.)
class TranscodeRun::PictureEncodeStage : public OutputStage<VideoItem> {
public:
    using OutputStage::OutputStage;
    const char* Name() const override { return "encode"; }

    void Take(VideoItem& item) override {
        const PictureFacts facts = FactsOf(run_.s_, ost_, item);
        AVFrame* out = item.Picture;
        out->interlaced_frame = item.Decoded->interlaced_frame;
        out->top_field_first = facts.TopFieldFirst;
        out->quality = facts.Quality;
        out->pict_type = static_cast<AVPictureType>(facts.PictType);
        for (int64_t i = 0; i < item.Count; i++) {
            if (run_.job_.StopRequested())
                break;
            int64_t pts = ost_.SyncOpts;
            if (ost_.NextPts != AV_NOPTS_VALUE && pts < ost_.NextPts)
                pts = ost_.NextPts; // a muxer refuses timestamps that run backwards
            ost_.NextPts = pts + 1;
            out->pts = pts;
            out->pkt_duration = 1;
            // Counted before the encoder is called, so the vstats line of this picture reads
            // its own number and time.
            ost_.SyncOpts = pts + 1;
            ost_.FrameNumber++;
            run_.SendFrame(ost_, out);
        }
    }
    void Flush() override { run_.SendFrame(ost_, nullptr); }
};

// Scaling, padding and the encoder on a thread of their own (EncodeStage); the times are
// decided here, the coded packets come back to be written here.
class TranscodeRun::ThreadedEncodeStage : public OutputStage<VideoItem> {
public:
    using OutputStage::OutputStage;
    const char* Name() const override { return "encoder stage"; }

    void Take(VideoItem& item) override {
        const PictureFacts facts = FactsOf(run_.s_, ost_, item);
        EncodeStage::Picture job;
        job.Source = std::move(item.Owned);
        job.Convert = ost_.VideoResample;
        job.FirstPts = ost_.SyncOpts;
        if (ost_.NextPts != AV_NOPTS_VALUE && job.FirstPts < ost_.NextPts)
            job.FirstPts = ost_.NextPts; // a muxer refuses timestamps that run backwards
        job.Count = item.Count;
        job.Interlaced = item.Decoded->interlaced_frame;
        job.TopFieldFirst = facts.TopFieldFirst;
        job.Quality = facts.Quality;
        job.PictType = facts.PictType;
        ost_.NextPts = ost_.SyncOpts = job.FirstPts + item.Count;
        ost_.FrameNumber += item.Count;
        if (!ost_.Stage->Send(std::move(job)))
            throw ETranscodeError(StageFailure(ost_));
        run_.WriteCoded(ost_, ost_.Stage->TakeReady());
    }
    void Flush() override {
        EncodeStage::Output rest;
        const bool ok = ost_.Stage->Finish(rest);
        run_.WriteCoded(ost_, std::move(rest));
        if (!ok)
            throw ETranscodeError(StageFailure(ost_));
    }
};

void TranscodeRun::BuildVideoPath(OutputStreamState& ost) {
    StageChain<VideoItem>& path = ost.VideoPath;
    path.Add<VideoSyncStage>(*this, ost);
    path.Add<CropStage>(*this, ost);
    if (ost.Stage) {
        path.Add<ThreadedEncodeStage>(*this, ost);
        return;
    }
    path.Add<ScalePadStage>(*this, ost);
    path.Add<PictureEncodeStage>(*this, ost);
}

} // namespace corvina::engine
