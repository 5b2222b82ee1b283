// Every device entry (and the entries whose players check a level: 3GP, 3G2, AVI DivX and
// XviD), fed a 1920x1080 29.97 fps, a 1080x1920 30 fps and a PAL 720x576 4:3 clip made by the
// distribution's ffmpeg, writes what its device plays: read back by the distribution's
// ffprobe, codec, profile, size, rate and mean bit rates are within the entry's row of the
// device table, and the MPEG-4 level written covers the stream (its picture, its macroblock
// rate, and its packets against the level's peak rate and decoder buffer). Only the limits
// come from the table; the level limits are this test's own copy of ISO/IEC 14496-2 annex N.
#include "profiles/DeviceLimits.h"
#include "profiles/Catalogue.h"
#include "tests/cli/CliRun.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace corvina {
namespace {

namespace fs = std::filesystem;

struct Level {
    int Number;
    double FrameMbs, MbsPerSecond, Kbps, VbvBits;
};
// Simple Profile 1, 2, 3, 4a (4), 5, 6; Advanced Simple 0, 1, 2, 3, 3b (7), 4, 5.
constexpr Level kSimple[] = {
    {1, 99, 1485, 64, 10 * 16384},       {2, 396, 5940, 128, 40 * 16384},
    {3, 396, 11880, 384, 40 * 16384},    {4, 1200, 36000, 4000, 80 * 16384},
    {5, 1620, 40500, 8000, 112 * 16384}, {6, 3600, 108000, 12000, 248 * 16384}};
constexpr Level kAdvancedSimple[] = {
    {0, 99, 2970, 128, 10 * 16384},     {1, 99, 2970, 128, 10 * 16384},
    {2, 396, 5940, 384, 40 * 16384},    {3, 396, 11880, 768, 40 * 16384},
    {7, 396, 11880, 1500, 40 * 16384},  {4, 792, 23760, 3000, 80 * 16384},
    {5, 1620, 48600, 8000, 112 * 16384}};

template <size_t N> int Rank(const Level (&levels)[N], int number) {
    for (size_t i = 0; i < N; i++)
        if (levels[i].Number == number)
            return static_cast<int>(i);
    return -1;
}

// The ffprobe name of what an encoder writes.
std::string CodecRead(std::string_view encoder) {
    if (encoder == "libxvid")
        return "mpeg4";
    if (encoder == "libx264")
        return "h264";
    return std::string(encoder);
}

void MakeClips(const fs::path& dir) {
    // Moving bars and a little noise, so the encoders have work; a tone beside them.
    const char* clips[][3] = {
        {"wide", "1920x1080", "30000/1001"}, {"tall", "1080x1920", "30"}, {"pal", "720x576", "25"}};
    for (const auto& clip : clips) {
        const std::string command =
            std::string("ffmpeg -v error -y -f lavfi -i 'testsrc2=s=") + clip[1] + ":r=" + clip[2] +
            ":d=3,noise=alls=8:allf=t" + (std::string(clip[0]) == "pal" ? ",setsar=16/15" : "") +
            "' -f lavfi -i 'sine=f=440:r=48000:d=3' -ac 2 -c:v libx264 -preset ultrafast -crf 26 "
            "-pix_fmt yuv420p -c:a aac '" +
            (dir / (std::string(clip[0]) + ".mp4")).string() + "' 2>&1";
        int status = -1;
        const std::string out = test::CommandOutput(command, &status);
        ASSERT_EQ(status, 0) << command << "\n" << out;
    }
}

QJsonObject Read(const fs::path& file) {
    const std::string out = test::CommandOutput("/usr/bin/python3 " CORVINA_SOURCE_DIR
                                                "/tests/cli/scripts/stream_limits.py '" +
                                                file.string() + "' 2>&1");
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

// The level written is within the device's and covers the stream as read.
void CheckMpeg4Level(const profiles::DeviceLimits& row, const QJsonObject& m,
                     const std::string& what) {
    const bool advanced = m["profile"].toString() == "Advanced Simple Profile";
    const int number = m["level"].toInt();
    const int rank = advanced ? Rank(kAdvancedSimple, number) : Rank(kSimple, number);
    ASSERT_GE(rank, 0) << "no such level: " << what;
    const Level& level = advanced ? kAdvancedSimple[rank] : kSimple[rank];
    if (!advanced && row.Profile == "Simple") {
        EXPECT_LE(rank, Rank(kSimple, row.HighestLevel)) << what;
    }
    const double mbs = ((m["width"].toInt() + 15) / 16) * ((m["height"].toInt() + 15) / 16);
    const Level& top = advanced ? kAdvancedSimple[std::size(kAdvancedSimple) - 1]
                                : kSimple[std::size(kSimple) - 1];
    if (mbs * m["fps"].toDouble() > top.MbsPerSecond || mbs > top.FrameMbs) {
        // Beyond every level (a general entry at HD): the profile's highest is named.
        EXPECT_EQ(number, top.Number) << what;
        return;
    }
    EXPECT_LE(mbs, level.FrameMbs) << what;
    EXPECT_LE(mbs * m["fps"].toDouble(), level.MbsPerSecond + 0.5) << what;
    // The level's peak rate R with its decoder buffer B: any stretch of the stream, the whole
    // file and its fullest second among them, holds at most R times its length plus B.
    const QJsonArray packets = m["video_packets"].toArray();
    const double frame = 1 / m["fps"].toDouble(), peak = level.Kbps * 1000;
    double worst = 0;
    for (qsizetype i = 0; i < packets.size(); i++) {
        double bits = 0;
        for (qsizetype j = i; j < packets.size(); j++) {
            bits += packets[j].toArray()[1].toDouble();
            const double length =
                packets[j].toArray()[0].toDouble() - packets[i].toArray()[0].toDouble() + frame;
            worst = std::max(worst, bits - peak * length);
        }
    }
    EXPECT_LE(worst, level.VbvBits) << what;
    EXPECT_LE(m["video_peak_1s"].toDouble(), peak + level.VbvBits) << what;
}

TEST(DeviceLimits, EveryDeviceEntryWritesWhatItsDevicePlays) {
    test::TempDir dir;
    MakeClips(dir.path());
    if (HasFatalFailure())
        return;
    const char* clips[] = {"wide", "tall", "pal"};
    int checked = 0;
    for (size_t item = 0; item < profiles::kCatalogue.size(); item++) {
        const profiles::DeviceLimits* row =
            profiles::FindDeviceLimits(profiles::kCatalogue[item].ProfileKind);
        if (!row)
            continue;
        const fs::path out = dir.path() / ("out" + std::to_string(item));
        fs::create_directories(out);
        std::vector<std::string> args = {"-f", std::to_string(item), "-o", out.string()};
        for (const char* clip : clips)
            args.push_back((dir.path() / (std::string(clip) + ".mp4")).string());
        const test::RunResult r = test::RunCli(args);
        ASSERT_EQ(r.exitCode, 0) << item << ": " << r.out << r.err;
        for (const char* clip : clips) {
            fs::path file;
            for (const auto& f : fs::directory_iterator(out))
                if (f.path().stem() == clip)
                    file = f.path();
            ASSERT_FALSE(file.empty()) << item << " " << clip;
            const QJsonObject m = Read(file);
            const std::string what = std::to_string(item) + " " + clip + ": " +
                                     QJsonDocument(m).toJson(QJsonDocument::Compact).toStdString();
            ASSERT_EQ(m["error"].toString().toStdString(), "") << what;
            checked++;
            EXPECT_EQ(m["codec"].toString().toStdString(), CodecRead(row->Codec)) << what;
            if (!row->Profile.empty()) {
                const std::string profile = m["profile"].toString().toStdString();
                EXPECT_TRUE(profile == row->Profile ||
                            profile == std::string(row->Profile) + " Profile")
                    << what;
            }
            if (row->MaxWidth > 0) {
                EXPECT_LE(m["width"].toInt(), row->MaxWidth) << what;
                EXPECT_LE(m["height"].toInt(), row->MaxHeight) << what;
            }
            if (row->MaxFrameRate > 0) {
                EXPECT_LE(m["fps"].toDouble(), row->MaxFrameRate + 0.01) << what;
            }
            if (row->MaxVideoKbps > 0) {
                EXPECT_LE(m["video_bps"].toDouble(), row->MaxVideoKbps * 1000.0) << what;
            }
            if (row->MaxAudioKbps > 0) {
                // AAC frames vary a little around the rate asked.
                EXPECT_LE(m["audio_bps"].toDouble(), row->MaxAudioKbps * 1000.0 * 1.05) << what;
            }
            if (row->Codec == "mpeg4" || row->Codec == "libxvid")
                CheckMpeg4Level(*row, m, what);
            if (row->Codec == "libx264") {
                EXPECT_LE(m["level"].toInt(), row->HighestLevel) << what;
            }
        }
    }
    EXPECT_EQ(checked, 3 * static_cast<int>(profiles::DeviceLimitTable().size()));
}

} // namespace
} // namespace corvina
