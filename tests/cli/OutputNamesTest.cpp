// An output is written under a hidden name beside its final one and renamed when the job
// ends: a process killed halfway leaves nothing under the final name, a stopped job's file
// appears under it and plays, a failed job leaves neither.
#include "tests/cli/CliRun.h"
#include "tests/support/MediaReadBack.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace corvina {
namespace {

namespace fs = std::filesystem;
using test::RunCli;
using test::RunOptions;

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A copy at the input's own pace into `output`: its three seconds give time to look while
// it runs.
std::vector<std::string> SlowCopy(const fs::path& output) {
    return {"--raw",
            "--input-options",
            "re",
            "--output-options",
            "vcodec=copy\nacodec=copy",
            "-i",
            test::Fixture("h264_aac_640x480_25.mov").string(),
            "-o",
            output.string()};
}

TEST(OutputNames, AProcessKilledHalfwayLeavesNothingUnderTheFinalName) {
    test::TempDir out;
    const fs::path final = out / "clip.mp4";
    std::vector<std::string> whileWriting;
    RunOptions options;
    options.whileRunning = [&](pid_t pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        whileWriting = Names(out.path());
        kill(pid, SIGKILL);
    };
    const test::RunResult r = RunCli(SlowCopy(final), options);
    EXPECT_TRUE(r.signaled);
    // While it ran, only the hidden name beside the final one was there.
    ASSERT_EQ(whileWriting.size(), 1u);
    EXPECT_EQ(whileWriting[0].rfind(".clip.mp4.", 0), 0u) << whileWriting[0];
    EXPECT_EQ(whileWriting[0].substr(whileWriting[0].size() - 5), ".part");
    EXPECT_FALSE(fs::exists(final));
}

TEST(OutputNames, AStoppedJobsFileAppearsUnderItsFinalNameAndPlays) {
    test::TempDir out;
    const fs::path final = out / "clip.mp4";
    const test::RunResult r = RunCli(SlowCopy(final), 1200);
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_EQ(Names(out.path()), std::vector<std::string>{"clip.mp4"});
    EXPECT_TRUE(test::ReadBack(final).DecodesCleanly());
}

TEST(OutputNames, AFailedJobLeavesNeitherNameAndNumberingIsUnchanged) {
    test::TempDir out;
    const std::string clip = test::Fixture("h264_aac_mono_176x144_15.mov").string();
    // Fails while writing: the process may write no file larger than 300 KiB.
    RunOptions limited;
    limited.inChild = [] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{300 * 1024, 300 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    const test::RunResult failed = RunCli(
        {"-f", "3", "-o", out.path().string(), test::Fixture("h264_aac_640x480_25.mov").string()},
        limited);
    EXPECT_EQ(failed.exitCode, 1) << failed.out << failed.err;
    EXPECT_TRUE(fs::is_empty(out.path())) << failed.out << failed.err;
    // Names already taken are numbered as before, with the hidden names out of sight.
    const test::RunResult r = RunCli({"-f", "3", "-o", out.path().string(), clip, clip, clip});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Names(out.path()), (std::vector<std::string>{"h264_aac_mono_176x144_15-1.avi",
                                                           "h264_aac_mono_176x144_15-2.avi",
                                                           "h264_aac_mono_176x144_15.avi"}));
}

TEST(OutputNames, TwoProcessesConvertingOneNameKeepBothFiles) {
    test::TempDir dir;
    const fs::path out = dir / "out";
    fs::create_directory(out);
    for (const char* folder : {"a", "b"}) {
        fs::create_directory(dir / folder);
        fs::copy_file(test::Fixture("h264_aac_mono_176x144_15.mov"), dir / folder / "clip.mov");
    }
    for (int round = 0; round < 20; round++) {
        fs::remove_all(out);
        fs::create_directory(out);
        test::RunResult results[2];
        std::thread other([&] {
            results[1] = RunCli({"-f", "8", "-o", out.string(), (dir / "b" / "clip.mov").string()});
        });
        results[0] = RunCli({"-f", "8", "-o", out.string(), (dir / "a" / "clip.mov").string()});
        other.join();
        // Each process names the file it wrote, and the two are different files.
        std::set<std::string> told;
        for (const test::RunResult& r : results) {
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
            const size_t arrow = r.out.find(" -> "), done = r.out.find(": Done");
            ASSERT_NE(done, std::string::npos) << r.out;
            told.insert(r.out.substr(arrow + 4, done - arrow - 4));
        }
        ASSERT_EQ(Names(out), (std::vector<std::string>{"clip-1.mp4", "clip.mp4"})) << round;
        EXPECT_EQ(told, (std::set<std::string>{(out / "clip.mp4").string(),
                                               (out / "clip-1.mp4").string()}))
            << round;
    }
    EXPECT_TRUE(test::ReadBack(out / "clip.mp4").DecodesCleanly());
    EXPECT_TRUE(test::ReadBack(out / "clip-1.mp4").DecodesCleanly());
}

TEST(OutputNames, OverwritingNeverReplacesAFileOfTheBatch) {
    test::TempDir dir;
    const fs::path source = dir / "clip.mp4";
    fs::copy_file(test::Fixture("h264_aac_mono_176x144_15.mov"), source);
    const std::string before = test::ReadFile(source);
    const test::RunResult r =
        RunCli({"-f", "8", "--overwrite", "-o", dir.path().string(), source.string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(test::ReadFile(source), before);
    EXPECT_NE(r.out.find(source.string() + " -> " + (dir / "clip-1.mp4").string() + ": Done"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find(source.string() + " is an input of this batch: not replaced"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(test::ReadBack(dir / "clip-1.mp4").DecodesCleanly());
    // The engine keeps its own inputs too, when asked to write over one directly.
    const test::RunResult raw = RunCli({"--raw", "--output-options", "vcodec=copy\nacodec=copy",
                                        "-i", source.string(), "-o", source.string()});
    EXPECT_EQ(test::ReadFile(source), before) << raw.out << raw.err;
}

TEST(OutputNames, NamesWithColonsAreFiles) {
    test::TempDir dir;
    for (const char* name : {"Scene:01.mov", "pipe:1.mov"})
        fs::copy_file(test::Fixture("h264_aac_mono_176x144_15.mov"), dir / name);
    fs::create_directory(dir / "Take:2");
    // Relative names, as a user types them in that folder.
    RunOptions inFolder;
    inFolder.wrapper = {"sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path().string()};
    const test::RunResult r =
        RunCli({"-f", "8", "-o", "Take:2", "Scene:01.mov", "pipe:1.mov"}, inFolder);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* name : {"Scene:01.mp4", "pipe:1.mp4"}) {
        const test::MediaInfo info = test::ReadBack(dir / "Take:2" / name);
        EXPECT_TRUE(info.DecodesCleanly()) << name << ": " << test::Describe(info);
    }
}

TEST(OutputNames, HiddenFilesOfKilledWritersGoThoseOfLiveOnesStay) {
    test::TempDir out;
    RunOptions killed;
    killed.whileRunning = [](pid_t pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        kill(pid, SIGKILL);
    };
    RunCli(SlowCopy(out / "clip.mp4"), killed);
    ASSERT_EQ(Names(out.path()).size(), 1u); // the killed writer's hidden file
    // A live writer's hidden file: this test holds its lock as a writer does.
    const fs::path live = out / ".other.mp4.4242-7.part";
    const int fd = open(live.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
    const test::RunResult r = RunCli({"-f", "8", "-o", out.path().string(),
                                      test::Fixture("h264_aac_mono_176x144_15.mov").string()});
    close(fd);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Names(out.path()),
              (std::vector<std::string>{".other.mp4.4242-7.part", "h264_aac_mono_176x144_15.mp4"}));
}

} // namespace
} // namespace corvina
