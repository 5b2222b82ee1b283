#include "profiles/Presets.h"

#include "profiles/Catalogue.h"
#include "profiles/EngineSteps.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvina::profiles {

namespace {

std::string Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> SplitList(std::string_view text) {
    std::vector<std::string> items;
    size_t pos = 0;
    for (;;) {
        const size_t comma = text.find(',', pos);
        const std::string item = Trim(text.substr(
            pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        if (!item.empty())
            items.push_back(item);
        if (comma == std::string_view::npos)
            break;
        pos = comma + 1;
    }
    return items;
}

bool ParseLevels(std::string_view text, std::array<int, 5>& levels) {
    const std::vector<std::string> items = SplitList(text);
    if (items.size() != levels.size())
        return false;
    for (size_t i = 0; i < items.size(); i++) {
        const std::string& item = items[i];
        if (item.size() > 6 || item.find_first_not_of("0123456789") != std::string::npos)
            return false;
        levels[i] = std::atoi(item.c_str());
    }
    return true;
}

// One key of the file: what it sets, or why its value is refused.
using KeyReader = bool (*)(Preset& p, std::string_view value, std::string& fault);

struct PresetKey {
    std::string_view Name;
    KeyReader Read;
};

bool Text(std::string& field, std::string_view value) {
    field = Trim(value);
    return true;
}

bool List(std::vector<std::string>& field, std::string_view value) {
    field = SplitList(value);
    return true;
}

bool Options(std::vector<std::string>& field, std::string_view value, std::string& fault) {
    field = SplitList(value);
    for (const std::string& option : field)
        if (option.find('=') == std::string::npos || option.front() == '=') {
            fault = "'" + option + "' is not name=value";
            return false;
        }
    return true;
}

#define CORVINA_KEY(...)                                                                           \
    []([[maybe_unused]] Preset& p, [[maybe_unused]] std::string_view v,                            \
       [[maybe_unused]] std::string& fault) -> bool { __VA_ARGS__; }

// One row per key a preset file may hold.
const PresetKey kKeys[] = {
    {"name", CORVINA_KEY(return Text(p.Name, v))},
    {"extension", CORVINA_KEY({
         Text(p.Extension, v);
         for (char& c : p.Extension)
             c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return true;
     })},
    {"container", CORVINA_KEY(return Text(p.Container, v))},
    {"video codec", CORVINA_KEY(return Text(p.VideoCodec, v))},
    {"audio codec", CORVINA_KEY(return Text(p.AudioCodec, v))},
    {"video options", CORVINA_KEY(return Options(p.VideoOptions, v, fault))},
    {"audio options", CORVINA_KEY(return Options(p.AudioOptions, v, fault))},
    {"pixel format", CORVINA_KEY(return Text(p.PixelFormat, v))},
    {"video tag", CORVINA_KEY({
         Text(p.VideoTag, v);
         if (p.VideoTag.empty() || p.VideoTag.size() == 4)
             return true;
         fault = "video tag must be 4 characters";
         return false;
     })},
    {"sizes", CORVINA_KEY(return List(p.Sizes, v))},
    {"size", CORVINA_KEY(return Text(p.Size, v))},
    {"frame rates", CORVINA_KEY(return List(p.FrameRates, v))},
    {"frame rate", CORVINA_KEY(return Text(p.FrameRate, v))},
    {"video quality", CORVINA_KEY({
         const std::string kind = Trim(v);
         if (kind == "crf" || kind == "bitrate") {
             p.VideoQuality = kind == "crf" ? VideoQualityKind::Crf : VideoQualityKind::Bitrate;
             return true;
         }
         fault = "video quality must be crf or bitrate";
         return false;
     })},
    {"video levels", CORVINA_KEY({
         if (ParseLevels(v, p.VideoLevels))
             return true;
         fault = "video levels must be five whole numbers, Highest first";
         return false;
     })},
    {"audio quality", CORVINA_KEY({
         const std::string kind = Trim(v);
         if (kind == "bitrate" || kind == "vbr" || kind == "lossless") {
             p.AudioQuality = kind == "bitrate" ? AudioQualityKind::Bitrate
                              : kind == "vbr"   ? AudioQualityKind::Vbr
                                                : AudioQualityKind::Lossless;
             return true;
         }
         fault = "audio quality must be bitrate, vbr or lossless";
         return false;
     })},
    {"audio levels", CORVINA_KEY({
         if (ParseLevels(v, p.AudioLevels))
             return true;
         fault = "audio levels must be five whole numbers, Highest first";
         return false;
     })},
    {"sample rates", CORVINA_KEY(return List(p.SampleRates, v))},
    {"sample rate", CORVINA_KEY(return Text(p.SampleRate, v))},
    {"channels", CORVINA_KEY({
         Text(p.Channels, v);
         if (p.Channels == "Stereo" || p.Channels == "Mono")
             return true;
         fault = "channels must be Stereo or Mono";
         return false;
     })},
    {"every track", CORVINA_KEY({
         const std::string flag = Trim(v);
         if (flag == "yes" || flag == "no") {
             p.EveryTrack = flag == "yes";
             return true;
         }
         fault = "every track must be yes or no";
         return false;
     })},
};
#undef CORVINA_KEY

bool IsSeparatorText(std::string_view name) {
    return name.find("              ----") != std::string_view::npos;
}

// What a whole preset must hold once every line is read.
bool CheckPreset(const Preset& p, const std::vector<std::string_view>& seen, std::string& fault) {
    auto given = [&seen](std::string_view key) {
        return std::find(seen.begin(), seen.end(), key) != seen.end();
    };
    auto need = [&fault](bool ok, const char* what) {
        if (!ok)
            fault = what;
        return ok;
    };
    const bool plainExtension =
        !p.Extension.empty() && std::all_of(p.Extension.begin(), p.Extension.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0;
        });
    auto listed = [](const std::vector<std::string>& list, const std::string& item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    };
    return need(!p.Name.empty(), "no name") &&
           need(!IsSeparatorText(p.Name), "the name reads as a separator line") &&
           need(plainExtension, "the extension must be letters and digits") &&
           need(!p.Container.empty(), "no container") &&
           need(!p.AudioCodec.empty(), "no audio codec") &&
           need(!p.SampleRates.empty() && listed(p.SampleRates, p.SampleRate),
                "the sample rate is not one of the sample rates") &&
           need(p.AudioQuality == AudioQualityKind::Lossless || given("audio levels"),
                "no audio levels") &&
           need(p.SoundOnly() || (!p.Sizes.empty() && listed(p.Sizes, p.Size)),
                "the size is not one of the sizes") &&
           need(p.SoundOnly() || (!p.FrameRates.empty() && listed(p.FrameRates, p.FrameRate)),
                "the frame rate is not one of the frame rates") &&
           need(p.SoundOnly() || given("video levels"), "no video levels");
}

std::string ReadWholeFile(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    ok = in.good() || in.eof();
    return text.str();
}

std::string HomeConfig() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config";
    return {};
}

void Fill(ChoiceBox& box, const std::vector<std::string>& items, const std::string& chosen) {
    box.Clear();
    for (const std::string& item : items)
        box.Add(item);
    box.Select(box.IndexOf(chosen));
}

} // namespace

