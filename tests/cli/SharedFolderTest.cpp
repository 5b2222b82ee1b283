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

} // namespace
} // namespace corvina
