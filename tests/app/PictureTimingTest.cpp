// Pictures and sound on time: recordings at 30 fps, at one picture a second and at 30 then 24 fps,
// dark but for white flashes at known times, through entries that keep the source's rate
// ("Auto": MP4, AVI) and one at 29.97 fps (PS3). Each flash shows within half an output frame
// of its time, never before it, and the pictures last as long as the source's.
#include "tests/app/EntryConversion.h"
#include "tests/support/MediaReadBack.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace corvina::app {
namespace {

struct Timed {
    const char* file;
    std::vector<double> flashes; // seconds
    double seconds;
};

const Timed kTimed[] = {
    {"flashes_30fps.mov", {1.0, 2.0}, 3.0},
    {"flashes_vfr_1fps.mov", {1.0, 3.0}, 5.0},
    {"flashes_vfr_30_24.mov", {1.0, 3.0}, 4.0},
};

constexpr int kAviEntry = 3, kMp4Entry = 8, kPs3Entry = 39;

class PictureTiming : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(PictureTiming, FlashesShowAtTheirTimes) {
    test::RequireLibraries();
    const Timed& source = kTimed[std::get<0>(GetParam())];
    test::TempDir out;
    const EntryConversion run =
        ConvertWithEntry(std::get<1>(GetParam()), test::Fixture(source.file), out.path());
    ASSERT_EQ(run.Progress, "Done") << run.EntryText << ": " << run.Failure;
    test::ReadBackOptions options;
    options.pictureTimes = true;
    options.strict = false;
    const test::MediaInfo info = test::ReadBack(run.Job.OutputPath, options);
    const test::StreamInfo* v = info.Video();
    ASSERT_NE(v, nullptr) << test::Describe(info);
    ASSERT_TRUE(v->avgFrameRate.known()) << test::Describe(info);
    ASSERT_FALSE(v->pictures.empty());
    const double frame = 1 / v->avgFrameRate.value();
    for (const double flash : source.flashes) {
        const double shown = v->FirstBrightAfter(flash - 0.5);
        EXPECT_NEAR(shown, flash, frame / 2 + 1e-3) << source.file << " with " << run.EntryText
                                                    << " at " << v->avgFrameRate.value() << " fps";
    }
    const double end = v->pictures.back().first - v->pictures.front().first + frame;
    EXPECT_NEAR(end, source.seconds, frame + 1e-3) << source.file << " with " << run.EntryText;
}

// FLAC sound beeping on the flashes of a 30 fps clip (FLAC's decoder can run a packet behind
// on frame threads): each beep stays within 10 ms of its time and 25 ms of its flash.
class SoundTiming : public ::testing::TestWithParam<int> {};

TEST_P(SoundTiming, BeepsStayOnTheirFlashes) {
    test::RequireLibraries();
    test::TempDir out;
    const EntryConversion run =
        ConvertWithEntry(GetParam(), test::Fixture("flac_flash_beep.mkv"), out.path(), 2);
    ASSERT_EQ(run.Progress, "Done") << run.EntryText << ": " << run.Failure;
    test::ReadBackOptions options;
    options.pictureTimes = true;
    options.strict = false;
    const test::MediaInfo info = test::ReadBack(run.Job.OutputPath, options);
    const test::StreamInfo* v = info.Video();
    const test::StreamInfo* a = info.Audio();
    ASSERT_TRUE(v && a) << test::Describe(info);
    ASSERT_EQ(a->soundOnsets.size(), 2u) << run.EntryText << ": " << test::Describe(info);
    for (size_t k = 0; k < 2; k++) {
        const double at = 1.0 + static_cast<double>(k);
        EXPECT_NEAR(a->soundOnsets[k], at, 0.010) << run.EntryText;
        EXPECT_NEAR(a->soundOnsets[k], v->FirstBrightAfter(at - 0.5), 0.025) << run.EntryText;
    }
}

INSTANTIATE_TEST_SUITE_P(Flac, SoundTiming, ::testing::Values(kMp4Entry, kAviEntry, kPs3Entry),
                         EntryName);

std::string TimingName(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
    std::string name = kTimed[std::get<0>(info.param)].file;
    name = name.substr(0, name.find('.'));
    const int entry = std::get<1>(info.param);
    return name + (entry == kMp4Entry ? "_Mp4" : entry == kAviEntry ? "_Avi" : "_Ps3");
}

INSTANTIATE_TEST_SUITE_P(Recordings, PictureTiming,
                         ::testing::Combine(::testing::Range(0, 3),
                                            ::testing::Values(kMp4Entry, kAviEntry, kPs3Entry)),
                         TimingName);

} // namespace
} // namespace corvina::app
