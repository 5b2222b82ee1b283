// The output's own reference to the picture, cropped, so that other outputs still see the
// whole picture. A picture that arrives in another size, format or colour than announced is
// marked for conversion, and so is every picture after it.
#pragma once

#include "engine/LogLevels.h"
#include "engine/StageChain.h"
#include "engine/StageContext.h"
#include "engine/TranscodeError.h"
#include "engine/video/Colour.h"
#include "engine/video/PictureOps.h"
#include "engine/video/VideoItem.h"

namespace corvina::engine {

// What the crop stage compares a picture with.
struct CropSetting {
    int Top = 0, Bottom = 0, Left = 0, Right = 0;
    int Width = 0, Height = 0;                 // the encoder's picture less its padding
    AVPixelFormat Format = AV_PIX_FMT_NONE;    // the encoder's
    ColourDescription StreamColour, OutColour; // the source stream's, the output's
    bool Crops() const { return Top || Bottom || Left || Right; }
};

class CropStage : public Stage<VideoItem> {
public:
    // `keepsReferences`: the next stage keeps the picture beyond Take (a thread codes it).
    // `convert`: the set-up already found that pictures are to be converted.
    CropStage(RunContext& run, const CropSetting& setting, bool keepsReferences, bool convert)
        : run_(run), setting_(setting), keepsReferences_(keepsReferences), convert_(convert) {}
    const char* Name() const override { return "crop"; }

    void Take(VideoItem& item) override {
        AVFrame* picture = item.Decoded;
        AVFrame* src;
        if (keepsReferences_) {
            item.Owned = ff::MakeFrame(); // the thread keeps it until the picture is coded
            src = item.Owned.get();
        } else {
            src = Reference().get();
            ff::util.av_frame_unref(src);
        }
        if (!src || ff::util.av_frame_ref(src, picture) < 0)
            throw ETranscodeError("av_malloc fail");
        const auto format = static_cast<AVPixelFormat>(src->format);
        const CropSetting& c = setting_;
        const int width = picture->width - c.Left - c.Right;
        const int height = picture->height - c.Top - c.Bottom;
        if (c.Crops()) {
            if (width <= 0 || height <= 0 ||
                !CropPicture(src->data, src->linesize, format, c.Top, c.Left)) {
                run_.Log(kLevelError, "error cropping picture");
                ff::util.av_frame_unref(src);
                return;
            }
            src->width = width;
            src->height = height;
        }
        if (width != c.Width || height != c.Height || format != c.Format ||
            ColourConversionNeeded(
                FillColour(ColourOfFrame(*picture), c.StreamColour, picture->height, format),
                c.OutColour))
            convert_ = true;
        item.Convert = convert_;
        item.Picture = src;
        Emit(item);
        if (!keepsReferences_)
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

    RunContext& run_;
    const CropSetting setting_;
    const bool keepsReferences_;
    bool convert_;
    ff::FramePtr reference_; // the output's reference while one thread codes it
};

} // namespace corvina::engine
