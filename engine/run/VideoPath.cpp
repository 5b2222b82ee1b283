// A video output's path from the decoded picture to its encoder:
//   deinterlace > frame-rate sync > crop > scale, colour and pad > encode  (one thread)
//   deinterlace > frame-rate sync > crop > encoder stage (scale, colour, pad, encode on a
//   thread of its own)
// Turning pictures upright and the frame hooks come before, once per decoded picture for
// every output (FrameHooks.cpp). The stages are in engine/video/.
#include "engine/run/JobRun.h"
#include "engine/video/CropStage.h"
#include "engine/video/DeinterlaceStage.h"
#include "engine/video/EncoderThreadStage.h"
#include "engine/video/FrameRateSyncStage.h"
#include "engine/video/PictureEncodeStage.h"
#include "engine/video/ScaleStage.h"

#include <algorithm>

namespace corvina::engine {

namespace {

// Pictures waiting for a video encoder of its own thread: enough to ride out one slow
// picture, few enough to hold little memory. They are the decoder's own buffers kept alive,
// so pictures larger than 720p wait two at a time.
constexpr size_t kEncodeQueueDepth = 3, kLeastEncodeQueueDepth = 2;
constexpr int64_t kEncodeQueueBytes = int64_t{2} * 1920 * 1080 * 3 / 2;

size_t EncodeQueueDepth(const AVCodecContext* dec) {
    if (!dec)
        return kEncodeQueueDepth;
    const AVPixelFormat format =
        dec->pix_fmt != AV_PIX_FMT_NONE ? dec->pix_fmt : AV_PIX_FMT_YUV420P;
    const int bytes = ff::util.av_image_get_buffer_size(format, dec->width, dec->height, 1);
    if (bytes <= 0)
        return kEncodeQueueDepth;
    return static_cast<size_t>(
        std::clamp<int64_t>(kEncodeQueueBytes / bytes, kLeastEncodeQueueDepth, kEncodeQueueDepth));
}

} // namespace

void JobRun::BuildVideoPath(OutputStreamState& ost) {
    AVCodecContext* enc = ost.Enc;
    CropSetting crop = ost.Crop;
    const OutputStreamSetup& setup = *ost.Setup;
    crop.Width = enc->width - s_.PadLeft - s_.PadRight - setup.FitLeft - setup.FitRight;
    crop.Height = enc->height - s_.PadTop - s_.PadBottom - setup.FitTop - setup.FitBottom;
    crop.Format = enc->pix_fmt;
    const float quality = ost.Setup->Quality;
    StageChain<VideoItem>& path = ost.VideoPath;
    path.Add<DeinterlaceStage>(
        *this, ChooseInterlacing(*ist_[ost.SourceIndex].St->codecpar, s_.Deinterlace != 0));
    path.Add<FrameRateSyncStage>(*this, ost.Clock, enc->time_base);
    path.Add<CropStage>(*this, crop, ost.EncodesOnThread, ost.ConvertPictures);
    if (ost.EncodesOnThread) {
        path.Add<EncoderThreadStage>(*this, ost.Clock, enc, *ost.Sink, quality,
                                     std::move(ost.Converter),
                                     EncodeQueueDepth(ist_[ost.SourceIndex].Dec));
        return;
    }
    path.Add<ScaleStage>(*this, std::move(ost.Converter));
    path.Add<PictureEncodeStage>(*this, ost.Clock, enc, *ost.Sink, quality);
}

} // namespace corvina::engine
