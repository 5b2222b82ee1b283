// Presets beyond the catalogue: output formats kept as small text files (docs/presets.md),
// shipped with the program and added by users. A preset fills the window's boxes from its own
// lists as a catalogue entry does, and its engine step turns them into option records. Plain
// data and parsing: whether the libraries have an encoder is asked through a callback.
#pragma once

#include "hosting/TranscodeOptions.h"
#include "profiles/MainWindowBoxes.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvina::profiles {

// What the five quality levels of a preset stand for.
enum class VideoQualityKind { Crf, Bitrate };
enum class AudioQualityKind { Bitrate, Vbr, Lossless };

struct Preset {
    std::string Name;       // the list's text; unique
    std::string Extension;  // upper case, as the catalogue stores it
    std::string Container;  // the muxer's short name
    std::string VideoCodec; // encoder name; empty: sound only
    std::string AudioCodec; // encoder name
    // name=value pairs handed to the encoder when it opens (profile, preset, tune, ...).
    std::vector<std::string> VideoOptions;
    std::vector<std::string> AudioOptions;
    std::string PixelFormat; // empty: the encoder's first
    std::string VideoTag;    // four characters, or empty
    std::vector<std::string> Sizes;
    std::string Size;
    std::vector<std::string> FrameRates;
    std::string FrameRate;
    VideoQualityKind VideoQuality = VideoQualityKind::Crf;
    std::array<int, 5> VideoLevels{}; // Highest first: a CRF value or Kbps
    AudioQualityKind AudioQuality = AudioQualityKind::Bitrate;
    std::array<int, 5> AudioLevels{}; // Highest first: Kbps or a VBR quality
    std::vector<std::string> SampleRates;
    std::string SampleRate;
    std::string Channels = "Stereo"; // "Stereo" or "Mono"
    bool EveryTrack = false;         // every sound and subtitle track of the source
    std::string File;                // where it was read from
    std::string Unavailable;         // why it cannot be used here; empty: usable

    bool SoundOnly() const { return VideoCodec.empty(); }
    // The items of the bit rate boxes, Highest first ("CRF 23", "128 Kbps", "VBR 4").
    std::vector<std::string> VideoLevelItems() const;
    std::vector<std::string> AudioLevelItems() const;
};

using PresetList = std::vector<Preset>;

// Parses one preset file's text. False with `fault` set ("line 4: unknown key 'colour'").
bool ParsePreset(std::string_view text, Preset& preset, std::string& fault);

// Whether the libraries have an encoder of this name.
using EncoderCheck = std::function<bool(const std::string& encoder)>;

// Reads the "*.preset" files of each folder in name order, folders in the order given, and
// `extraFiles` after them. A file that cannot be read or parsed, or whose name is taken, is
// left out with one line in `faults` ("FILE: fault"). A preset naming an encoder `hasEncoder`
// denies stays, marked unavailable.
PresetList LoadPresets(const std::vector<std::string>& folders,
                       const std::vector<std::string>& extraFiles, const EncoderCheck& hasEncoder,
                       std::vector<std::string>& faults);

// The folders presets come from: the built-in ones (beside the program in a build, in
// share/corvina/presets when installed) then the user's ($XDG_CONFIG_HOME/corvina/presets,
// else ~/.config/corvina/presets).
std::vector<std::string> PresetFolders(const std::string& programFolder);

// The preset whose name is `text`, or nullptr.
const Preset* FindPreset(const MainWindowBoxes& boxes, std::string_view text);

// Fills the parameter boxes from the preset's lists, the defaults selected.
void FillPresetChoices(MainWindowBoxes& boxes, const Preset& preset);

// Selects the bit rate items of the quality levels.
void ApplyPresetQuality(MainWindowBoxes& boxes, const Preset& preset);

// The preset's engine step: container, codecs, size, bit rates or qualities, sampling rate,
// channels and the encoders' own options into `options`. Throws EInvalidInteger for a
// number that does not convert.
void ApplyPresetOptions(const MainWindowBoxes& boxes, const Preset& preset,
                        hosting::TOutputOptions& options);

} // namespace corvina::profiles
