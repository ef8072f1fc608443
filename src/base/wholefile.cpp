// Output files written all or nothing.
#include "base/wholefile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvane {

namespace {

// The file that a write to `path` reaches: symbolic links followed (a
// dangling one names its target), at most 40 of them as the system allows.
std::string followLinks(std::string path) {
    for (int k = 0; k < 40; ++k) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::vector<char> buf(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n <= 0 || std::size_t(n) >= buf.size()) return path;
        std::string link(buf.data(), std::size_t(n));
        if (link[0] != '/') {
            const std::size_t slash = path.rfind('/');
            if (slash != std::string::npos) link = path.substr(0, slash + 1) + link;
        }
        path = link;
    }
    return path;
}

}  // namespace

wholeFile::~wholeFile() { discard(); }

bool wholeFile::open(const std::string& target) {
    if (target.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // A device, a pipe, or a name of the system's for an open file
    // (/dev/stdout, /proc/self/fd/1) is written as it is: there is no file
    // to put in its place.
    const bool systemName = target.rfind("/dev/", 0) == 0 || target.rfind("/proc/", 0) == 0;
    if ((exists && !S_ISREG(st.st_mode)) || systemName) {
        errno = 0;
        file_.open(target, std::ios::out | std::ios::trunc | std::ios::binary);
        return file_.is_open();
    }
    target_ = followLinks(target);
    if (exists && ::access(target_.c_str(), W_OK) != 0) return false;
    const std::size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string pattern = folder + "." + base + ".XXXXXX";
    errno = 0;
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0 && errno == EACCES && exists) {
        // A file that may be written in a folder that may not: written in
        // place, as the only way left (not all or nothing then).
        errno = 0;
        file_.open(target_, std::ios::out | std::ios::trunc | std::ios::binary);
        return file_.is_open();
    }
    if (fd < 0) return false;
    temp_ = pattern;
    ::close(fd);
    // The new file gets the old one's permissions, or those a file created
    // there would get (the owner's reading and writing always: some systems
    // report a mask of 0777); they are set once it is written (mkstemp makes
    // it private until then).
    if (exists) {
        mode_ = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode_ = (0666 & ~mask) | 0600;  // never one its owner cannot read
    }
    errno = 0;
    file_.open(temp_, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file_.is_open()) {
        const int why = errno;
        discard();
        errno = why;
        return false;
    }
    return true;
}

bool wholeFile::commit() {
    errno = 0;
    file_.flush();
    bool ok = bool(file_);
    int error = errno;
    file_.close();
    if (ok && file_.fail()) {
        ok = false;
        error = errno;
    }
    if (ok && !temp_.empty()) {
        const int fd = ::open(temp_.c_str(), O_WRONLY | O_CLOEXEC);
        ok = fd >= 0 && ::fsync(fd) == 0;
        error = errno;
        if (fd >= 0 && ::close(fd) != 0 && ok) {
            ok = false;
            error = errno;
        }
        if (ok && ::chmod(temp_.c_str(), mode_) != 0) {
            ok = false;
            error = errno;
        }
        if (ok && std::rename(temp_.c_str(), target_.c_str()) != 0) {
            ok = false;
            error = errno;
        }
        if (ok) temp_.clear();
    }
    discard();
    errno = error;
    return ok;
}

void wholeFile::discard() {
    if (file_.is_open()) file_.close();
    if (!temp_.empty()) {
        const int error = errno;
        ::unlink(temp_.c_str());
        errno = error;
        temp_.clear();
    }
}

}  // namespace tolvane
