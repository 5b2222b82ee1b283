// Outputs are written under a hidden name beside their final one and get the final name
// only once they are complete, so a file under a final name is never half-written: not
// while a job runs, not after a crash, not after a failure. The final name is taken
// atomically, so two processes writing into one folder never replace each other's file.
#pragma once

#include "binding/EntryPoints.h"

#include <sys/types.h>
#include <time.h>

#include <string>
#include <vector>

namespace corvina::engine {

// The path of an output name: the name itself. A name is always a path, also one that
// begins "file:" (a file of that name).
std::string PlainPath(const std::string& name);

// The name the libraries get for a file path: the file protocol with an absolute path, so
// that a name with a colon ("Scene:01.mov", "pipe:1.mp4", "Take:2/clip.mp4", "file:a.mp4")
// is never taken for a protocol.
std::string FileUrl(const std::string& path);

// "name-n.ext" for "name.ext" (the numbering of free output names).
std::string NumberedName(const std::string& path, int n);

// Which file a path names: device and inode.
struct FileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
// False when the path names nothing.
bool IdentifyFile(const std::string& path, FileIdentity& id);

// What a file was when a job opened it, to tell later whether it changed meanwhile.
struct FileSnapshot {
    FileIdentity Id;
    off_t Size = -1;
    struct timespec Modified = {};
};
// False when the path names nothing.
bool TakeSnapshot(const std::string& path, FileSnapshot& snapshot);
// Whether the path still names the same file, of the same size and time.
bool Unchanged(const std::string& path, const FileSnapshot& snapshot);

// A hidden file an output is written into until it is complete:
// "<folder>/.<name>.<process>-<n>.part" (a long name cut and ended by a hash of the whole). Its
// writer holds an open-file-description lock on it from creation to the end, so any process, also
// on another host sharing the folder, can tell a live writer's file from one a killed process left
// behind.
class PartFile {
public:
    PartFile() = default;
    ~PartFile(); // a file never committed is removed
    PartFile(PartFile&& other) noexcept;
    PartFile& operator=(PartFile&& other) noexcept;
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Creates and locks the hidden file for the final name `path`. False with errno set
    // when the folder cannot take it.
    bool Reserve(const std::string& path);
    const std::string& Path() const { return path_; }
    bool Held() const { return fd_ >= 0; }

    // Gives the complete file its final name and lets it go. With `keepExisting` no file is
    // ever replaced: a name taken meanwhile (by another process, say) becomes the next free
    // "name-n.ext". Without it an existing file is replaced, except one of `protect` (the
    // job's inputs), which also gets a free numbered name. The name taken, or empty with
    // errno set (the hidden file is then removed).
    std::string Commit(const std::string& finalPath, bool keepExisting,
                       const std::vector<FileIdentity>& protect);
    // Removes the file and lets it go.
    void Discard();

private:
    std::string path_;
    int fd_ = -1; // holds the lock
};

// Removes the hidden output files in `folder` that no writer holds any more (those of a
// killed process), and only those.
void RemoveStaleParts(const std::string& folder);

// Whether any stream of the file has had a packet written.
bool AnyPacketWritten(const AVFormatContext& ctx);

} // namespace corvina::engine
