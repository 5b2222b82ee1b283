#include "app/core/ScriptFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace corvina::app {

namespace {

constexpr const char kFolderPrefix[] = "run-";
constexpr const char kLockName[] = ".lock";
constexpr int kNumberedScripts = 100000;

// A per-user base we may write into: ours, a real folder, not reachable by others.
bool SafeBase(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode) && st.st_uid == getuid();
}

std::string UserBase() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime && SafeBase(runtime))
        return runtime;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    if (base.back() == '/')
        base.pop_back();
    return base + "/corvina-" + std::to_string(getuid());
}

// An exclusive lock on the whole file that belongs to the open file, not the process, so it
// says "alive" for as long as the owner keeps the descriptor, on any host sharing the folder.
int TryLock(int fd) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &lock);
}

void RemoveFolderTree(const std::string& folder) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// The process's own folder: made once, held by the lock on its ".lock" file, removed when
// the process ends normally.
class OwnFolder {
public:
    ~OwnFolder() {
        if (path_.empty())
            return;
        RemoveFolderTree(path_);
        close(lockFd_);
    }

    std::string Get(std::string& error) {
        std::lock_guard guard(mutex_);
        if (path_.empty())
            Make(error);
        return path_;
    }

private:
    void Make(std::string& error) {
        const std::string base = UserBase();
        if (mkdir(base.c_str(), 0700) != 0 && !SafeBase(base)) {
            error = base + ": not a private folder of this user";
            return;
        }
        const std::string scripts = base + "/$$7777a";
        if (mkdir(scripts.c_str(), 0700) != 0 && errno != EEXIST) {
            error = scripts + ": " + std::strerror(errno);
            return;
        }
        RemoveStaleScriptFolders(scripts);
        std::string pattern = scripts + "/" + kFolderPrefix + "XXXXXX";
        if (!mkdtemp(pattern.data())) {
            error = scripts + ": " + std::strerror(errno);
            return;
        }
        // The lock is taken under a temporary name and then renamed, so a sweeping process
        // never finds a ".lock" that is not held yet.
        const std::string pending = pattern + "/.lock-new";
        const int fd = open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || TryLock(fd) != 0 ||
            rename(pending.c_str(), (pattern + "/" + kLockName).c_str()) != 0) {
            error = pattern + ": " + std::strerror(errno);
            if (fd >= 0)
                close(fd);
            RemoveFolderTree(pattern);
            return;
        }
        lockFd_ = fd;
        path_ = pattern + "/";
    }

    std::mutex mutex_; // guards path_ and lockFd_ while the folder is made
    std::string path_;
    int lockFd_ = -1;
};

OwnFolder& TheOwnFolder() {
    static OwnFolder folder;
    return folder;
}

} // namespace

std::string ProcessScriptFolder(std::string& error) {
    return TheOwnFolder().Get(error);
}

void EnsureScriptFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
}

std::string CreateScriptFile(const std::string& folder, const std::string& stem,
                             const std::string& text, std::string& error) {
    std::string prefix = folder;
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    for (int n = 0; n < kNumberedScripts; n++) {
        const std::string path =
            prefix + stem + (n == 0 ? std::string() : "-" + std::to_string(n)) + ".avs";
        const int fd =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            error = "cannot write " + path + ": " + std::strerror(errno);
            return {};
        }
        const bool written =
            write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        const int writeError = errno;
        if (close(fd) != 0 || !written) {
            error = "cannot write " + path + ": " + std::strerror(written ? errno : writeError);
            unlink(path.c_str());
            return {};
        }
        return path;
    }
    error = "cannot write a script in " + prefix + ": every name is taken";
    return {};
}

void RemoveStaleScriptFolders(const std::string& base) {
    struct DirCloser {
        void operator()(DIR* d) const { closedir(d); }
    };
    std::unique_ptr<DIR, DirCloser> dir(opendir(base.c_str()));
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.rfind(kFolderPrefix, 0) != 0)
            continue;
        const std::string folder = base + "/" + name;
        // A folder without its lock yet is being made: leave it.
        const int fd = open((folder + "/" + kLockName).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (TryLock(fd) == 0)
            RemoveFolderTree(folder);
        close(fd);
    }
}

} // namespace corvina::app