std::vector<std::string> Preset::VideoLevelItems() const {
    std::vector<std::string> items;
    if (SoundOnly())
        return items;
    for (int level : VideoLevels)
        items.push_back(VideoQuality == VideoQualityKind::Crf ? "CRF " + std::to_string(level)
                                                              : std::to_string(level) + " Kbps");
    return items;
}

std::vector<std::string> Preset::AudioLevelItems() const {
    std::vector<std::string> items;
    if (AudioQuality == AudioQualityKind::Lossless)
        return items;
    for (int level : AudioLevels)
        items.push_back(AudioQuality == AudioQualityKind::Vbr ? "VBR " + std::to_string(level)
                                                              : std::to_string(level) + " Kbps");
    return items;
}

bool ParsePreset(std::string_view text, Preset& preset, std::string& fault) {
    preset = Preset{};
    std::vector<std::string_view> seen;
    int lineNumber = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        const size_t end = std::min(text.find('\n', pos), text.size());
        const std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (line.empty() || line[0] == '#' || line == "[preset]")
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            fault = where + "no '=' in '" + line + "'";
            return false;
        }
        const std::string key = Trim(std::string_view(line).substr(0, eq));
        const PresetKey* row = nullptr;
        for (const PresetKey& k : kKeys)
            if (k.Name == key)
                row = &k;
        if (!row) {
            fault = where + "unknown key '" + key + "'";
            return false;
        }
        if (std::find(seen.begin(), seen.end(), row->Name) != seen.end()) {
            fault = where + "'" + key + "' given twice";
            return false;
        }
        seen.push_back(row->Name);
        std::string keyFault;
        if (!row->Read(preset, std::string_view(line).substr(eq + 1), keyFault)) {
            fault = where + keyFault;
            return false;
        }
    }
    if (!CheckPreset(preset, seen, fault))
        return false;
    return true;
}

