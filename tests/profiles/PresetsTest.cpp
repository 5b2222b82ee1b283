// Presets as data: the built-in files, what a faulty file gives, where presets sit in the
// format list, how choosing one fills the boxes and what its engine step writes.
#include "profiles/Presets.h"
#include "profiles/EngineSteps.h"
#include "profiles/QualityPresets.h"
#include "tests/profiles/ProfilesTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace corvina::profiles {
namespace {

namespace fs = std::filesystem;

const std::string kBuiltIn = CORVINA_SOURCE_DIR "/profiles/presets";

bool AnyEncoder(const std::string&) {
    return true;
}

PresetList BuiltIn(const EncoderCheck& check = AnyEncoder) {
    std::vector<std::string> faults;
    PresetList presets = LoadPresets({kBuiltIn}, {}, check, faults);
    EXPECT_TRUE(faults.empty()) << faults.front();
    return presets;
}

MainWindowBoxes BoxesWith(PresetList presets) {
    MainWindowBoxes boxes;
    boxes.Presets = std::make_shared<const PresetList>(std::move(presets));
    FillOutputFormatList(boxes);
    return boxes;
}

std::string Write(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
    return path.string();
}

const char* const kSmallPreset = "name = Small (*.mp4)\n"
                                 "extension = mp4\n"
                                 "container = mp4\n"
                                 "video codec = libx264\n"
                                 "sizes = 640 x 360\n"
                                 "size = 640 x 360\n"
                                 "frame rates = Auto, 25 fps\n"
                                 "frame rate = Auto\n"
                                 "video levels = 20, 22, 24, 27, 30\n"
                                 "audio codec = aac\n"
                                 "audio levels = 160, 128, 112, 96, 64\n"
                                 "sample rates = 44100 Hz\n"
                                 "sample rate = 44100 Hz\n";

TEST(Presets, BuiltInSetFollowsTheCatalogueBehindOneSeparator) {
    const PresetList presets = BuiltIn();
    ASSERT_EQ(presets.size(), 9u);
    const MainWindowBoxes plain = test::StartBoxes();
    const MainWindowBoxes boxes = BoxesWith(presets);
    const auto& items = boxes.ComboOutputFormat.Items();
    ASSERT_EQ(items.size(), 46u + 1u + presets.size());
    // The catalogue's items keep their places and texts.
    EXPECT_TRUE(std::equal(plain.ComboOutputFormat.Items().begin(),
                           plain.ComboOutputFormat.Items().end(), items.begin()));
    EXPECT_EQ(items[46], kSeparatorLine);
    for (size_t i = 0; i < presets.size(); i++)
        EXPECT_EQ(items[47 + i], presets[i].Name);
    EXPECT_EQ(boxes.ComboOutputFormat.dropDownCount, static_cast<int>(items.size()));
    // What the issue asks of the set.
    auto named = [&](std::string_view codec) {
        return std::find_if(presets.begin(), presets.end(), [&](const Preset& p) {
            return p.VideoCodec == codec || (p.SoundOnly() && p.AudioCodec == codec);
        });
    };
    ASSERT_NE(named("libx265"), presets.end());
    EXPECT_EQ(named("libx265")->VideoTag, "hvc1");
    EXPECT_EQ(named("libx264")->PixelFormat, "yuv420p");
    for (const char* codec : {"libvpx-vp9", "libsvtav1", "libopus", "flac", "alac", "libmp3lame"})
        EXPECT_NE(named(codec), presets.end()) << codec;
    EXPECT_EQ(named("libmp3lame")->AudioQuality, AudioQualityKind::Vbr);
}

TEST(Presets, AFaultyFileIsLeftOutWithOneLineAndTheOthersStay) {
    ::corvina::test::TempDir dir;
    const std::string good = Write(dir.path() / "1-good.preset", kSmallPreset);
    const std::string text = kSmallPreset;
    auto with = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    const struct {
        std::string text, fault;
    } kCases[] = {
        {with("size = 640", "colour = red\nsize = 640"), "line 6: unknown key 'colour'"},
        {with("container = mp4\n", "container mp4\n"), "line 3: no '=' in 'container mp4'"},
        {with("20, 22, 24, 27, 30", "20, 22, 24"),
         "line 9: video levels must be five whole numbers, Highest first"},
        {with("size = 640 x 360", "size = 1280 x 720"), "the size is not one of the sizes"},
        {with("name = Small", "name = Small\nname = Big"), "line 2: 'name' given twice"},
        {with("Small (*.mp4)", "MP4 - MPEG4 Video (*.mp4)"),
         "the name 'MP4 - MPEG4 Video (*.mp4)' is already in the list"},
        {with("audio codec = aac\n", ""), "no audio codec"},
    };
    std::vector<std::string> files;
    for (size_t i = 0; i < std::size(kCases); i++)
        files.push_back(
            Write(dir.path() / ("2-bad" + std::to_string(i) + ".preset"), kCases[i].text));
    Write(dir.path() / "ignored.txt", "not a preset");
    std::vector<std::string> faults;
    const PresetList presets =
        LoadPresets({dir.path().string(), (dir.path() / "missing").string()},
                    {(dir.path() / "gone.preset").string()}, AnyEncoder, faults);
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0].Name, "Small (*.mp4)");
    EXPECT_EQ(presets[0].File, good);
    ASSERT_EQ(faults.size(), std::size(kCases) + 1);
    for (size_t i = 0; i < std::size(kCases); i++)
        EXPECT_EQ(faults[i], files[i] + ": " + kCases[i].fault);
    EXPECT_EQ(faults.back(), (dir.path() / "gone.preset").string() + ": cannot be read");
}

