// The deinterlace stage on its own: which sources it takes for interlaced, what it sees as
// combing, and that every picture given comes out once, whole, with its own timing.
#include "engine/video/DeinterlaceStage.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace corvina::engine {
namespace {

class QuietRun : public RunContext {
public:
    const EngineSettings& Settings() const override { return settings_; }
    void Log(int, const std::string& text) const override { log += text + "\n"; }
    bool StopRequested() const override { return false; }
    void CountDropped(int) override {}
    void CountDuplicated(int) override {}
    mutable std::string log;

private:
    EngineSettings settings_;
};

class Collect : public Stage<VideoItem> {
public:
    const char* Name() const override { return "collect"; }
    void Take(VideoItem& item) override {
        times.push_back(item.Time);
        combed.push_back(LooksCombed(*item.Decoded));
    }
    std::vector<double> times;
    std::vector<bool> combed;
};

// A 4:2:0 picture, black with a white bar whose even lines start at `evenX` and odd lines at
// `oddX`: the two fields caught the bar at different places when they differ.
ff::FramePtr BarPicture(int evenX, int oddX, int width = 160, int height = 96) {
    ff::FramePtr f = ff::MakeFrame();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    EXPECT_GE(ff::util.av_frame_get_buffer(f.get(), 0), 0);
    for (int y = 0; y < height; ++y) {
        uint8_t* line = f->data[0] + y * f->linesize[0];
        std::memset(line, 16, width);
        std::memset(line + (y % 2 ? oddX : evenX), 235, 16);
    }
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < height / 2; ++y)
            std::memset(f->data[p] + y * f->linesize[p], 128, width / 2);
    return f;
}

TEST(Deinterlace, TheStreamsWordOrTheirPicturesDecide) {
    test::RequireLibraries();
    AVCodecParameters par{};
    par.codec_id = AV_CODEC_ID_H264;
    par.height = 1080;
    // Parity follows the order the fields are shown in, not the order they are coded in.
    const std::pair<AVFieldOrder, int> orders[] = {
        {AV_FIELD_TT, 0}, {AV_FIELD_BT, 0}, {AV_FIELD_BB, 1}, {AV_FIELD_TB, 1}};
    for (const auto& [order, parity] : orders) {
        par.field_order = order;
        const InterlaceChoice choice = ChooseInterlacing(par, false);
        EXPECT_EQ(choice.Kind, Interlacing::Interlaced) << order;
        EXPECT_EQ(choice.Parity, parity) << order;
        // The old option's line filter already made them progressive: not twice.
        EXPECT_EQ(ChooseInterlacing(par, true).Kind, Interlacing::Progressive);
    }
    par.field_order = AV_FIELD_PROGRESSIVE;
    EXPECT_EQ(ChooseInterlacing(par, false).Kind, Interlacing::Progressive);
    par.field_order = AV_FIELD_UNKNOWN;
    EXPECT_EQ(ChooseInterlacing(par, false).Kind, Interlacing::LookAtPictures);
    par.codec_id = AV_CODEC_ID_DVVIDEO;
    par.height = 576;
    EXPECT_EQ(ChooseInterlacing(par, false).Kind, Interlacing::Interlaced);

    // Combing: the bar in two places line by line; not a still bar, nor a flat picture, nor
    // a picture split into two halves (an edge across the lines, not a comb).
    EXPECT_TRUE(LooksCombed(*BarPicture(20, 60)));
    EXPECT_FALSE(LooksCombed(*BarPicture(40, 40)));
    EXPECT_FALSE(LooksCombed(*BarPicture(0, 0, 16, 16)));
    ff::FramePtr halves = BarPicture(40, 40);
    for (int y = 48; y < 96; ++y)
        std::memset(halves->data[0] + y * halves->linesize[0], 200, 160);
    EXPECT_FALSE(LooksCombed(*halves));
}

TEST(Deinterlace, EveryPictureComesOutOnceWholeInOrder) {
    test::RequireLibraries();
    for (const Interlacing kind : {Interlacing::Interlaced, Interlacing::LookAtPictures}) {
        QuietRun run;
        StageChain<VideoItem> chain;
        chain.Add<DeinterlaceStage>(run, InterlaceChoice{kind, 0, "test"});
        Collect& out = chain.Add<Collect>();
        constexpr int kPictures = 7;
        for (int i = 0; i < kPictures; ++i) {
            // The bar moves 6 pixels a field; the first picture still, so the look at the
            // pictures lets it pass and takes the second for combed.
            const int x = 10 + 12 * i;
            ff::FramePtr picture = i == 0 ? BarPicture(x, x) : BarPicture(x, x + 6);
            VideoItem item;
            item.Decoded = picture.get();
            item.Time = i * 0.04;
            chain.Take(item);
        }
        chain.Flush();
        ASSERT_EQ(out.times.size(), size_t{kPictures}) << run.log;
        for (int i = 0; i < kPictures; ++i) {
            EXPECT_DOUBLE_EQ(out.times[i], i * 0.04);
            EXPECT_FALSE(out.combed[i]) << i;
        }
        EXPECT_NE(run.log.find("deinterlace: on"), std::string::npos) << run.log;
    }
}

} // namespace
} // namespace corvina::engine