PresetList LoadPresets(const std::vector<std::string>& folders,
                       const std::vector<std::string>& extraFiles, const EncoderCheck& hasEncoder,
                       std::vector<std::string>& faults) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        std::error_code ec;
        std::vector<std::string> inFolder;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".preset")
                inFolder.push_back(it->path().string());
        std::sort(inFolder.begin(), inFolder.end());
        files.insert(files.end(), inFolder.begin(), inFolder.end());
    }
    files.insert(files.end(), extraFiles.begin(), extraFiles.end());

    PresetList presets;
    for (const std::string& file : files) {
        bool readable = false;
        const std::string text = ReadWholeFile(file, readable);
        Preset preset;
        std::string fault;
        if (!readable || !fs::is_regular_file(file)) {
            faults.push_back(file + ": cannot be read");
            continue;
        }
        if (!ParsePreset(text, preset, fault)) {
            faults.push_back(file + ": " + fault);
            continue;
        }
        const bool taken = FindProfile(preset.Name) != nullptr ||
                           std::any_of(presets.begin(), presets.end(),
                                       [&](const Preset& p) { return p.Name == preset.Name; });
        if (taken) {
            faults.push_back(file + ": the name '" + preset.Name + "' is already in the list");
            continue;
        }
        preset.File = file;
        for (const std::string* encoder : {&preset.VideoCodec, &preset.AudioCodec})
            if (!encoder->empty() && preset.Unavailable.empty() && hasEncoder &&
                !hasEncoder(*encoder))
                preset.Unavailable = "the libraries have no encoder " + *encoder;
        presets.push_back(std::move(preset));
    }
    return presets;
}

std::vector<std::string> PresetFolders(const std::string& programFolder) {
    namespace fs = std::filesystem;
    std::vector<std::string> folders;
    // Beside the program in a build; under share/ when installed.
    const std::string beside = programFolder + "presets";
    const std::string installed =
        fs::path(programFolder + "../share/corvina/presets").lexically_normal().string();
    std::error_code ec;
    folders.push_back(fs::is_directory(beside, ec) ? beside : installed);
    if (const std::string config = HomeConfig(); !config.empty())
        folders.push_back(config + "/corvina/presets");
    return folders;
}

const Preset* FindPreset(const MainWindowBoxes& boxes, std::string_view text) {
    if (!boxes.Presets)
        return nullptr;
    for (const Preset& preset : *boxes.Presets)
        if (preset.Name == text)
            return &preset;
    return nullptr;
}

