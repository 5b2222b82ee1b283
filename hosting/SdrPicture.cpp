#include "hosting/SdrPicture.h"

#include "binding/Binding.h"
#include "binding/Handles.h"
#include "engine/video/LightMapper.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace corvina::hosting {

struct SdrPictureMapper::Parts {
    engine::LightMapper Mapper;
    ff::FramePtr Source; // the picture as the mapper reads it
    std::vector<std::uint8_t> Planes[3];
};

namespace {

constexpr double kUnknownPeak = 1000; // cd/m², what the engine assumes without metadata

engine::ColourDescription SourceColour(PictureLight light, bool bt2020, bool fullRange) {
    return engine::ColourDescription{bt2020 ? AVCOL_SPC_BT2020_NCL : AVCOL_SPC_BT709,
                                     fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG,
                                     bt2020 ? AVCOL_PRI_BT2020 : AVCOL_PRI_BT709,
                                     light == PictureLight::Pq ? AVCOL_TRC_SMPTE2084
                                                               : AVCOL_TRC_ARIB_STD_B67};
}

// What an HD output is written as: BT.709, limited range.
const engine::ColourDescription kOutput{AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_BT709,
                                        AVCOL_TRC_BT709};

uint8_t Clip(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

} // namespace

SdrPictureMapper::SdrPictureMapper(PictureLight light, bool bt2020, bool fullRange)
    : parts_(std::make_unique<Parts>(
          Parts{engine::LightMapper(SourceColour(light, bt2020, fullRange), kOutput, kUnknownPeak),
                ff::MakeFrame(),
                {}})) {}

SdrPictureMapper::~SdrPictureMapper() = default;

bool SdrPictureMapper::MapToRgbx(const Picture10& p, std::uint8_t* rgbx, int stride) {
    if (p.Width < 2 || p.Height < 2 || !p.Y || !p.Cb || (!p.SemiPlanar && !p.Cr))
        return false;
    AVFrame* f = parts_->Source.get();
    if (f->width != p.Width || f->height != p.Height) {
        ff::util.av_frame_unref(f);
        f->format = engine::LightMapper::kInputFormat;
        f->width = p.Width;
        f->height = p.Height;
        if (ff::util.av_frame_get_buffer(f, 0) < 0)
            return false;
    }
    const int cw = (p.Width + 1) / 2, ch = (p.Height + 1) / 2;
    auto row = [](const std::uint16_t* plane, int strideBytes, int y) {
        return reinterpret_cast<const std::uint16_t*>(reinterpret_cast<const std::uint8_t*>(plane) +
                                                      static_cast<std::ptrdiff_t>(y) * strideBytes);
    };
    auto out = [f](int plane, int y) {
        return reinterpret_cast<std::uint16_t*>(f->data[plane] + static_cast<std::ptrdiff_t>(y) *
                                                                     f->linesize[plane]);
    };
    const int shift = p.SemiPlanar ? 6 : 0;
    for (int y = 0; y < p.Height; y++) {
        const std::uint16_t* s = row(p.Y, p.YStride, y);
        std::uint16_t* d = out(0, y);
        for (int x = 0; x < p.Width; x++)
            d[x] = static_cast<std::uint16_t>(std::min(s[x] >> shift, 1023));
    }
    for (int y = 0; y < ch; y++) {
        std::uint16_t* cb = out(1, y);
        std::uint16_t* cr = out(2, y);
        if (p.SemiPlanar) {
            const std::uint16_t* s = row(p.Cb, p.ChromaStride, y);
            for (int x = 0; x < cw; x++)
                cb[x] = static_cast<std::uint16_t>(s[2 * x] >> 6),
                cr[x] = static_cast<std::uint16_t>(s[2 * x + 1] >> 6);
        } else {
            const std::uint16_t* b = row(p.Cb, p.ChromaStride, y);
            const std::uint16_t* r = row(p.Cr, p.ChromaStride, y);
            for (int x = 0; x < cw; x++)
                cb[x] = static_cast<std::uint16_t>(std::min<int>(b[x], 1023)),
                cr[x] = static_cast<std::uint16_t>(std::min<int>(r[x], 1023));
        }
    }
    const int sizes[3] = {p.Width * p.Height, cw * ch, cw * ch};
    for (int i = 0; i < 3; i++)
        parts_->Planes[i].resize(static_cast<size_t>(sizes[i]));
    uint8_t* dst[4] = {parts_->Planes[0].data(), parts_->Planes[1].data(), parts_->Planes[2].data(),
                       nullptr};
    const int linesize[4] = {p.Width, cw, cw, 0};
    parts_->Mapper.Map(*f, dst, linesize, AV_PIX_FMT_YUV420P, 0, p.Height);

    // BT.709 limited range to R'G'B', as a player shows the converted file (16.16 fixed point).
    constexpr int kY = 76309, kRv = 117489, kGu = -13975, kGv = -34925, kBu = 138438;
    for (int y = 0; y < p.Height; y++) {
        const uint8_t* ys = dst[0] + static_cast<std::ptrdiff_t>(y) * p.Width;
        const uint8_t* us = dst[1] + static_cast<std::ptrdiff_t>(y / 2) * cw;
        const uint8_t* vs = dst[2] + static_cast<std::ptrdiff_t>(y / 2) * cw;
        uint8_t* o = rgbx + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < p.Width; x++, o += 4) {
            const int l = kY * (ys[x] - 16) + (1 << 15);
            const int u = us[x / 2] - 128, v = vs[x / 2] - 128;
            o[0] = Clip((l + kRv * v) >> 16);
            o[1] = Clip((l + kGu * u + kGv * v) >> 16);
            o[2] = Clip((l + kBu * u) >> 16);
            o[3] = 255;
        }
    }
    return true;
}

} // namespace corvina::hosting
