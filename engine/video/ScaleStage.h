// Scaled (with the format and colour conversion, HDR light mapped to SDR) and padded into the
// output's own picture, where the output wants another picture than the source's.
#pragma once

#include "engine/LogLevels.h"
#include "engine/StageChain.h"
#include "engine/StageContext.h"
#include "engine/video/PictureConverter.h"
#include "engine/video/VideoItem.h"

#include <memory>
#include <string>
#include <utility>

namespace corvina::engine {

class ScaleStage : public Stage<VideoItem> {
public:
    ScaleStage(RunContext& run, std::unique_ptr<PictureConverter> converter)
        : run_(run), converter_(std::move(converter)) {}
    const char* Name() const override { return "scale, colour and pad"; }

    void Take(VideoItem& item) override {
        std::string error;
        AVFrame* out = converter_->Convert(item.Picture, item.Convert, error);
        if (!out) {
            run_.Log(kLevelError, error);
            return;
        }
        item.Picture = out;
        Emit(item);
    }

private:
    RunContext& run_;
    std::unique_ptr<PictureConverter> converter_;
};

} // namespace corvina::engine
