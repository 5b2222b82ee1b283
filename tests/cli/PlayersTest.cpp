// Files players take as they are: an FLV keyframe index (seeking), MPEG-2 program streams for
// MPEG-2 video, NTSC rates as the exact fractions, an MPEG-4 level that covers the stream's
// size, rate and bit rate; and what independent readers (GStreamer, the disc authoring tool)
// make of our files.
#include "tests/cli/CliRun.h"
#include "tests/support/MediaReadBack.h"
#include "tests/support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace corvina {
namespace {

namespace fs = std::filesystem;
using test::RunCli;

// Converts the clip with a catalogue entry into a folder of its own; the output's path.
fs::path Convert(const test::TempDir& out, const std::string& entry,
                 std::vector<std::string> choices = {},
                 const char* fixture = "mpeg4_aac_854x480_30000_1001.mp4") {
    const fs::path folder =
        out / ("job" + std::to_string(std::distance(fs::directory_iterator(out.path()),
                                                    fs::directory_iterator())));
    fs::create_directory(folder);
    std::vector<std::string> args = {"-f", entry, "-o", folder.string()};
    args.insert(args.end(), choices.begin(), choices.end());
    args.push_back(test::Fixture(fixture).string());
    const test::RunResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 0) << entry << ": " << r.out << r.err;
    for (const auto& file : fs::directory_iterator(folder))
        return file.path();
    return {};
}

// (The MP4 family's index first is checked for every catalogue entry by the catalogue's
// own conversion test.)
TEST(Players, KeyframeIndexProgramStreamsExactNtscRatesAndCoveringLevels) {
    test::TempDir out;
    // FLV: the metadata carries the keyframes' times and file positions.
    const std::string flv = test::ReadFile(Convert(out, "6"));
    const std::string head = flv.substr(0, std::min<size_t>(flv.size(), 8192));
    EXPECT_NE(head.find("keyframes"), std::string::npos);
    EXPECT_NE(head.find("filepositions"), std::string::npos);

    // The MPEG-2 entries write an MPEG-2 program stream: its pack headers say so ('01' in the
    // first two bits after the start code; an MPEG-1 system stream has '0010').
    for (const char* entry : {"10", "43"}) {
        const std::string mpg = test::ReadFile(Convert(out, entry));
        ASSERT_GT(mpg.size(), 5u) << entry;
        EXPECT_EQ(mpg.substr(0, 4), std::string("\x00\x00\x01\xba", 4)) << entry;
        EXPECT_EQ(static_cast<uint8_t>(mpg[4]) & 0xC0, 0x40) << entry;
    }

    // 854x480 at 29.97 fps: 1620 macroblocks a picture, 48,550 a second, beyond Simple
    // Profile level 5 (40,500): level 6. The rate is the exact NTSC fraction.
    const fs::path mp4 = Convert(out, "8", {"--frame-rate", "29.97 fps"});
    const test::MediaInfo info = test::ReadBack(mp4);
    ASSERT_NE(info.Video(), nullptr) << test::Describe(info);
    EXPECT_EQ(info.Video()->codec, "mpeg4");
    EXPECT_EQ(info.Video()->avgFrameRate.num, 30000) << test::Describe(info);
    EXPECT_EQ(info.Video()->avgFrameRate.den, 1001);
    EXPECT_EQ(info.Video()->level, 6);
    // 176x144 at 15 fps fits level 1, but the entry's lowest preset codes 512 kbps, which
    // level 3 (384 kbps) does not allow: level 4a.
    const test::MediaInfo small = test::ReadBack(Convert(
        out, "8",
        {"--size", "176 x 144 (QCIF)", "--frame-rate", "15.0 fps", "--video-quality", "Lowest"}));
    ASSERT_NE(small.Video(), nullptr);
    EXPECT_EQ(small.Video()->level, 4) << test::Describe(small);
    EXPECT_TRUE(small.DecodesCleanly()) << test::Describe(small);
}

// What a command prints (standard output and, with "2>&1", its errors) and its status.
struct CommandResult {
    std::string out;
    int status = -1;
};
CommandResult RunCommand(const std::string& command) {
    CommandResult r;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            r.out.append(buffer, n);
        r.status = pclose(pipe);
    }
    return r;
}

