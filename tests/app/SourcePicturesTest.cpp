// Pictures come out as the source looks on a player: colour bars of an HD recording keep
// their colours on an SD entry, full-range video comes out in limited range, HLG and PQ phone
// video comes out as the SDR picture it was made from, pixels that are not square keep the
// picture's shape, and every entry writes what its devices play (8-bit 4:2:0, High at most).
// Outputs are read back as players read them: by their own tags, else by the 720-line rule.
#include "tests/app/EntryConversion.h"
#include "tests/support/MediaReadBack.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace corvina::app {
namespace {

constexpr int kMp4Entry = 8;  // keeps the source's size
constexpr int kPs3Entry = 39; // H.264 at 720x480
constexpr int kH264High = 100;
constexpr int kStillPicture = 10; // the stills are the same throughout; past the first GOP

struct Converted {
    EntryConversion run;
    test::MediaInfo info;
    const test::StreamInfo* video = nullptr;
};

Converted Convert(int entry, const std::string& fixture, const test::TempDir& out) {
    Converted c;
    c.run = ConvertWithEntry(entry, test::Fixture(fixture), out.path());
    test::ReadBackOptions options;
    options.keepFirstPicture = true;
    options.pictureIndex = kStillPicture;
    options.strict = false;
    if (c.run.Progress == "Done")
        c.info = test::ReadBack(c.run.Job.OutputPath, options);
    c.video = c.info.Video();
    return c;
}

test::StreamInfo SourcePicture(const std::string& fixture) {
    test::ReadBackOptions options;
    options.keepFirstPicture = true;
    options.pictureIndex = kStillPicture;
    const test::MediaInfo info = test::ReadBack(test::Fixture(fixture), options);
    return info.Video() ? *info.Video() : test::StreamInfo{};
}

// An SD output of an SD player: BT.601 limited range, BT.709 light, no HDR tags.
void ExpectSdrSdTags(const test::StreamInfo& v) {
    EXPECT_EQ(v.matrix, "smpte170m");
    EXPECT_EQ(v.range, "tv");
    EXPECT_EQ(v.transfer, "bt709");
    EXPECT_NE(v.primaries, "bt2020");
}

// Each bar's inner half in the output against the source's colour of that bar: the colours
// themselves, whatever scaling does at the edges between bars.
double BarsPsnr(const test::StreamInfo& source, const test::StreamInfo& out) {
    struct Row {
        int bars;
        double top, bottom;
    };
    constexpr Row kRows[] = {{7, 0.0, 2.0 / 3}, {5, 2.0 / 3, 1.0}};
    double sum = 0;
    long count = 0;
    for (const Row& row : kRows) {
        for (int b = 0; b < row.bars; b++) {
            const double x0 = (b + 0.25) / row.bars, x1 = (b + 0.75) / row.bars;
            const double y0 = row.top + (row.bottom - row.top) * 0.25;
            const double y1 = row.top + (row.bottom - row.top) * 0.75;
            const auto want = source.RgbAt((x0 + x1) / 2, (y0 + y1) / 2);
            for (int y = static_cast<int>(y0 * out.height); y < y1 * out.height; y++)
                for (int x = static_cast<int>(x0 * out.width); x < x1 * out.width; x++) {
                    const auto got = out.RgbAt((x + 0.5) / out.width, (y + 0.5) / out.height);
                    for (int k = 0; k < 3; k++)
                        sum += (got[k] - want[k]) * (got[k] - want[k]);
                    count += 3;
                }
        }
    }
    return count ? 10 * std::log10(255.0 * 255.0 / (sum / count + 1e-9)) : 0;
}

// The whole output picture against a reference picture scaled to its size.
double PictureTo(const test::StreamInfo& reference, const test::StreamInfo& out) {
    return test::RgbPsnr(test::ScaleRgb(reference.firstPictureRgb, reference.width,
                                        reference.height, out.width, out.height),
                         out.firstPictureRgb);
}

TEST(SourcePictures, HdBarsKeepTheirColoursOnAnSdEntry) {
    test::RequireLibraries();
    test::TempDir out;
    const Converted c = Convert(kPs3Entry, "bars_bt709_1920x1080.mov", out);
    ASSERT_EQ(c.run.Progress, "Done") << c.run.Failure;
    ASSERT_NE(c.video, nullptr) << test::Describe(c.info);
    ASSERT_FALSE(c.video->firstPictureRgb.empty()) << test::Describe(c.info);
    ExpectSdrSdTags(*c.video);
    const test::StreamInfo source = SourcePicture("bars_bt709_1920x1080.mov");
    EXPECT_GE(BarsPsnr(source, *c.video), 37.0);
}

TEST(SourcePictures, FullRangeVideoComesOutInLimitedRange) {
    test::RequireLibraries();
    test::TempDir out;
    const Converted c = Convert(kPs3Entry, "scene_full_range_mjpeg_640x480.mov", out);
    ASSERT_EQ(c.run.Progress, "Done") << c.run.Failure;
    ASSERT_NE(c.video, nullptr) << test::Describe(c.info);
    ExpectSdrSdTags(*c.video);
    EXPECT_GE(PictureTo(SourcePicture("scene_full_range_mjpeg_640x480.mov"), *c.video), 37.0);
}

// HLG and PQ clips made from scene_sdr_1280x720.mov's picture, its white at 203 cd/m².
class HdrSource : public ::testing::TestWithParam<const char*> {};

TEST_P(HdrSource, ComesOutAsTheSdrPictureItWasMadeFrom) {
    test::RequireLibraries();
    const test::StreamInfo sdr = SourcePicture("scene_sdr_1280x720.mov");
    ASSERT_FALSE(sdr.firstPictureRgb.empty());
    test::TempDir out;
    for (const int entry : {kPs3Entry, kMp4Entry}) {
        const Converted c = Convert(entry, GetParam(), out);
        ASSERT_EQ(c.run.Progress, "Done") << c.run.EntryText << ": " << c.run.Failure;
        ASSERT_NE(c.video, nullptr) << test::Describe(c.info);
        EXPECT_GE(PictureTo(sdr, *c.video), 40.0) << c.run.EntryText; // a pass-through: 17-23
        EXPECT_EQ(c.video->transfer, "bt709") << c.run.EntryText;
        EXPECT_EQ(c.video->primaries, "bt709") << c.run.EntryText;
        EXPECT_EQ(c.video->pixelFormat, "yuv420p") << c.run.EntryText;
    }
}

INSTANTIATE_TEST_SUITE_P(Phone, HdrSource,
                         ::testing::Values("scene_hlg_hevc10_1280x720.mov",
                                           "scene_pq_hevc10_1280x720.mov"),
                         [](const auto& info) {
                             return std::string(info.param).find("hlg") != std::string::npos
                                        ? std::string("Hlg")
                                        : std::string("Pq");
                         });

// HDV's 1440x1080 with 4:3 pixels and PAL DV's 720x576 with wide pixels are both 16:9.
TEST(SourcePictures, NonSquarePixelsKeepThePicturesShape) {
    test::RequireLibraries();
    struct Source {
        const char* file;
        const char* sizeCell;
    };
    for (const Source s : {Source{"hdv_mpeg2_1440x1080.m2t", "1440x1080"},
                           Source{"dv_pal_wide_720x576.dv", "720x576"}}) {
        for (const int entry : {kPs3Entry, kMp4Entry}) {
            test::TempDir out;
            const Converted c = Convert(entry, s.file, out);
            ASSERT_EQ(c.run.Progress, "Done") << s.file << " " << c.run.Failure;
            ASSERT_NE(c.video, nullptr) << test::Describe(c.info);
            EXPECT_EQ(c.run.SizeCell, s.sizeCell) << "the row shows the stored size";
            const double sar = c.video->sampleAspect.known() ? c.video->sampleAspect.value() : 1;
            EXPECT_NEAR(c.video->width * sar / c.video->height, 16.0 / 9, 0.02 * 16 / 9)
                << s.file << " with " << c.run.EntryText << ": " << c.video->width << "x"
                << c.video->height << " sar " << sar;
        }
    }
}

// A 4:2:2 10-bit camera clip through every video entry: 8-bit 4:2:0 out, H.264 at High at
// most (never High 10 or High 4:2:2, which the devices do not play).
class EveryVideoEntry : public ::testing::TestWithParam<int> {};

TEST_P(EveryVideoEntry, WritesWhatItsDevicesPlay) {
    test::RequireLibraries();
    test::TempDir out;
    const Converted c = Convert(GetParam(), "scene_prores_422_10bit_640x480.mov", out);
    if (c.run.Job.Output.DisableVideo)
        return; // an audio entry (the clip has no sound to write)
    ASSERT_EQ(c.run.Progress, "Done") << c.run.EntryText << ": " << c.run.Failure;
    ASSERT_NE(c.video, nullptr) << test::Describe(c.info);
    EXPECT_TRUE(c.video->pixelFormat == "yuv420p" || c.video->pixelFormat == "yuvj420p")
        << c.run.EntryText << ": " << c.video->pixelFormat;
    if (c.video->codec == "h264") {
        EXPECT_LE(c.video->profile & 0xFF, kH264High) << c.run.EntryText; // less constraint flags
    }
    EXPECT_EQ(c.video->decodeErrors, 0) << c.run.EntryText << ": " << c.video->firstDecodeError;
}

INSTANTIATE_TEST_SUITE_P(All, EveryVideoEntry, ::testing::ValuesIn(EntryIndexes()), EntryName);

} // namespace
} // namespace corvina::app