void FillPresetChoices(MainWindowBoxes& boxes, const Preset& preset) {
    const bool sound = preset.SoundOnly();
    Fill(boxes.ComboVideoCodec, sound ? std::vector<std::string>{} : std::vector{preset.VideoCodec},
         preset.VideoCodec);
    Fill(boxes.ComboAudioCodec, {preset.AudioCodec}, preset.AudioCodec);
    const std::vector<std::string> videoLevels = preset.VideoLevelItems();
    Fill(boxes.ComboVideoBitrate, videoLevels, videoLevels.empty() ? "" : videoLevels[2]);
    Fill(boxes.ComboVideoSize, sound ? std::vector<std::string>{} : preset.Sizes, preset.Size);
    Fill(boxes.ComboVideoFramerate, sound ? std::vector<std::string>{} : preset.FrameRates,
         preset.FrameRate);
    const std::vector<std::string> audioLevels = preset.AudioLevelItems();
    Fill(boxes.ComboAudioBitrate, audioLevels, audioLevels.empty() ? "" : audioLevels[2]);
    Fill(boxes.ComboSamplingRate, preset.SampleRates, preset.SampleRate);
    boxes.ComboAudioChannels.SelectText(preset.Channels);
    boxes.ComboAspectRatio.Select(0);
}

void ApplyPresetQuality(MainWindowBoxes& boxes, const Preset& preset) {
    // The bit rate boxes hold exactly the five levels, Highest first.
    if (!preset.SoundOnly())
        boxes.ComboVideoBitrate.Select(boxes.ComboVideoQuality.ItemIndex());
    if (preset.AudioQuality != AudioQualityKind::Lossless)
        boxes.ComboAudioBitrate.Select(boxes.ComboAudioQuality.ItemIndex());
}

void ApplyPresetOptions(const MainWindowBoxes& boxes, const Preset& preset,
                        hosting::TOutputOptions& options) {
    std::string ext;
    auto line = [&ext](const std::string& name, const std::string& value) {
        ext += name + "=" + value + "\n";
    };
    options.FileFormat = preset.Container;
    options.AudioCodec = preset.AudioCodec;
    if (preset.SoundOnly()) {
        options.DisableVideo = true;
    } else {
        options.VideoCodec = preset.VideoCodec;
        options.PixelFormat = preset.PixelFormat;
        options.VideoTag = preset.VideoTag;
        const std::string size = boxes.ComboVideoSize.Text();
        if (size != "Original Video Size")
            options.FrameSize = ParseFrameSize(size);
        const std::string level = boxes.ComboVideoBitrate.Text();
        if (level.rfind("CRF ", 0) == 0) {
            // Constant quality: no bit rate of its own, or some encoders aim at that instead.
            line("vpriv", "crf=" + std::to_string(StrToInt(level.substr(4))));
            line("vpriv", "b=0");
        } else if (!level.empty()) {
            options.VideoBitrate = StrToInt(FirstToken(level)) * 1000;
        }
        for (const std::string& option : preset.VideoOptions)
            line("vpriv", option);
    }
    const std::string audio = boxes.ComboAudioBitrate.Text();
    if (audio.rfind("VBR ", 0) == 0)
        line("aq", std::to_string(StrToInt(audio.substr(4))));
    else if (!audio.empty())
        options.AudioBitrate = StrToInt(FirstToken(audio)) * 1000;
    for (const std::string& option : preset.AudioOptions)
        line("apriv", option);
    options.AudioSampleRate = StrToInt(FirstToken(boxes.ComboSamplingRate.Text()));
    options.AudioChannels = boxes.ComboAudioChannels.Text() == "Stereo" ? 2 : 1;
    // The source's tags go with the sound and the pictures.
    line("map_meta_data", "0:0");
    if (preset.EveryTrack)
        line("alltracks", "1");
    options.ExtOptions = ext + options.ExtOptions;
}

} // namespace corvina::profiles
