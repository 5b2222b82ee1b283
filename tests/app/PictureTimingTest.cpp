// Pictures and sound on time: recordings at 30 fps, at one picture a second and at 30 then 24 fps,
// dark but for white flashes at known times, through entries that keep the source's rate
// ("Auto": MP4, AVI) and one at 29.97 fps (PS3). Each flash shows within half an output frame
// of its time, never before it, and the pictures last as long as the source's.
#include "tests/app/EntryConversion.h"
#include "tests/support/MediaReadBack.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

// Each picture's time and light, and where sound starts.
test::MediaInfo ReadTimes(const std::filesystem::path& file) {
    test::ReadBackOptions options;
    options.pictureTimes = true;
    options.strict = false;
    return test::ReadBack(file, options);
}

class PictureTiming : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(PictureTiming, FlashesShowAtTheirTimes) {
    test::RequireLibraries();
    const Timed& source = kTimed[std::get<0>(GetParam())];
    test::TempDir out;
    const EntryConversion run =
        ConvertWithEntry(std::get<1>(GetParam()), test::Fixture(source.file), out.path());
    ASSERT_EQ(run.Progress, "Done") << run.EntryText << ": " << run.Failure;
    const test::MediaInfo info = ReadTimes(run.Job.OutputPath);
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

// Sound beeping on the flashes of a 30 fps clip, in each kind of sound recordings carry (each
// decoder and encoder delays sound in its own way; FLAC's decoder can run a packet behind on
// frame threads; MPEG-TS streams start at 10 s), with two threads: each beep keeps its place
// against the first picture within 10 ms (against the file's start where only sound is
// written) and stays within 25 ms of its flash.
const char* const kBeeping[] = {"flac_flash_beep.mkv", "aac_flash_beep.mp4", "mp3_flash_beep.mkv",
                                "opus_flash_beep.mkv", "ac3_flash_beep.mkv", "pcm_flash_beep.mov",
                                "aac_flash_beep.ts"};

constexpr int kMp3Entry = 19;

double Origin(const test::MediaInfo& info) {
    double origin = 1e9;
    for (const test::StreamInfo& s : info.streams)
        if (s.packets > 0 && s.firstTime != -1.0) // -1: no timestamp
            origin = std::min(origin, s.firstTime);
    return origin;
}

class SoundTiming : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(SoundTiming, BeepsKeepTheirPlaces) {
    test::RequireLibraries();
    const char* file = kBeeping[std::get<0>(GetParam())];
    const test::MediaInfo source = ReadTimes(test::Fixture(file));
    ASSERT_TRUE(source.Video() && source.Audio()) << test::Describe(source);
    ASSERT_EQ(source.Audio()->soundOnsets.size(), 2u) << test::Describe(source);
    test::TempDir out;
    const EntryConversion run =
        ConvertWithEntry(std::get<1>(GetParam()), test::Fixture(file), out.path(), 2);
    ASSERT_EQ(run.Progress, "Done") << run.EntryText << ": " << run.Failure;
    const test::MediaInfo info = ReadTimes(run.Job.OutputPath);
    const test::StreamInfo* v = info.Video();
    const test::StreamInfo* a = info.Audio();
    ASSERT_NE(a, nullptr) << test::Describe(info);
    ASSERT_EQ(a->soundOnsets.size(), 2u) << run.EntryText << ": " << test::Describe(info);
    // Where the source puts each beep, and where the output does, from the same reference: the
    // first picture, else the file's start (the source's first packet; the output's first
    // sound as players start it, after the encoder's priming).
    const double sourceZero = v ? source.Video()->pictures.front().first : Origin(source);
    const double outZero = v ? v->pictures.front().first : a->firstFrameTime.value_or(0);
    for (size_t k = 0; k < 2; k++) {
        const double beep = a->soundOnsets[k] - outZero;
        EXPECT_NEAR(beep, source.Audio()->soundOnsets[k] - sourceZero, 0.010)
            << file << " with " << run.EntryText << ", beep " << k + 1;
        if (v) {
            EXPECT_NEAR(a->soundOnsets[k], v->FirstBrightAfter(1.0 + k + outZero - 0.5), 0.025)
                << file << " with " << run.EntryText << ", beep " << k + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SoundTiming,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kBeeping))),
                       ::testing::Values(kMp4Entry, kAviEntry, kPs3Entry, kMp3Entry)),
    [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
        std::string name = kBeeping[std::get<0>(info.param)];
        for (char& c : name)
            if (c == '.')
                c = '_';
        const int entry = std::get<1>(info.param);
        return name + (entry == kMp4Entry   ? "_Mp4"
                       : entry == kAviEntry ? "_Avi"
                       : entry == kPs3Entry ? "_Ps3"
                                            : "_Mp3");
    });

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
