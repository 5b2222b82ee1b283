#include "engine/input/StreamChoice.h"

#include "binding/Binding.h"

namespace corvina::engine {

bool IsAttachedPicture(const AVStream& st) {
    return (st.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

bool IsUsableStream(const AVStream& st, bool copied) {
    if (IsAttachedPicture(st))
        return false;
    return copied || ff::codec.avcodec_find_decoder(st.codecpar->codec_id) != nullptr;
}

const char* UnusableReason(const AVStream& st) {
    return IsAttachedPicture(st) ? "cover art" : "no decoder for it";
}

} // namespace corvina::engine
