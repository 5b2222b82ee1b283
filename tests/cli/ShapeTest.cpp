// A shape every output can show: a portrait phone clip (a display matrix of 90 degrees) and a
// PAL 4:3 clip of 16:15 pixels, made by the distribution's ffmpeg, through every video entry
// of the catalogue (35 write video). The bright shape in the decoded picture, widened by the
// pixels' shape as ffmpeg and GStreamer each show it, keeps the source's shape within 2%; MPEG-2
// says one of its four aspect codes; device entries write square pixels.
#include "tests/cli/CliRun.h"
#include "tests/support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace corvina {
namespace {

namespace fs = std::filesystem;

// A white box inset by a tenth of each side on black, so its shape is the picture's.
void MakeClips(const test::TempDir& dir) {
    const std::string box = "ffmpeg -v error -y -f lavfi -i 'color=black:r=25:d=0.4:s=";
    const std::string commands[] = {
        // Portrait 1080x1920 stored turned (1920x1080) with a display matrix of 90 degrees.
        box +
            "1080x1920,drawbox=x=108:y=192:w=864:h=1536:color=white:t=fill,transpose=1' "
            "-c:v libx264 -preset ultrafast -pix_fmt yuv420p '" +
            (dir / "stored.mp4").string() + "' && ffmpeg -v error -y -i '" +
            (dir / "stored.mp4").string() + "' -c copy -metadata:s:v:0 rotate=90 '" +
            (dir / "in" / "portrait.mp4").string() + "'",
        // PAL 720x576 at 16:15 pixels: 4:3 as displayed.
        box +
            "720x576,drawbox=x=72:y=58:w=576:h=460:color=white:t=fill,setsar=16/15' "
            "-c:v libx264 -preset ultrafast -pix_fmt yuv420p '" +
            (dir / "in" / "pal.mp4").string() + "'",
    };
    fs::create_directories(dir / "in");
    for (const std::string& command : commands) {
        int status = -1;
        const std::string out = test::CommandOutput(command + " 2>&1", &status);
        ASSERT_EQ(status, 0) << command << "\n" << out;
    }
}

QJsonObject ShapeRead(const fs::path& file) {
    const std::string out = test::CommandOutput("/usr/bin/python3 " CORVINA_SOURCE_DIR
                                                "/tests/cli/scripts/shape_read.py '" +
                                                file.string() + "' 2>&1");
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

TEST(Shapes, EveryVideoEntryShowsPortraitAndPalPicturesAtTheirShape) {
    test::TempDir dir;
    MakeClips(dir);
    if (HasFatalFailure())
        return;
    struct Clip {
        const char* name;
        double shape; // the box as the source is displayed
    };
    const Clip clips[] = {{"portrait", 864.0 / 1536}, {"pal", 576.0 * 16 / 15 / 460}};
    // Every entry that writes video: the container formats and the devices; separators and
    // sound-only entries aside.
    // "LetterBox" on MP4, which could say the pixels' shape, writes square ones (entry 100).
    std::vector<int> entries;
    for (int i = 0; i <= 45; i++)
        if (i != 16 && (i < 17 || i > 24) && i != 29 && i != 37)
            entries.push_back(i);
    entries.push_back(100);
    for (const int entry : entries) {
        const fs::path out = dir / ("out" + std::to_string(entry));
        fs::create_directories(out);
        std::vector<std::string> args = {"-f",
                                         std::to_string(entry == 100 ? 8 : entry),
                                         "-o",
                                         out.string(),
                                         (dir / "in" / "portrait.mp4").string(),
                                         (dir / "in" / "pal.mp4").string()};
        if (entry == 100)
            args.push_back("--letterbox");
        const test::RunResult r = test::RunCli(args);
        ASSERT_EQ(r.exitCode, 0) << entry << ": " << r.out << r.err;
        const bool mpeg2 = entry == 10 || entry == 13 || entry == 43;
        const bool mpeg = mpeg2 || entry == 9 || entry == 14;
        for (const Clip& clip : clips) {
            fs::path file;
            for (const auto& f : fs::directory_iterator(out))
                if (f.path().stem() == clip.name)
                    file = f.path();
            ASSERT_FALSE(file.empty()) << entry << " " << clip.name;
            const QJsonObject m = ShapeRead(file);
            const std::string what = std::to_string(entry) + " " + clip.name + ": " +
                                     QJsonDocument(m).toJson(QJsonDocument::Compact).toStdString();
            ASSERT_EQ(m["error"].toString().toStdString(), "") << what;
            EXPECT_NEAR(m["ffmpeg"].toDouble() / clip.shape, 1.0, 0.02) << what;
            // GStreamer has no reader for SWF (entry 12); every other file it shows.
            if (entry != 12) {
                EXPECT_NEAR(m["gstreamer"].toDouble() / clip.shape, 1.0, 0.02) << what;
            }
            const int code = m["mpeg_aspect_code"].toInt();
            // MPEG-1 has 14 aspect codes, MPEG-2 four (the rest are reserved).
            if (mpeg) {
                EXPECT_TRUE(code >= 1 && code <= (mpeg2 ? 4 : 14)) << what;
            }
            // Devices get square pixels, but H.263's (entry 33) are 12:11 by the codec.
            if (entry >= 25 && entry != 39) { // the PS3 honours H.264's pixel shape
                EXPECT_NEAR(m["pixel_aspect"].toDouble(), entry == 33 ? 12.0 / 11 : 1.0, 0.001)
                    << what;
            }
        }
    }
}

} // namespace
} // namespace corvina
