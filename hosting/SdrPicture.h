// HDR pictures (PQ, HLG) as the SDR BT.709 picture a converted file holds, for a viewer beside
// the engine (the preview): the engine's light mapper behind a face that carries no library
// type. The libraries must be bound.
#pragma once

#include <cstdint>
#include <memory>

namespace corvina::hosting {

enum class PictureLight { Pq, Hlg };

// One 10-bit 4:2:0 picture as 16-bit samples. Planar: Cb and Cr in planes of their own, the
// value in the low bits. Semi-planar (P010): Cb and Cr side by side in one plane, the value in
// the high bits.
struct Picture10 {
    int Width = 0, Height = 0;
    const std::uint16_t* Y = nullptr;
    const std::uint16_t* Cb = nullptr;
    const std::uint16_t* Cr = nullptr; // unused when SemiPlanar
    int YStride = 0, ChromaStride = 0; // in bytes
    bool SemiPlanar = false;
};

class SdrPictureMapper {
public:
    // A source of this light, in BT.2020 primaries and matrix (else BT.709), full or limited
    // range.
    SdrPictureMapper(PictureLight light, bool bt2020, bool fullRange);
    ~SdrPictureMapper();
    SdrPictureMapper(const SdrPictureMapper&) = delete;
    SdrPictureMapper& operator=(const SdrPictureMapper&) = delete;

    // The picture mapped as the engine maps it, as 8-bit R, G, B, X per pixel (rgbx: stride
    // bytes a row, Width x Height). False when the picture cannot be mapped.
    bool MapToRgbx(const Picture10& picture, std::uint8_t* rgbx, int stride);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace corvina::hosting
