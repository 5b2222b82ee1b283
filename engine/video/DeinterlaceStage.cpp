#include "engine/video/DeinterlaceStage.h"

#include "engine/LogLevels.h"
#include "engine/StrFormat.h"
#include "engine/TranscodeError.h"

#include <cstdlib>
#include <utility>

namespace corvina::engine {

namespace {

// Pictures looked at for combing when the stream does not say; a picture without combing
// needs nothing, so the ones looked at pass as they are.
constexpr int kLookPictures = 10;
// A line differs from both neighbours when the products of the differences pass this.
constexpr int kCombThreshold = 100;

// 0 top first, 1 bottom first, by the order the fields are shown in.
int ParityOf(AVFieldOrder order) {
    return order == AV_FIELD_TT || order == AV_FIELD_BT ? 0 : 1;
}

const char* DeinterlacerName() {
    for (const char* name : {"bwdif", "yadif"})
        if (ff::filter.avfilter_get_by_name(name))
            return name;
    return nullptr;
}

} // namespace

InterlaceChoice ChooseInterlacing(const AVCodecParameters& stream, bool alreadyDone) {
    if (alreadyDone)
        return {Interlacing::Progressive, -1, "the deinterlace option's line filter does it"};
    const AVFieldOrder order = stream.field_order;
    if (order == AV_FIELD_PROGRESSIVE)
        return {Interlacing::Progressive, -1, "the stream says progressive"};
    if (order != AV_FIELD_UNKNOWN)
        return {Interlacing::Interlaced, ParityOf(order),
                ParityOf(order) == 0 ? "the stream says interlaced, top field first"
                                     : "the stream says interlaced, bottom field first"};
    if (stream.codec_id == AV_CODEC_ID_DVVIDEO && stream.height >= 480)
        return {Interlacing::Interlaced, -1, "DV video is interlaced"};
    return {Interlacing::LookAtPictures, -1, "looking at the first pictures"};
}

bool LooksCombed(const AVFrame& picture) {
    const uint8_t* y = picture.data[0];
    const int stride = picture.linesize[0];
    if (!y || picture.height < 8 || picture.width < 8)
        return false;
    // Luma of 8-bit and 16-bit formats alike: the high byte is enough to see combing.
    const int step =
        (picture.format == AV_PIX_FMT_YUV420P10LE || picture.format == AV_PIX_FMT_YUV422P10LE ||
         picture.format == AV_PIX_FMT_P010LE)
            ? 2
            : 1;
    const int offset = step - 1;
    int64_t combed = 0, sameField = 0;
    for (int row = 2; row + 2 < picture.height; row += 2) {
        const uint8_t* up2 = y + static_cast<ptrdiff_t>(row - 2) * stride;
        const uint8_t* up = up2 + stride;
        const uint8_t* cur = up + stride;
        const uint8_t* down = cur + stride;
        const uint8_t* down2 = down + stride;
        for (int x = offset; x < picture.width * step; x += step * 2) {
            const int c = cur[x];
            if ((c - up[x]) * (c - down[x]) > kCombThreshold)
                combed++;
            if ((c - up2[x]) * (c - down2[x]) > kCombThreshold)
                sameField++;
        }
    }
    const int64_t samples = int64_t{picture.height / 2} * (picture.width / 2);
    // Combing shows across lines far more than within one field, on more than a trace.
    return combed * 1000 > samples && combed > 3 * sameField;
}

DeinterlaceStage::DeinterlaceStage(RunContext& run, InterlaceChoice choice)
    : run_(run), choice_(std::move(choice)) {
    if (choice_.Kind == Interlacing::Interlaced && !DeinterlacerName())
        throw ETranscodeError("Deinterlacing needs the bwdif or yadif filter, which the "
                              "filter library does not have.");
    run_.Log(kLevelInfo,
             "deinterlace: " +
                 std::string(choice_.Kind == Interlacing::Interlaced    ? "on, "
                             : choice_.Kind == Interlacing::Progressive ? "off, "
                                                                        : "to be decided, ") +
                 choice_.Reason);
}

bool DeinterlaceStage::Decide(const AVFrame& picture) {
    if (choice_.Kind != Interlacing::LookAtPictures)
        return choice_.Kind == Interlacing::Interlaced;
    const bool flagged = picture.interlaced_frame != 0;
    if (flagged || LooksCombed(picture)) {
        if (!DeinterlacerName())
            throw ETranscodeError("Deinterlacing needs the bwdif or yadif filter, which the "
                                  "filter library does not have.");
        choice_.Kind = Interlacing::Interlaced;
        run_.Log(kLevelInfo, StrFormat("deinterlace: on, picture %d %s", looked_ + 1,
                                       flagged ? "is flagged interlaced" : "shows combing"));
        return true;
    }
    if (++looked_ >= kLookPictures) {
        choice_.Kind = Interlacing::Progressive;
        run_.Log(kLevelInfo, StrFormat("deinterlace: off, the first %d pictures show no "
                                       "combing",
                                       kLookPictures));
    }
    return false;
}

bool DeinterlaceStage::Open(const AVFrame& picture) {
    graph_.reset(ff::filter.avfilter_graph_alloc());
    in_ = out_ = nullptr;
    width_ = picture.width;
    height_ = picture.height;
    format_ = picture.format;
    const AVRational aspect =
        picture.sample_aspect_ratio.num > 0 ? picture.sample_aspect_ratio : AVRational{1, 1};
    const std::string source =
        StrFormat("video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=%d/%d", width_, height_,
                  format_, aspect.num, aspect.den);
    const char* name = DeinterlacerName();
    const std::string options =
        StrFormat("mode=send_frame:parity=%s:deint=all", choice_.Parity == 0   ? "tff"
                                                         : choice_.Parity == 1 ? "bff"
                                                                               : "auto");
    AVFilterContext* deinterlacer = nullptr;
    AVFilterGraph* g = graph_.get();
    if (g) // as many slices at once as the job gives each codec threads
        g->nb_threads = run_.Settings().ThreadCount;
    if (!g ||
        ff::filter.avfilter_graph_create_filter(&in_, ff::filter.avfilter_get_by_name("buffer"),
                                                "in", source.c_str(), nullptr, g) < 0 ||
        ff::filter.avfilter_graph_create_filter(&deinterlacer,
                                                ff::filter.avfilter_get_by_name(name), name,
                                                options.c_str(), nullptr, g) < 0 ||
        ff::filter.avfilter_graph_create_filter(
            &out_, ff::filter.avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, g) < 0 ||
        ff::filter.avfilter_link(in_, 0, deinterlacer, 0) < 0 ||
        ff::filter.avfilter_link(deinterlacer, 0, out_, 0) < 0 ||
        ff::filter.avfilter_graph_config(g, nullptr) < 0) {
        run_.Log(kLevelError,
                 StrFormat("deinterlace: %s refuses %dx%d pictures of format %d; they pass "
                           "as they are",
                           name, width_, height_, format_));
        graph_.reset();
        failed_ = true;
        return false;
    }
    run_.Log(kLevelInfo,
             StrFormat("deinterlace: %s %s on %dx%d", name, options.c_str(), width_, height_));
    return true;
}

void DeinterlaceStage::Take(VideoItem& item) {
    const AVFrame& picture = *item.Decoded;
    if (failed_ || !Decide(picture)) {
        Emit(item);
        return;
    }
    if (graph_ &&
        (picture.width != width_ || picture.height != height_ || picture.format != format_))
        Flush(); // a new size: what the old graph holds goes first
    if (!graph_ && !Open(picture)) {
        Emit(item);
        return;
    }
    // A reference of its own, counted in the graph's time: the decoded picture stays as it is
    // for the other outputs.
    ff::FramePtr held = ff::MakeFrame();
    if (!held || ff::util.av_frame_ref(held.get(), &picture) < 0)
        throw ETranscodeError("av_malloc fail");
    held->pts = sent_++;
    if (ff::filter.av_buffersrc_add_frame_flags(in_, held.get(), 0) < 0) {
        run_.Log(kLevelError, "deinterlace: the filter took no picture");
        return;
    }
    waiting_.push_back(std::move(item)); // nothing owned yet: that comes later on the path
    Drain();
}

void DeinterlaceStage::Drain() {
    if (!made_)
        made_ = ff::MakeFrame();
    if (!made_)
        throw ETranscodeError("av_malloc fail");
    while (!waiting_.empty() && ff::filter.av_buffersink_get_frame(out_, made_.get()) >= 0) {
        VideoItem item = std::move(waiting_.front());
        waiting_.pop_front();
        item.Decoded = made_.get();
        Emit(item);
        ff::util.av_frame_unref(made_.get());
    }
}

void DeinterlaceStage::Flush() {
    if (!graph_)
        return;
    if (ff::filter.av_buffersrc_add_frame_flags(in_, nullptr, 0) >= 0)
        Drain();
    waiting_.clear(); // pictures the filter kept at the end are gone with it
    graph_.reset();
    in_ = out_ = nullptr;
}

} // namespace corvina::engine