TEST(Presets, AMissingEncoderShowsTheItemDisabledAndItCannotBeChosen) {
    MainWindowBoxes boxes =
        BoxesWith(BuiltIn([](const std::string& encoder) { return encoder != "libsvtav1"; }));
    const auto& presets = *boxes.Presets;
    int av1 = -1;
    for (int i = 47; i < boxes.ComboOutputFormat.Count(); i++) {
        const Preset& p = presets[static_cast<size_t>(i - 47)];
        EXPECT_EQ(boxes.ComboOutputFormat.DisabledReason(i),
                  p.VideoCodec == "libsvtav1" ? "the libraries have no encoder libsvtav1" : "");
        if (p.VideoCodec == "libsvtav1")
            av1 = i;
    }
    ASSERT_GT(av1, 0);
    test::Choose(boxes, "MP4 - MPEG4 Video (*.mp4)");
    const std::vector<std::string> before = boxes.ComboVideoCodec.Items();
    boxes.ComboOutputFormat.Select(av1);
    SelectOutputFormat(boxes);
    EXPECT_EQ(boxes.ComboOutputFormat.Text(), "MP4 - MPEG4 Video (*.mp4)");
    EXPECT_EQ(boxes.ComboVideoCodec.Items(), before);
}

TEST(Presets, ChoosingAPresetFillsItsListsAndItsStepWritesTheEncodersOptions) {
    MainWindowBoxes boxes = BoxesWith(BuiltIn());
    const Preset& hevc = (*boxes.Presets)[1];
    ASSERT_EQ(hevc.VideoCodec, "libx265");
    test::Choose(boxes, hevc.Name);
    EXPECT_EQ(boxes.OutputExtension, "MP4");
    EXPECT_EQ(boxes.ComboVideoSize.Text(), "Original Video Size");
    EXPECT_EQ(boxes.ComboVideoFramerate.Text(), "Auto");
    EXPECT_EQ(boxes.ComboVideoBitrate.Items(), hevc.VideoLevelItems());
    EXPECT_EQ(boxes.ComboVideoBitrate.Text(), "CRF 25"); // Normal until a level changes
    EXPECT_TRUE(boxes.ComboVideoQuality.enabled);
    boxes.ComboVideoQuality.Select(0);
    boxes.ComboAudioQuality.Select(4);
    ApplyQualityPreset(boxes);
    EXPECT_EQ(boxes.ComboVideoBitrate.Text(), "CRF 20");
    EXPECT_EQ(boxes.ComboAudioBitrate.Text(), "96 Kbps");
    boxes.ComboVideoSize.SelectText("1280 x 720");

    hosting::TOutputOptions o;
    hosting::InitOutputOptions(o);
    ApplyProfileOptions(boxes, 0, o);
    EXPECT_EQ(o.FileFormat, "mp4");
    EXPECT_EQ(o.VideoCodec, "libx265");
    EXPECT_EQ(o.VideoTag, "hvc1");
    EXPECT_EQ(o.PixelFormat, "yuv420p");
    EXPECT_EQ(o.FrameSize, "1280x720");
    EXPECT_EQ(o.VideoBitrate, -1); // constant quality: no bit rate
    EXPECT_EQ(o.AudioBitrate, 96000);
    EXPECT_EQ(o.AudioSampleRate, 48000);
    EXPECT_EQ(o.AudioChannels, 2);
    EXPECT_FALSE(o.DisableVideo);
    EXPECT_EQ(o.ExtOptions, "vpriv=crf=20\nvpriv=b=0\nvpriv=preset=medium\n"
                            "vpriv=x265-params=log-level=error\nmap_meta_data=0:0\n");

    // Sound alone: the video controls off, no video, the VBR scale for MP3.
    const Preset& mp3 = boxes.Presets->back();
    ASSERT_EQ(mp3.AudioCodec, "libmp3lame");
    test::Choose(boxes, mp3.Name);
    EXPECT_FALSE(boxes.ComboVideoQuality.enabled);
    EXPECT_FALSE(boxes.ComboVideoSize.enabled);
    EXPECT_EQ(boxes.ComboVideoCodec.Count(), 0);
    EXPECT_EQ(boxes.ComboAudioBitrate.Text(), "VBR 4");
    hosting::InitOutputOptions(o);
    ApplyProfileOptions(boxes, 0, o);
    EXPECT_TRUE(o.DisableVideo);
    EXPECT_EQ(o.AudioBitrate, -1);
    EXPECT_EQ(o.ExtOptions, "aq=4\nmap_meta_data=0:0\n");
}

} // namespace
} // namespace corvina::profiles
