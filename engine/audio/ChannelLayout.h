// Which speakers a block of decoded sound is for. The resampler mixes down by speaker, so a
// layout guessed from the channel count alone puts a 3.0 centre on the LFE (and drops it) or
// a quad's back pair on the centre.
#pragma once

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace corvina::engine {

// A layout the holder owns (a custom order holds an allocated map).
class OwnedLayout {
public:
    OwnedLayout() = default;
    OwnedLayout(const OwnedLayout&) = delete;
    OwnedLayout& operator=(const OwnedLayout&) = delete;
    OwnedLayout(OwnedLayout&& other) noexcept : layout_(other.layout_) { other.layout_ = {}; }
    OwnedLayout& operator=(OwnedLayout&& other) noexcept;
    ~OwnedLayout();

    const AVChannelLayout& Get() const { return layout_; }
    AVChannelLayout& Mutable() { return layout_; }
    void Reset();
    bool Same(const AVChannelLayout& other) const;

private:
    AVChannelLayout layout_{};
};

// Whether `layout` names its `channels` speakers.
bool KnownLayout(const AVChannelLayout& layout, int channels);

// The decoder's layout when it names the speakers of `channels`, else the container's, else
// the usual one for the count (which is what an unnamed source means).
void ChooseSourceLayout(const AVChannelLayout& decoded, const AVChannelLayout& container,
                        int channels, OwnedLayout& out);

} // namespace corvina::engine
