// Several processes and parallel jobs converting into one folder, and names taken byte for
// byte: each output must hold its own input, read back with the distribution's tools.
#include "tests/cli/CliRun.h"
#include "tests/support/MediaReadBack.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <sstream>

namespace corvina {
namespace {

namespace fs = std::filesystem;
using test::RunCli;
using test::RunResult;

constexpr char kMp3[] = "MP3 - Mpeg Layer3 Audio (*.mp3)";

// The file_ended lines of a --json run.
std::vector<QJsonObject> EndedLines(const std::string& out) {
    std::vector<QJsonObject> ended;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        EXPECT_FALSE(o.isEmpty()) << "not a JSON object: " << line;
        if (o.value("event").toString() == "file_ended")
            ended.push_back(o);
    }
    return ended;
}

// The name a JSON line gives, byte for byte (its base64 field when it has one).
std::string NameOf(const QJsonObject& o, const char* key) {
    const QJsonValue bytes = o.value(QString(key) + "_base64");
    if (bytes.isString())
        return QByteArray::fromBase64(bytes.toString().toLatin1()).toStdString();
    return o.value(key).toString().toStdString();
}

// The main tone of the first channel, as the distribution's ffmpeg decodes it: zero
// crossings over the samples, in Hz; -1 when it cannot decode the file.
double ToneHz(const fs::path& file) {
    const std::string command =
        "ffmpeg -v error -i '" + file.string() +
        "' -map 0:a:0 -af 'pan=mono|c0=c0' -ar 44100 -f s16le - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::vector<int16_t> samples;
    int16_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, sizeof buffer[0], 4096, pipe)) > 0)
        samples.insert(samples.end(), buffer, buffer + n);
    if (pclose(pipe) != 0 || samples.size() < 4410)
        return -1;
    // Upward swings through a band around zero, so that the encoder's quiet edges count
    // for nothing: cycles over the time between the first and the last.
    constexpr int kBand = 2000;
    size_t first = 0, last = 0;
    int cycles = -1;
    bool low = false;
    for (size_t i = 0; i < samples.size(); i++) {
        if (samples[i] < -kBand)
            low = true;
        else if (low && samples[i] > kBand) {
            low = false;
            if (++cycles == 0)
                first = i;
            last = i;
        }
    }
    return cycles > 0 ? cycles / (static_cast<double>(last - first) / 44100.0) : -1;
}

// Two processes at a time, each with two jobs at once, converting their own .rmvb files
// (wrapped in scripts) into one folder, round after round: every output holds the sound
// of its own input, and nothing fails.
TEST(SharedFolder, TwoProcessesKeepTheirOwnSound) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the distribution's ffmpeg is not installed";
    test::TempDir in, out;
    std::vector<std::string> low, high;
    for (int k = 0; k < 3; k++) {
        low.push_back((in.path() / ("low" + std::to_string(k) + ".rmvb")).string());
        high.push_back((in.path() / ("high" + std::to_string(k) + ".rmvb")).string());
        fs::copy_file(test::Fixture("rv20_ac3_330hz.rmvb"), low.back());
        fs::copy_file(test::Fixture("rv20_ac3_1200hz.rmvb"), high.back());
    }
    auto run = [&out](const std::vector<std::string>& files) {
        std::vector<std::string> args = {"-f",     kMp3, "-o",    out.path().string(),
                                         "--jobs", "2",  "--json"};
        args.insert(args.end(), files.begin(), files.end());
        return RunCli(args);
    };
    int outputs = 0;
    for (int round = 0; round < 10; round++) {
        auto first = std::async(std::launch::async, run, low);
        auto second = std::async(std::launch::async, run, high);
        for (auto [result, hz] : {std::pair{first.get(), 330.0}, std::pair{second.get(), 1200.0}}) {
            EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
            for (const QJsonObject& ended : EndedLines(result.out)) {
                const std::string output = NameOf(ended, "output");
                EXPECT_EQ(ended.value("status").toString(), "Done") << output << result.err;
                const double tone = ToneHz(output);
                EXPECT_NEAR(tone, hz, hz * 0.05) << output << " from " << NameOf(ended, "input");
                outputs++;
            }
        }
    }
    EXPECT_EQ(outputs, 60);
    EXPECT_EQ(test::FolderEntries(out.path()).size(), 60u); // no hidden file stays
}

// The duration in seconds that the distribution's ffprobe reads; -1 when it cannot.
double DurationSeconds(const fs::path& file) {
    const std::string command = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                file.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    double seconds = -1;
    if (std::fscanf(pipe, "%lf", &seconds) != 1)
        seconds = -1;
    return pclose(pipe) == 0 ? seconds : -1;
}

// Names as given, each beside the file a changed name would reach (a blank trimmed, a
// "file:" prefix dropped, a stray byte replaced): every one converts its own file (2 s;
// the others last 3 s), and the JSON output names the file written.
TEST(SharedFolder, NamesAreTakenByteForByte) {
    if (std::system("ffprobe -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the distribution's ffprobe is not installed";
    test::TempDir in, out;
    const fs::path given = test::Fixture("h264_aac_mono_176x144_15.mov");
    const fs::path other = test::Fixture("h264_aac_640x480_25.mov");
    const std::string longName = std::string(246, 'n') + ".mov"; // 250 bytes
    const std::vector<std::string> names = {" a.mov", "b.mov ", "bad\xff\xfe.mov", "file:colon.mov",
                                            longName};
    for (const std::string& name : names)
        fs::copy_file(given, in.path() / name);
    for (const char* decoy : {"a.mov", "b.mov", "colon.mov", "bad\xef\xbf\xbd.mov"})
        fs::copy_file(other, in.path() / decoy);
    test::RunOptions options;
    // Relative names, as typed in the folder.
    options.wrapper = {"sh", "-c", "cd '" + in.path().string() + "' && exec \"$0\" \"$@\""};
    std::vector<std::string> args = {"-f", kMp3, "-o", out.path().string(), "--json"};
    args.insert(args.end(), names.begin(), names.end() - 1);
    args.push_back("-"); // the long name through standard input
    options.standardInput = longName + "\n";
    const RunResult r = RunCli(args, options);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Sound-only jobs run two at once: their ends come in any order.
    std::vector<QJsonObject> ended(names.size());
    for (const QJsonObject& line : EndedLines(r.out)) {
        const int index = line.value("index").toInt(-1);
        ASSERT_TRUE(index >= 0 && static_cast<size_t>(index) < names.size()) << r.out;
        ended[static_cast<size_t>(index)] = line;
    }
    for (size_t k = 0; k < names.size(); k++) {
        EXPECT_EQ(NameOf(ended[k], "input"), names[k]);
        const std::string output = NameOf(ended[k], "output");
        const std::string stem = names[k].substr(0, names[k].rfind('.'));
        EXPECT_EQ(output, (out.path() / (stem + ".mp3")).string()) << r.err;
        EXPECT_NEAR(DurationSeconds(output), 2.0, 0.2) << output;
    }
    EXPECT_TRUE(ended[2].contains("input_base64") && ended[2].contains("output_base64"));
    EXPECT_FALSE(ended[0].contains("input_base64"));
}

} // namespace
} // namespace corvina
