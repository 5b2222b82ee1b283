#include "engine/input/EditLists.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace corvina::engine {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr int kMaxDepth = 4;      // moov > trak > edts > elst
constexpr int kMaxBoxes = 100000; // boxes looked at, so a crafted tree costs little

bool ReadAt(std::FILE* f, int64_t at, unsigned char* into, size_t bytes) {
    return fseeko(f, at, SEEK_SET) == 0 && std::fread(into, 1, bytes, f) == bytes;
}

uint64_t Be(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int k = 0; k < bytes; k++)
        v = (v << 8) | p[k];
    return v;
}

// Walks the boxes in [from, to), noting the largest elst entry count and the tracks below.
void Walk(std::FILE* f, int64_t from, int64_t to, int depth, int& budget, BoxFacts& facts) {
    while (from + 8 <= to && budget-- > 0) {
        unsigned char head[16];
        if (!ReadAt(f, from, head, 8))
            break;
        int64_t size = static_cast<int64_t>(Be(head, 4));
        int64_t body = from + 8;
        if (size == 1) { // a 64-bit size follows the type
            if (!ReadAt(f, from + 8, head + 8, 8))
                break;
            size = static_cast<int64_t>(Be(head + 8, 8));
            body = from + 16;
        } else if (size == 0) {
            size = to - from; // to the end
        }
        if (size < body - from || from + size > to)
            break;
        const char* type = reinterpret_cast<const char*>(head + 4);
        if (std::memcmp(type, "elst", 4) == 0) {
            unsigned char count[8];
            if (ReadAt(f, body, count, 8)) // version and flags, then the count
                facts.LongestEditList =
                    std::max(facts.LongestEditList, static_cast<int64_t>(Be(count + 4, 4)));
        } else if (depth < kMaxDepth &&
                   (std::memcmp(type, "moov", 4) == 0 || std::memcmp(type, "trak", 4) == 0 ||
                    std::memcmp(type, "edts", 4) == 0)) {
            if (std::memcmp(type, "trak", 4) == 0)
                facts.Tracks++;
            Walk(f, body, from + size, depth + 1, budget, facts);
        }
        from += size;
    }
}

} // namespace

BoxFacts ReadBoxFacts(const std::string& path) {
    BoxFacts facts;
    const File f(std::fopen(path.c_str(), "rb"));
    if (!f || fseeko(f.get(), 0, SEEK_END) != 0)
        return facts;
    const int64_t end = ftello(f.get());
    int budget = kMaxBoxes;
    if (end > 0)
        Walk(f.get(), 0, end, 0, budget, facts);
    return facts;
}

std::string StructureRefusal(const std::string& path) {
    const BoxFacts facts = ReadBoxFacts(path);
    if (facts.Tracks > kMaxTracks)
        return path + ": too many streams (" + std::to_string(facts.Tracks) + ")";
    if (facts.LongestEditList > kMaxEditListEntries)
        return path + ": an edit list of " + std::to_string(facts.LongestEditList) +
               " entries, more than a real recording holds (a damaged or crafted file)";
    return {};
}

} // namespace corvina::engine
