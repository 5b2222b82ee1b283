// The streams a conversion takes: a song's cover picture is not video (the file converts as
// sound alone, and its row shows no size; an MP3 output keeps it as its cover, a video entry
// never turns it into a picture track), and a first sound track no decoder knows, or whose
// packets are damaged, gives way to the next one, whose sound then fills the output.
#include "tests/app/EntryConversion.h"
#include "tests/support/MediaReadBack.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Entries, StreamChoice,
                         ::testing::Values(kMp4Entry, kAviEntry, kPs3Entry, kMp3Entry), EntryName);

} // namespace
} // namespace corvina::app
