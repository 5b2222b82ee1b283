// The streams a conversion takes: a song's cover picture is not video (the file converts as
// sound alone, and its row shows no size; an MP3 output keeps it as its cover, a video entry
// never turns it into a picture track), and a first sound track no decoder knows, or whose
// packets are damaged, gives way to the next one, whose sound then fills the output.
#include "tests/app/EntryConversion.h"
#include "tests/support/MediaReadBack.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace corvina::app {
namespace {

constexpr int kAviEntry = 3, kMp4Entry = 8, kMp3Entry = 19, kPs3Entry = 39;

class StreamChoice : public ::testing::TestWithParam<int> {};

TEST_P(StreamChoice, CoverArtIsNoVideo) {
    test::RequireLibraries();
    test::TempDir out;
    const EntryConversion run =
        ConvertWithEntry(GetParam(), test::Fixture("mp3_cover_art.mp3"), out.path());
    EXPECT_EQ(run.SizeCell, " ") << "the row shows no picture size";
    ASSERT_EQ(run.Progress, "Done") << run.EntryText << ": " << run.Failure;
    const test::MediaInfo info = test::ReadBack(run.Job.OutputPath);
    EXPECT_EQ(info.Count(test::StreamKind::Video), 0) << test::Describe(info);
    ASSERT_NE(info.Audio(), nullptr) << test::Describe(info);
    EXPECT_NEAR(info.Audio()->decodedSeconds(), 3.0, 0.1) << run.EntryText;
    if (GetParam() != kMp3Entry) {
        EXPECT_EQ(info.Count(test::StreamKind::Cover), 0) << test::Describe(info);
        return;
    }
    ASSERT_EQ(info.Count(test::StreamKind::Cover), 1) << test::Describe(info);
    const test::StreamInfo& cover = *info.Cover();
    EXPECT_EQ(cover.codec, "mjpeg");
    EXPECT_EQ(cover.width, 320);
    EXPECT_EQ(cover.height, 320);
    EXPECT_EQ(cover.frames, 1) << "the cover decodes: " << test::Describe(info);
    EXPECT_TRUE(info.DecodesCleanly()) << test::Describe(info);
}

TEST_P(StreamChoice, AFirstSoundTrackThatDoesNotDecodeGivesWayToTheNext) {
    test::RequireLibraries();
    for (const char* file : {"unknown_first_sound.mov", "damaged_first_sound.mov"}) {
        test::TempDir out;
        const EntryConversion run = ConvertWithEntry(GetParam(), test::Fixture(file), out.path());
        ASSERT_EQ(run.Progress, "Done") << file << ", " << run.EntryText << ": " << run.Failure;
        const test::MediaInfo info = test::ReadBack(run.Job.OutputPath);
        ASSERT_NE(info.Audio(), nullptr) << file << ": " << test::Describe(info);
        EXPECT_NEAR(info.Audio()->decodedSeconds(), 2.0, 0.1) << file << ", " << run.EntryText;
        EXPECT_EQ(info.Count(test::StreamKind::Video), run.Job.Output.DisableVideo ? 0 : 1);
    }
}

// With no other sound, a damaged track fails the file rather than giving a silent one.
TEST_P(StreamChoice, OnlyDamagedSoundFailsTheFileSayingSo) {
    test::RequireLibraries();
    test::TempDir out;
    const EntryConversion run =
        ConvertWithEntry(GetParam(), test::Fixture("damaged_sound.mov"), out.path());
    EXPECT_EQ(run.Progress, "Fail") << run.EntryText;
    EXPECT_NE(run.Failure.find("input stream #0.1: nothing in its first second decodes"),
              std::string::npos)
        << run.Failure;
    EXPECT_FALSE(std::filesystem::exists(run.Job.OutputPath)) << run.Job.OutputPath;
}

// How often a sound crosses zero per second, halved: its pitch, for a pure tone.
double TonePitch(const std::string& s16) {
    const size_t n = s16.size() / 2;
    int crossings = 0;
    int16_t last = 0;
    for (size_t i = 0; i < n; i++) {
        int16_t v;
        std::memcpy(&v, s16.data() + 2 * i, 2);
        crossings += (v >= 0) != (last >= 0) && i > 0;
        last = v;
    }
    return n > 0 ? crossings / 2.0 / (static_cast<double>(n) / 44100) : 0;
}

// A broadcast recording of two programs, made by the distribution's ffmpeg: the first red at
// 640x360, 25 fps, with a 440 Hz tone for 3 s; the second blue at 1280x720, 50 fps, with a
// 1000 Hz tone for 5 s. The row and the output show the first: its size, rate and length,
// its picture and its sound.
TEST(ProgramChoice, TheRowAndTheOutputAreThoseOfTheDecodedProgram) {
    test::RequireLibraries();
    test::TempDir dir;
    const std::filesystem::path source = dir.path() / "two.ts";
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i color=c=red:s=640x360:r=25:d=3 -f lavfi -i "
        "sine=f=440:d=3 -f lavfi -i color=c=blue:s=1280x720:r=50:d=5 -f lavfi -i "
        "sine=f=1000:d=5 -map 0 -map 1 -map 2 -map 3 -c:v mpeg2video -c:a mp2 -program "
        "title=One:st=0:st=1 -program title=Two:st=2:st=3 '" +
        source.string() + "'";
    if (std::system(make.c_str()) != 0)
        GTEST_SKIP() << "the distribution's ffmpeg cannot make the two-program TS";
    test::TempDir out;
    const EntryConversion run = ConvertWithEntry(kMp4Entry, source, out.path());
    EXPECT_EQ(run.SizeCell, "640x360");
    EXPECT_EQ(run.RateCell, "25");
    EXPECT_EQ(run.DurationCell, "00:00:03");
    ASSERT_EQ(run.Progress, "Done") << run.Failure;
    EXPECT_NEAR(run.ExpectedMs, 3000, 100);

    const std::string file = "'" + run.Job.OutputPath + "'";
    EXPECT_EQ(test::CommandOutput("ffprobe -v error -select_streams v -show_entries "
                                  "stream=width,height -of csv=p=0 " +
                                  file),
              "640,360\n");
    const std::string rgb = test::CommandOutput("ffmpeg -v error -ss 1 -i " + file +
                                                " -frames:v 1 -vf scale=1:1 -f rawvideo "
                                                "-pix_fmt rgb24 -");
    ASSERT_EQ(rgb.size(), 3u);
    EXPECT_GT(static_cast<uint8_t>(rgb[0]), 200) << "red, program 1's picture";
    EXPECT_LT(static_cast<uint8_t>(rgb[2]), 60) << "not blue, program 2's";
    const std::string sound =
        test::CommandOutput("ffmpeg -v error -i " + file + " -map 0:a -ac 1 -ar 44100 -f s16le -");
    EXPECT_NEAR(static_cast<double>(sound.size()) / 2 / 44100, 3.0, 0.1);
    EXPECT_NEAR(TonePitch(sound), 440, 15) << "program 1's tone, not program 2's 1000 Hz";
}

INSTANTIATE_TEST_SUITE_P(Entries, StreamChoice,
                         ::testing::Values(kMp4Entry, kAviEntry, kPs3Entry, kMp3Entry), EntryName);

} // namespace
} // namespace corvina::app
