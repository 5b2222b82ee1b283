// The MPEG-4 level an output announces and the rate control that keeps the stream within it,
// and how a device's largest frame and highest rate shrink an output, at their edges.
#include "engine/output/JobOutputs.h"
#include "engine/output/PictureShape.h"
#include "engine/video/Mpeg4Level.h"

#include <gtest/gtest.h>

#include <cstring>

namespace corvina::engine {
namespace {

constexpr int64_t kVbvUnit = 16384;

TEST(Mpeg4LevelForStream, ChoosesTheLevelOfTheRateAskedAndHoldsTheEncoderToIt) {
    // QCIF at 15: level 1's picture (99 macroblocks, 1485 a second) exactly; 128 kbit/s is
    // level 2's peak, one bit more is level 3's.
    Mpeg4LevelRate r = Mpeg4LevelForStream(176, 144, 15, 64000, 0, 0, false);
    EXPECT_EQ(r.Level, 1);
    EXPECT_TRUE(r.Covered);
    EXPECT_EQ(r.MaxRate, 64000);
    EXPECT_EQ(r.BufferSize, 10 * kVbvUnit);
    EXPECT_EQ(Mpeg4LevelForStream(176, 144, 15, 128000, 0, 0, false).Level, 2);
    r = Mpeg4LevelForStream(176, 144, 15, 128001, 0, 0, false);
    EXPECT_EQ(r.Level, 3);
    EXPECT_EQ(r.MaxRate, 384000);
    EXPECT_EQ(r.BufferSize, 40 * kVbvUnit);
    // One more picture a second passes level 1's macroblock rate.
    EXPECT_EQ(Mpeg4LevelForStream(176, 144, 15.02, 64000, 0, 0, false).Level, 2);

    // A peak asked for chooses the level and stays when it is below the level's; a smaller
    // buffer asked for stays too; the mean never passes the peak.
    r = Mpeg4LevelForStream(640, 480, 30, 3000000, 2500000, 1000000, false);
    EXPECT_EQ(r.Level, 4); // 4a: 1200 macroblocks, 36000 a second
    EXPECT_EQ(r.MaxRate, 2500000);
    EXPECT_EQ(r.BufferSize, 1000000);
    EXPECT_EQ(r.BitRate, 2500000);
    // A larger buffer than the level's is brought down to it.
    EXPECT_EQ(Mpeg4LevelForStream(640, 480, 30, 1000000, 0, 5000000, false).BufferSize,
              80 * kVbvUnit);

    // A rate above every level that covers the picture: the highest level, held to its peak.
    r = Mpeg4LevelForStream(320, 240, 30, 20000000, 0, 0, false);
    EXPECT_EQ(r.Level, 6);
    EXPECT_EQ(r.MaxRate, 12000000);
    EXPECT_EQ(r.BitRate, 12000000);

    // 720p at 30 is level 6's picture; 1080p is beyond Simple Profile: the highest level is
    // named and nothing is constrained.
    EXPECT_EQ(Mpeg4LevelForStream(1280, 720, 30, 5000000, 0, 0, false).Level, 6);
    r = Mpeg4LevelForStream(1920, 1080, 30, 1200000, 0, 0, false);
    EXPECT_FALSE(r.Covered);
    EXPECT_EQ(r.Level, 6);
    EXPECT_EQ(r.MaxRate, 0);
    EXPECT_EQ(r.BufferSize, 0);
    EXPECT_EQ(r.BitRate, 1200000);

    // Advanced Simple: PAL at 25 is level 5; 3b (written 7) comes between 3 and 4.
    EXPECT_EQ(Mpeg4LevelForStream(720, 576, 25, 1200000, 0, 0, true).Level, 5);
    EXPECT_EQ(Mpeg4LevelForStream(352, 288, 30, 1000000, 0, 0, true).Level, 7);
}

TEST(Mpeg4LevelForStream, RewritesTheLevelOfEveryHeaderAndNothingElse) {
    EXPECT_EQ(ProfileLevelCode(4, false), 0x04); // Simple 4a
    EXPECT_EQ(ProfileLevelCode(7, true), 0xF7);  // Advanced Simple 3b
    // Two headers, another start code with the same next byte, and a start code cut off at
    // the end of the packet.
    uint8_t data[] = {0, 0, 1, 0xB0, 0x03, 0,    0, 1, 0xB5, 0x03, 0x00,
                      0, 0, 1, 0xB0, 0x08, 0x42, 0, 0, 1,    0xB0};
    RewriteProfileLevel(data, sizeof data, 0x05);
    const uint8_t expected[] = {0, 0, 1, 0xB0, 0x05, 0,    0, 1, 0xB5, 0x03, 0x00,
                                0, 0, 1, 0xB0, 0x05, 0x42, 0, 0, 1,    0xB0};
    EXPECT_EQ(std::memcmp(data, expected, sizeof data), 0);
}

TEST(DeviceFrame, ShrinksAtItsShapeInEvenSizesAndDividesTheRateDown) {
    // Landscape and portrait HD into a 1280x720 device; a frame that fits stays.
    EXPECT_EQ(WithinLargest(1920, 1080, 1280, 720).Width, 1280);
    EXPECT_EQ(WithinLargest(1920, 1080, 1280, 720).Height, 720);
    const Size portrait = WithinLargest(1080, 1920, 1280, 720);
    EXPECT_EQ(portrait.Height, 720);
    EXPECT_EQ(portrait.Width, 404); // 405 rounded down to even
    EXPECT_EQ(WithinLargest(720, 576, 1280, 720).Width, 720);
    EXPECT_EQ(WithinLargest(720, 576, 0, 0).Height, 576);
    // Limited by the width: 1080p into 720x576 is 720x405, 404 high.
    EXPECT_EQ(WithinLargest(1920, 1080, 720, 576).Width, 720);
    EXPECT_EQ(WithinLargest(1920, 1080, 720, 576).Height, 404);

    const AVRational thirty{30, 1};
    EXPECT_EQ(av_cmp_q(WithinHighestRate(AVRational{60000, 1001}, thirty), AVRational{30000, 1001}),
              0);
    EXPECT_EQ(av_cmp_q(WithinHighestRate(AVRational{30000, 1001}, thirty), AVRational{30000, 1001}),
              0);
    // 50 is divided by 2, 120 by 4, 31 by 2; no limit keeps the rate.
    EXPECT_EQ(av_cmp_q(WithinHighestRate(AVRational{50, 1}, thirty), AVRational{25, 1}), 0);
    EXPECT_EQ(av_cmp_q(WithinHighestRate(AVRational{120, 1}, thirty), AVRational{30, 1}), 0);
    EXPECT_EQ(av_cmp_q(WithinHighestRate(AVRational{31, 1}, thirty), AVRational{31, 2}), 0);
    EXPECT_EQ(av_cmp_q(WithinHighestRate(AVRational{60, 1}, AVRational{0, 0}), AVRational{60, 1}),
              0);
}

} // namespace
} // namespace corvina::engine
