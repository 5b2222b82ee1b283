#include "engine/output/OutputNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace corvina::engine {

namespace {

constexpr int kReserveAttempts = 1000;
constexpr int kNumberedNames = 100000;
constexpr const char kPartSuffix[] = ".part";

// The whole file, exclusively, without waiting. Open-file-description locks belong to the
// open file, not the process: another job of this process cannot take them either, and they
// stay with the file however many other descriptors of it are closed.
int TryLock(int fd) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &lock);
}

bool SameFile(int fd, const std::string& path) {
    struct stat open, named;
    return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// ".<name>.<digits>-<digits>.part"
bool IsPartName(const std::string& name) {
    const size_t suffix = sizeof kPartSuffix - 1;
    if (name.size() < suffix + 5 || name[0] != '.' ||
        name.compare(name.size() - suffix, suffix, kPartSuffix) != 0)
        return false;
    const std::string stem = name.substr(0, name.size() - suffix);
    const size_t dot = stem.find_last_of('.');
    if (dot == 0 || dot == std::string::npos)
        return false;
    const std::string tag = stem.substr(dot + 1);
    const size_t dash = tag.find('-');
    auto digits = [](const std::string& s) {
        return !s.empty() &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string::npos && digits(tag.substr(0, dash)) && digits(tag.substr(dash + 1));
}

// Renames without ever replacing a file: EEXIST when `to` is taken.
int RenameNoReplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag: a hard link fails just as atomically on a taken name.
    if (link(from, to) == 0)
        return unlink(from) == 0 || errno == ENOENT ? 0 : -1;
    if (errno == EEXIST)
        return -1;
    // Nor links (FAT and some network folders): the best this file system allows.
    struct stat st;
    if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return std::rename(from, to);
}

// The hidden name's part that stands for the final name: the name itself, or when the hidden
// name would pass the file system's limit of 255 bytes, its start and a hash of the whole
// (so any name the folder takes has a hidden name too).
std::string PartStem(const std::string& name, size_t tagBytes) {
    constexpr size_t kNameMax = 255;
    constexpr size_t kHashBytes = 17;                               // "~" and 16 hex digits
    const size_t fixed = 1 + 1 + tagBytes + sizeof kPartSuffix - 1; // the dots, tag, suffix
    if (fixed + name.size() <= kNameMax)
        return name;
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const unsigned char c : name)
        hash = (hash ^ c) * 1099511628211ull;
    size_t keep = kNameMax - fixed - kHashBytes;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        keep--; // not inside a UTF-8 sequence
    char hex[kHashBytes + 1];
    std::snprintf(hex, sizeof hex, "~%016llx", static_cast<unsigned long long>(hash));
    return name.substr(0, keep) + hex;
}

} // namespace

std::string PlainPath(const std::string& name) {
    return name;
}

std::string FileUrl(const std::string& path) {
    if (path.empty())
        return path;
    if (path[0] == '/')
        return "file:" + path;
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    if (!cwd)
        return "file:" + path; // relative to a folder that is gone: still no other protocol
    return "file:" + std::string(cwd.get()) + "/" + path;
}

std::string NumberedName(const std::string& path, int n) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExtension ? path.substr(0, dot) : path;
    const std::string extension = hasExtension ? path.substr(dot) : std::string();
    return stem + "-" + std::to_string(n) + extension;
}

bool IdentifyFile(const std::string& path, FileIdentity& id) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

bool TakeSnapshot(const std::string& path, FileSnapshot& snapshot) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    snapshot = {{st.st_dev, st.st_ino}, st.st_size, st.st_mtim};
    return true;
}

bool Unchanged(const std::string& path, const FileSnapshot& snapshot) {
    FileSnapshot now;
    return TakeSnapshot(path, now) && now.Id == snapshot.Id && now.Size == snapshot.Size &&
           now.Modified.tv_sec == snapshot.Modified.tv_sec &&
           now.Modified.tv_nsec == snapshot.Modified.tv_nsec;
}

PartFile::~PartFile() {
    Discard();
}

PartFile::PartFile(PartFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
    other.path_.clear();
    other.fd_ = -1;
}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
    if (this != &other) {
        Discard();
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        other.path_.clear();
        other.fd_ = -1;
    }
    return *this;
}

bool PartFile::Reserve(const std::string& path) {
    Discard();
    static std::atomic<unsigned> counter{0};
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < kReserveAttempts; attempt++) {
        const std::string tag = std::to_string(getpid()) + "-" + std::to_string(counter++);
        const std::string candidate =
            folder + "." + PartStem(name, tag.size()) + "." + tag + kPartSuffix;
        // The mode the final file would have had (the umask applies).
        const int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (TryLock(fd) != 0 && (errno == EAGAIN || errno == EACCES)) {
            // Another run's clean-up took it between its creation and the lock: it goes.
            close(fd);
            continue;
        }
        // (A file system without locks keeps the file unlocked: it is written all the same,
        // and no clean-up can take it, since none can lock it either.)
        if (!SameFile(fd, candidate)) {
            close(fd); // removed by a clean-up before the lock
            continue;
        }
        path_ = candidate;
        fd_ = fd;
        return true;
    }
    errno = EEXIST;
    return false;
}

std::string PartFile::Commit(const std::string& finalPath, bool keepExisting,
                             const std::vector<FileIdentity>& protect) {
    if (fd_ < 0) {
        errno = EBADF;
        return {};
    }
    std::string taken;
    for (int n = 0; n < kNumberedNames && taken.empty(); n++) {
        const std::string candidate = n == 0 ? finalPath : NumberedName(finalPath, n);
        if (!keepExisting) {
            FileIdentity id;
            const bool isInput = IdentifyFile(candidate, id) &&
                                 std::find(protect.begin(), protect.end(), id) != protect.end();
            if (!isInput) {
                if (std::rename(path_.c_str(), candidate.c_str()) != 0)
                    break;
                taken = candidate;
                break;
            }
            keepExisting = true; // the free names that follow replace nothing either
            continue;
        }
        if (RenameNoReplace(path_.c_str(), candidate.c_str()) == 0)
            taken = candidate;
        else if (errno != EEXIST)
            break;
    }
    if (taken.empty()) {
        const int error = errno == 0 ? EEXIST : errno;
        Discard();
        errno = error;
        return {};
    }
    close(fd_);
    fd_ = -1;
    path_.clear();
    return taken;
}

void PartFile::Discard() {
    if (!path_.empty() && fd_ >= 0)
        unlink(path_.c_str()); // while the lock still says it is ours
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    path_.clear();
}

void RemoveStaleParts(const std::string& folder) {
    std::string prefix = folder;
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    struct DirCloser {
        void operator()(DIR* d) const { closedir(d); }
    };
    std::unique_ptr<DIR, DirCloser> dir(opendir(prefix.empty() ? "." : prefix.c_str()));
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (!IsPartName(name))
            continue;
        const std::string path = prefix + name;
        const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        // Locked by nobody: its writer is gone. Still the same file once locked: remove it.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && TryLock(fd) == 0 && SameFile(fd, path))
            unlink(path.c_str());
        close(fd);
    }
}

bool AnyPacketWritten(const AVFormatContext& ctx) {
    for (unsigned i = 0; i < ctx.nb_streams; i++)
        if (ctx.streams[i]->nb_frames > 0)
            return true;
    return false;
}

} // namespace corvina::engine
