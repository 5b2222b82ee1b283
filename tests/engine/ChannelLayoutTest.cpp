// The speakers of decoded sound come from the decoder, else the container, else the count;
// the format and resample stages mix them down by speaker: a 3.0 centre reaches both sides
// at -3 dB against a side channel, a quad's back pair stays on its sides, a mono output is the
// stereo mix summed, and nothing clips.
#include "engine/audio/ChannelLayout.h"
#include "binding/Binding.h"
#include "engine/StageChain.h"
#include "engine/StageContext.h"
#include "engine/audio/AudioFormatStage.h"
#include "engine/audio/ResampleStage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace corvina::engine {
namespace {

std::string Describe(const AVChannelLayout& layout) {
    char text[128] = {};
    ff::util.av_channel_layout_describe(&layout, text, sizeof text);
    return text;
}

TEST(ChannelLayout, TheDecoderWinsThenTheContainerThenTheCount) {
    test::RequireLibraries();
    const AVChannelLayout threeFront = AV_CHANNEL_LAYOUT_SURROUND; // 3.0: L R C
    const AVChannelLayout quad = AV_CHANNEL_LAYOUT_QUAD;
    AVChannelLayout unnamed{};
    unnamed.order = AV_CHANNEL_ORDER_UNSPEC;
    unnamed.nb_channels = 3;
    OwnedLayout out;

    ChooseSourceLayout(threeFront, quad, 3, out);
    EXPECT_EQ(Describe(out.Get()), "3.0");
    ChooseSourceLayout(unnamed, threeFront, 3, out);
    EXPECT_EQ(Describe(out.Get()), "3.0") << "the container names what the decoder does not";
    // A container's layout for another count than the samples have is not theirs.
    ChooseSourceLayout(unnamed, quad, 3, out);
    EXPECT_EQ(out.Get().nb_channels, 3);
    EXPECT_EQ(out.Get().order, AV_CHANNEL_ORDER_NATIVE);
}

class NoRun : public RunContext {
public:
    const EngineSettings& Settings() const override { return settings_; }
    void Log(int, const std::string&) const override {}
    bool StopRequested() const override { return false; }
    void CountDropped(int) override {}
    void CountDuplicated(int) override {}

private:
    EngineSettings settings_;
};

class Collect : public Stage<AudioItem> {
public:
    explicit Collect(std::vector<int16_t>& out) : out_(out) {}
    const char* Name() const override { return "collect"; }
    void Take(AudioItem& item) override {
        const auto* s = reinterpret_cast<const int16_t*>(item.Data);
        out_.insert(out_.end(), s, s + item.Size / 2);
    }

private:
    std::vector<int16_t>& out_;
};

// A full-scale square wave on the given channels of `layout` (others silent) through the
// format and resample stages to `outChannels` at the same rate; the peak of each output
// channel.
std::vector<int> Peaks(const AVChannelLayout& layout, const std::vector<int>& loud,
                       int outChannels) {
    ff::CodecContextPtr enc(ff::codec.avcodec_alloc_context3(nullptr));
    enc->sample_rate = 48000;
    ff::util.av_channel_layout_default(&enc->ch_layout, outChannels);
    AudioPathState state;
    NoRun run;
    std::vector<int16_t> out;
    StageChain<AudioItem> path;
    path.Add<AudioFormatStage>(enc.get(), state);
    path.Add<ResampleStage>(run, enc.get(), state);
    path.Add<Collect>(out);
    const int channels = layout.nb_channels;
    constexpr int kSamples = 4800;
    std::vector<int16_t> block(static_cast<size_t>(kSamples) * channels, 0);
    for (int k = 0; k < kSamples; k++)
        for (int c : loud)
            block[static_cast<size_t>(k) * channels + c] = (k / 24) % 2 ? 32767 : -32767;
    AudioItem item;
    item.Data = reinterpret_cast<const uint8_t*>(block.data());
    item.Size = static_cast<int>(block.size() * 2);
    item.Channels = channels;
    item.Rate = 48000;
    item.Layout = &layout;
    path.Take(item);
    path.Flush();
    std::vector<int> peaks(static_cast<size_t>(outChannels), 0);
    for (size_t k = 0; k < out.size(); k++)
        peaks[k % outChannels] = std::max(peaks[k % outChannels], std::abs(int{out[k]}));
    return peaks;
}

TEST(ChannelLayout, DownMixesBySpeakerWithoutClipping) {
    test::RequireLibraries();
    const AVChannelLayout three = AV_CHANNEL_LAYOUT_SURROUND; // L R C
    const std::vector<int> left = Peaks(three, {0}, 2);
    const std::vector<int> centre = Peaks(three, {2}, 2);
    ASSERT_GT(left[0], 0);
    EXPECT_EQ(left[1], 0);
    EXPECT_NEAR(centre[0], centre[1], 1) << "the centre in both sides alike";
    EXPECT_NEAR(centre[0] / double(left[0]), std::sqrt(0.5), 0.01) << "the centre at -3 dB";

    // The back pair of a quad stays on its own side (L R BL BR).
    const AVChannelLayout quad = AV_CHANNEL_LAYOUT_QUAD;
    const std::vector<int> backRight = Peaks(quad, {3}, 2);
    EXPECT_EQ(backRight[0], 0);
    EXPECT_GT(backRight[1], 0);
    // 3.0 with a back centre: the back reaches both sides.
    const AVChannelLayout threeBack = AV_CHANNEL_LAYOUT_2_1; // L R BC
    const std::vector<int> back = Peaks(threeBack, {2}, 2);
    EXPECT_GT(back[0], 0);
    EXPECT_NEAR(back[0], back[1], 1);

    // Every 5.1 channel at full scale at once: the left side is still the plain sum of what
    // each of its channels gives alone (it would saturate otherwise); the LFE is left out.
    const AVChannelLayout six = AV_CHANNEL_LAYOUT_5POINT1; // L R C LFE SL SR
    const int all = Peaks(six, {0, 1, 2, 3, 4, 5}, 2)[0];
    const int sum = Peaks(six, {0}, 2)[0] + Peaks(six, {2}, 2)[0] + Peaks(six, {4}, 2)[0];
    EXPECT_NEAR(all, sum, 3);
    EXPECT_GT(all, 30000);
    EXPECT_EQ(Peaks(six, {3}, 2), (std::vector<int>{0, 0}));

    // Mono is the stereo mix's two sides summed at -3 dB: the centre, which is in both,
    // comes out 3 dB above one side channel.
    const int monoLeft = Peaks(three, {0}, 1)[0];
    const int monoCentre = Peaks(three, {2}, 1)[0];
    ASSERT_GT(monoLeft, 0);
    EXPECT_NEAR(monoCentre / double(monoLeft), std::sqrt(2.0), 0.02);
}

} // namespace
} // namespace corvina::engine
