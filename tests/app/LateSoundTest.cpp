// Sound that starts 0.5 s after the picture (made from the flash-and-beep clips by the
// distribution's ffmpeg, MKV and MP4), through every entry that writes pictures: each beep
// still meets its flash within 20 ms, also in containers that start every stream at the
// file's start, and sits where it sits when the same clip's sound starts with the picture.
#include "profiles/Catalogue.h"
#include "tests/app/EntryConversion.h"
#include "tests/support/MediaReadBack.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace corvina::app {
namespace {

namespace fs = std::filesystem;

struct LateSource {
    const char* from; // a flash-and-beep fixture
    const char* name;
    const char* codec; // the sound's, re-encoded from 0.5 s on with its times kept
};
const LateSource kLate[] = {
    {"flac_flash_beep.mkv", "late_sound.mkv", "flac"},
    {"aac_flash_beep.mp4", "late_sound.mp4", "aac"},
};

test::TempDir& Sources() {
    static test::TempDir dir;
    return dir;
}

fs::path MakeLate(const LateSource& s) {
    const fs::path file = Sources() / s.name;
    if (!fs::exists(file)) {
        const std::string command =
            "ffmpeg -v error -y -i '" + test::Fixture(s.from).string() +
            "' -filter_complex '[0:a]atrim=start=0.5[a]' -map 0:v -map '[a]' -c:v copy -c:a " +
            s.codec + " '" + file.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    return file;
}

test::MediaInfo ReadTimes(const fs::path& file) {
    test::ReadBackOptions options;
    options.pictureTimes = true;
    options.strict = false;
    return test::ReadBack(file, options);
}

// Where each beep is heard against the flash it belongs to (seconds, later > 0).
std::vector<double> BeepsAgainstFlashes(const test::MediaInfo& info) {
    std::vector<double> gaps;
    const test::StreamInfo* v = info.Video();
    const test::StreamInfo* a = info.Audio();
    if (!v || !a || v->pictures.empty())
        return gaps;
    const double zero = v->pictures.front().first;
    for (size_t k = 0; k < a->soundOnsets.size(); k++)
        gaps.push_back(a->soundOnsets[k] - v->FirstBrightAfter(zero + 1.0 + k - 0.5));
    return gaps;
}

std::vector<int> PictureEntries() {
    std::vector<int> entries;
    profiles::MainWindowBoxes boxes;
    profiles::FillOutputFormatList(boxes);
    for (int i : EntryIndexes())
        if (!profiles::FindProfile(boxes.ComboOutputFormat.Items()[i])->WindowAudioOnly)
            entries.push_back(i);
    return entries;
}

constexpr int kSwfEntry = 12;

class LateSound : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(LateSound, EachBeepMeetsItsFlash) {
    test::RequireLibraries();
    const LateSource& late = kLate[std::get<0>(GetParam())];
    const fs::path source = MakeLate(late);
    const test::MediaInfo in = ReadTimes(source);
    ASSERT_TRUE(in.Audio() && in.Video()) << test::Describe(in);
    ASSERT_NEAR(in.Audio()->firstFrameTime.value_or(0) - in.Video()->pictures.front().first, 0.5,
                0.03)
        << test::Describe(in);
    const std::vector<double> sourceGaps = BeepsAgainstFlashes(in);
    ASSERT_EQ(sourceGaps.size(), 2u) << test::Describe(in);

    test::TempDir out, onTimeOut;
    const int entry = std::get<1>(GetParam());
    const EntryConversion run = ConvertWithEntry(entry, source, out.path(), 2);
    ASSERT_EQ(run.Progress, "Done") << run.EntryText << ": " << run.Failure;
    const std::vector<double> gaps = BeepsAgainstFlashes(ReadTimes(run.Job.OutputPath));
    ASSERT_EQ(gaps.size(), 2u) << run.EntryText;
    // The same clip with its sound from the start, through the same entry.
    const EntryConversion onTime =
        ConvertWithEntry(entry, test::Fixture(late.from), onTimeOut.path(), 2);
    ASSERT_EQ(onTime.Progress, "Done") << onTime.EntryText << ": " << onTime.Failure;
    const std::vector<double> onTimeGaps = BeepsAgainstFlashes(ReadTimes(onTime.Job.OutputPath));
    ASSERT_EQ(onTimeGaps.size(), 2u) << onTime.EntryText;
    // SWF carries no word of the MP3 encoder's priming: its sound is 25 ms late whenever it
    // starts, which the late start must not add to.
    const bool primingUnsaid = entry == kSwfEntry;
    for (size_t k = 0; k < gaps.size(); k++) {
        const std::string what = std::string(late.name) + " with " + run.EntryText + ", beep " +
                                 std::to_string(k + 1) +
                                 " (source: " + std::to_string(sourceGaps[k]) + ")";
        EXPECT_NEAR(gaps[k], onTimeGaps[k], 0.005) << what;
        if (!primingUnsaid) {
            EXPECT_NEAR(gaps[k], 0, 0.020) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, LateSound,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kLate))),
                                            ::testing::ValuesIn(PictureEntries())),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             std::string name = kLate[std::get<0>(info.param)].name;
                             name = name.substr(name.find('.') + 1);
                             return name + "_" +
                                    EntryName(::testing::TestParamInfo<int>(std::get<1>(info.param),
                                                                            info.index));
                         });

} // namespace
} // namespace corvina::app