// What GStreamer's own demuxers and decoders make of a file (tests/cli/scripts/gst_read.py):
// played to its end, and with a key-frame seek to `seek` seconds first when it is >= 0.
QJsonObject GstRead(const fs::path& file, double seek = -1) {
    std::string command = "/usr/bin/python3 " CORVINA_SOURCE_DIR
                          "/tests/cli/scripts/gst_read.py '" +
                          file.string() + "'";
    if (seek >= 0)
        command += " " + std::to_string(seek);
    return QJsonDocument::fromJson(QByteArray::fromStdString(RunCommand(command).out)).object();
}

// A second, independent reader: GStreamer plays what we write, and seeks in it by its index.
TEST(Players, GStreamerPlaysAndSeeksWhatWeWrite) {
    test::TempDir out;
    // MP4, AVI, FLV, WMV, MPEG-2 (a program stream).
    for (const char* entry : {"8", "3", "6", "15", "10"}) {
        const fs::path file = Convert(out, entry, {}, "h264_aac_640x480_25.mov");
        const bool seekable = std::string(entry) == "8" || std::string(entry) == "6";
        const QJsonObject read = GstRead(file, seekable ? 2.0 : -1);
        const std::string text = QJsonDocument(read).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_EQ(read["error"].toString().toStdString(), "") << entry << " " << text;
        EXPECT_TRUE(read["video"].toBool()) << entry << " " << text;
        EXPECT_TRUE(read["audio"].toBool()) << entry << " " << text;
        EXPECT_NEAR(read["duration"].toDouble(), 3.0, 0.3) << entry << " " << text;
        // A key-frame seek lands on the last key frame before 2 s: with an index, within the
        // entry's key-frame distance (12 pictures at 25 fps), not back near the start.
        if (seekable) {
            EXPECT_GE(read["landed"].toDouble(), 1.5) << entry << " " << text;
        }
    }
}

// Entries named after a disc give what the disc's authoring tool takes.
TEST(Players, VideoCdAndSuperVideoCdFilesPassTheAuthoringTool) {
    test::TempDir out;
    const std::pair<const char*, const char*> discs[] = {{"14", "vcd2"}, {"13", "svcd"}};
    for (const auto& [entry, type] : discs) {
        const fs::path file = Convert(out, entry, {}, "h264_aac_640x480_25.mov");
        const fs::path image = out / (std::string(type) + ".bin");
        const std::string command = std::string("cd '") + out.path().string() +
                                    "' && vcdimager -t " + type + " -c '" + type + ".cue' -b '" +
                                    image.string() + "' '" + file.string() + "' 2>&1";
        const CommandResult r = RunCommand(command);
        EXPECT_EQ(r.status, 0) << type << ": " << r.out;
        EXPECT_TRUE(fs::exists(image) && fs::file_size(image) > 0) << type << ": " << r.out;
    }
}

// "Auto" keeps the source's rate (within the entry's list); the Ogg Vorbis audio entry writes
// no video; the ASF entry writes its MSMPEG4 video.
TEST(Players, AutoRateOggAudioAndAsfVideo) {
    test::TempDir out;
    const test::MediaInfo ntsc = test::ReadBack(Convert(out, "8")); // 29.97 fps source
    ASSERT_NE(ntsc.Video(), nullptr) << test::Describe(ntsc);
    EXPECT_EQ(ntsc.Video()->avgFrameRate.num, 30000) << test::Describe(ntsc);
    EXPECT_EQ(ntsc.Video()->avgFrameRate.den, 1001);
    // Every picture kept (the source has 90), none doubled.
    EXPECT_NEAR(static_cast<double>(ntsc.Video()->frames), 90, 1) << test::Describe(ntsc);
    const test::MediaInfo mobile = test::ReadBack(Convert(out, "0")); // 3GP: at most 15 fps
    ASSERT_NE(mobile.Video(), nullptr) << test::Describe(mobile);
    EXPECT_NEAR(mobile.Video()->avgFrameRate.value(), 15.0, 0.01) << test::Describe(mobile);

    const test::MediaInfo ogg = test::ReadBack(Convert(out, "20"));
    EXPECT_EQ(ogg.Video(), nullptr) << test::Describe(ogg);
    ASSERT_NE(ogg.Audio(), nullptr) << test::Describe(ogg);
    EXPECT_EQ(ogg.Audio()->codec, "vorbis");
    const test::MediaInfo asf = test::ReadBack(Convert(out, "2"));
    ASSERT_NE(asf.Video(), nullptr) << test::Describe(asf);
    EXPECT_EQ(asf.Video()->codec, "msmpeg4v3");
    EXPECT_TRUE(asf.DecodesCleanly()) << test::Describe(asf);
}

} // namespace
} // namespace corvina
