// Presets from the terminal: the built-in set after the catalogue, a user's preset file and a
// broken one, --preset FILE; and what independent readers make of every built-in preset's
// output (GStreamer plays it to its end and reports its codecs and tags).
#include "tests/cli/CliRun.h"
#include "tests/support/MediaReadBack.h"
#include "tests/support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvina {
namespace {

namespace fs = std::filesystem;
using test::RunCli;

// The program run with its own configuration folder, so the user's presets are the test's.
test::RunResult RunWithConfig(const fs::path& config, const std::vector<std::string>& args) {
    test::RunOptions options;
    const std::string folder = config.string();
    options.inChild = [folder] { setenv("XDG_CONFIG_HOME", folder.c_str(), 1); };
    return RunCli(args, options);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

const char* const kUserPreset = "# a user's own\n"
                                "name = Sound for my car (*.mka)\n"
                                "extension = mka\n"
                                "container = matroska\n"
                                "audio codec = flac\n"
                                "audio quality = lossless\n"
                                "sample rates = 44100 Hz, 48000 Hz\n"
                                "sample rate = 48000 Hz\n"
                                "channels = Mono\n";

TEST(Presets, UserPresetsJoinTheListAndConvertABrokenOneIsToldInOneLine) {
    test::TempDir config, out;
    const fs::path folder = config.path() / "corvina" / "presets";
    fs::create_directories(folder);
    std::ofstream(folder / "car.preset") << kUserPreset;
    const fs::path broken = folder / "broken.preset";
    std::ofstream(broken) << "name = Broken\nbitrate = 5\n";

    const test::RunResult plain = RunWithConfig(out.path(), {"--list-formats"});
    const test::RunResult listed = RunWithConfig(config.path(), {"--list-formats"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const std::vector<std::string> before = Lines(plain.out), lines = Lines(listed.out);
    ASSERT_EQ(lines.size(), before.size() + 1);
    // Everything the program shipped stays where it was; the user's preset comes last.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), lines.begin()));
    EXPECT_EQ(lines.back(), std::to_string(lines.size() - 1) + "\tSound for my car (*.mka)");
    EXPECT_EQ(listed.err,
              "corvina-convert: " + broken.string() + ": line 2: unknown key 'bitrate'\n");
    EXPECT_EQ(plain.err, "");

    // Chosen by name, it converts; the broken file stops nothing.
    const std::string clip = test::Fixture("aac_44100_stereo.m4a").string();
    const test::RunResult r = RunWithConfig(
        config.path(), {"-f", "Sound for my car (*.mka)", "-o", out.path().string(), clip});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(out / "aac_44100_stereo.mka")) << r.out;

    // --preset FILE: the file itself is the format; a broken one is a usage error naming it.
    const fs::path own = config.path() / "own.preset";
    std::string text = kUserPreset;
    text.replace(text.find("Sound for my car"), 16, "Direct");
    std::ofstream(own) << text;
    const test::RunResult direct = RunWithConfig(
        out.path(), {"--preset", own.string(), "-o", out.path().string(), "--overwrite", clip});
    EXPECT_EQ(direct.exitCode, 0) << direct.out << direct.err;
    const test::RunResult refused =
        RunWithConfig(out.path(), {"--preset", broken.string(), "-o", out.path().string(), clip});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find(broken.string() + ": line 2: unknown key 'bitrate'"),
              std::string::npos)
        << refused.err;
}

// GStreamer's own reading (tests/cli/scripts/gst_read.py): played to its end; its tags.
QJsonObject GstRead(const fs::path& file) {
    std::string out;
    const std::string command = "/usr/bin/python3 " CORVINA_SOURCE_DIR
                                "/tests/cli/scripts/gst_read.py '" +
                                file.string() + "'";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

TEST(Presets, EveryBuiltInPresetPlaysInGStreamerWithItsCodecAndTheSourcesTags) {
    test::TempDir dir;
    // A tagged source: the fixture's sound with tags written by the engine's raw mode.
    const fs::path tagged = dir / "tagged.m4a";
    const test::RunResult tag = RunCli(
        {"--raw", "-i", test::Fixture("aac_44100_stereo.m4a").string(), "-o", tagged.string(),
         "--output-options", "acodec=copy\ntitle=Night Song\nalbum=Ten Tunes"});
    ASSERT_EQ(tag.exitCode, 0) << tag.err;

    const test::RunResult list = RunCli({"--list-formats"});
    const std::vector<std::string> lines = Lines(list.out);
    ASSERT_GT(lines.size(), 47u);
    const struct {
        const char* codec; // what GStreamer names the first of the output's codecs
        bool video;
    } kExpected[] = {
        {"H.264 (High Profile)", true},
        {"H.265 (Main Profile)", true},
        {"VP9", true},
        {"AV1", true},
        {"H.264 (High Profile)", true},
        {"Opus", false},
        {"FLAC", false},
        {"Apple lossless", false},
        {"MPEG-1 Layer 3", false},
    };
    ASSERT_EQ(lines.size(), 47u + std::size(kExpected));
    for (size_t k = 0; k < std::size(kExpected); k++) {
        const std::string item = std::to_string(47 + k);
        const fs::path folder = dir / ("p" + item);
        fs::create_directory(folder);
        const std::string source = kExpected[k].video
                                       ? test::Fixture("h264_aac_640x480_25.mov").string()
                                       : tagged.string();
        const test::RunResult r = RunCli({"-f", item, "-o", folder.string(), source});
        ASSERT_EQ(r.exitCode, 0) << lines[47 + k] << ": " << r.out << r.err;
        ASSERT_FALSE(fs::is_empty(folder));
        const fs::path output = fs::directory_iterator(folder)->path();
        const QJsonObject read = GstRead(output);
        const std::string text = QJsonDocument(read).toJson(QJsonDocument::Compact).toStdString();
        const QJsonObject tags = read["tags"].toObject();
        EXPECT_EQ(read["error"].toString().toStdString(), "") << lines[47 + k] << " " << text;
        EXPECT_EQ(read["video"].toBool(), kExpected[k].video) << lines[47 + k] << " " << text;
        EXPECT_TRUE(read["audio"].toBool()) << lines[47 + k] << " " << text;
        const std::string codec = (kExpected[k].video ? tags["video-codec"] : tags["audio-codec"])
                                      .toString()
                                      .toStdString();
        EXPECT_NE(codec.find(kExpected[k].codec), std::string::npos)
            << lines[47 + k] << " " << text;
        if (kExpected[k].video) {
            EXPECT_NEAR(read["duration"].toDouble(), 3.0, 0.3) << lines[47 + k] << " " << text;
        } else {
            EXPECT_EQ(tags["title"].toString().toStdString(), "Night Song")
                << lines[47 + k] << " " << text;
            EXPECT_EQ(tags["album"].toString().toStdString(), "Ten Tunes")
                << lines[47 + k] << " " << text;
        }
        // The MP4 presets put the index first and the HEVC one is tagged hvc1.
        if (output.extension() == ".mp4") {
            const std::string head = test::ReadFile(output).substr(0, 4096);
            EXPECT_LT(head.find("moov"), head.find("mdat")) << lines[47 + k];
            EXPECT_EQ(head.find("hvc1") != std::string::npos, k == 1) << lines[47 + k];
        }
    }
}

// The MKV preset keeps every track: the subtitles as the container's text, and of two sound
// tracks whose first decodes to nothing the good one, without failing on the bad one.
TEST(Presets, EveryTrackKeepsSubtitlesAndPassesOverASoundTrackThatDecodesToNothing) {
    test::TempDir out;
    const test::RunResult list = RunCli({"--list-formats"});
    std::string item;
    for (const std::string& line : Lines(list.out))
        if (line.find("\tMKV - H.264 with every sound and subtitle track") != std::string::npos)
            item = line.substr(0, line.find('\t'));
    ASSERT_FALSE(item.empty()) << list.out;
    const test::RunResult r = RunCli({"-f", item, "-o", out.path().string(),
                                      test::Fixture("h264_aac_mov_text.mov").string(),
                                      test::Fixture("damaged_first_sound.mov").string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const test::MediaInfo subtitled = test::ReadBack(out / "h264_aac_mov_text.mkv");
    ASSERT_NE(subtitled.Subtitle(), nullptr) << test::Describe(subtitled);
    EXPECT_EQ(subtitled.Subtitle()->codec, "ass");
    const test::MediaInfo damaged = test::ReadBack(out / "damaged_first_sound.mkv");
    EXPECT_EQ(damaged.Count(test::StreamKind::Audio), 1) << test::Describe(damaged);
    EXPECT_TRUE(damaged.DecodesCleanly()) << test::Describe(damaged);
}

} // namespace
} // namespace corvina
