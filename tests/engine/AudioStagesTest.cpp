// A stage works from its item and what it was made with alone: the FIFO stage, fed blocks of
// any size, hands the encoder whole frames in order, and at the end either a short last frame
// or one padded with silence that still advances the clock by the real samples only.
#include "engine/StageChain.h"
#include "engine/audio/AudioItem.h"
#include "engine/audio/FrameFifoStage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace corvina::engine {
namespace {

// What reached the encoder: each frame's samples (first channel), and its advance.
struct Frame {
    std::vector<int16_t> Left;
    int Advance = 0;
};

class Collect : public Stage<AudioItem> {
public:
    explicit Collect(std::vector<Frame>& frames) : frames_(frames) {}
    const char* Name() const override { return "collect"; }
    void Take(AudioItem& item) override {
        const auto* s = reinterpret_cast<const int16_t*>(item.Data);
        Frame f;
        for (int k = 0; k < item.Samples; k++)
            f.Left.push_back(s[2 * k]);
        f.Advance = item.Advance;
        frames_.push_back(f);
    }

private:
    std::vector<Frame>& frames_;
};

// Stereo samples numbered 1, 2, 3 ... across every block, in blocks of these sizes.
std::vector<Frame> Feed(int frameSize, bool shortLastFrame, const std::vector<int>& blocks) {
    AudioPathState state;
    std::vector<Frame> frames;
    StageChain<AudioItem> path;
    path.Add<FrameFifoStage>(2, frameSize, shortLastFrame, state);
    path.Add<Collect>(frames);
    int16_t next = 1;
    for (int samples : blocks) {
        std::vector<int16_t> block;
        for (int k = 0; k < samples; k++, next++)
            block.insert(block.end(), {next, static_cast<int16_t>(-next)});
        AudioItem item;
        item.Data = reinterpret_cast<const uint8_t*>(block.data());
        item.Size = samples * 4;
        item.Channels = 2;
        path.Take(item);
    }
    path.Flush();
    return frames;
}

std::vector<int16_t> Numbers(int from, int to, int zeros = 0) {
    std::vector<int16_t> v;
    for (int k = from; k <= to; k++)
        v.push_back(static_cast<int16_t>(k));
    v.insert(v.end(), zeros, 0);
    return v;
}

TEST(FrameFifoStage, CutsWholeFramesAcrossBlocksAndPadsTheLastWithSilence) {
    const std::vector<Frame> frames = Feed(4, false, {3, 6, 2});
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].Left, Numbers(1, 4));
    EXPECT_EQ(frames[1].Left, Numbers(5, 8));
    EXPECT_EQ(frames[2].Left, Numbers(9, 11, 1)); // padded, but only 3 real samples
    EXPECT_EQ(frames[0].Advance + frames[1].Advance + frames[2].Advance, 11);
}

TEST(FrameFifoStage, EncodersThatTakeShortFramesGetTheRestAsItIs) {
    const std::vector<Frame> frames = Feed(4, true, {5, 2});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].Left, Numbers(5, 7));
    EXPECT_EQ(frames[1].Advance, 3);
    // Nothing left: no empty frame at the end.
    EXPECT_EQ(Feed(4, false, {4, 4}).size(), 2u);
}

TEST(FrameFifoStage, EncodersWithoutAFrameSizeTakeEveryBlockWhole) {
    const std::vector<Frame> frames = Feed(0, false, {3, 5});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].Left, Numbers(1, 3));
    EXPECT_EQ(frames[1].Left, Numbers(4, 8));
    EXPECT_EQ(frames[1].Advance, 5);
}

} // namespace
} // namespace corvina::engine
