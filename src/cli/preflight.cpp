// The command line before any file is opened.
#include "cli/preflight.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "base/format.h"
#include "base/failure.h"

#ifndef TOLVANE_VERSION
#define TOLVANE_VERSION "unknown"
#endif

namespace tolvane {

namespace {

// A long option never matches a letter here, since its second character is '-'.
bool isOption(const std::string& arg, char letter) {
    return arg.size() >= 2 && arg[0] == '-' && toLowerAscii(arg[1]) == letter;
}

}  // namespace

void refuseBareFileOptions(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Exactly two characters: -tFILE has its name behind the letter and passes.
        if (arg.size() != 2 || !(isOption(arg, 't') || isOption(arg, 'h'))) continue;
        const char* what = toLowerAscii(arg[1]) == 't' ? "instruction table" : "header file";
        std::string message = "tolvane: option " + arg + " needs the " + what + "'s name directly behind the letter: " +
                              arg + "FILE, with no blank";
        // The next argument is shown joined to the letter only when it could be a file name: "-t
        // my.tab" adds (-tmy.tab).
        if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-')
            message += " (" + arg + args[i + 1] + ")";
        throw failure(STATUS_BAD_OPTION, message + "; nothing done\n");
    }
}

request longRequest(const std::vector<std::string>& args) {
    if (args.size() != 1 || (args[0] != "--help" && args[0] != "--version")) return request::none;
    std::error_code ec;
    // symlink_status() does not follow links, so a dangling link called --help still counts as an
    // image; a status that cannot be told counts as no file.
    if (std::filesystem::exists(std::filesystem::symlink_status(args[0], ec))) return request::none;
    return args[0] == "--help" ? request::help : request::version;
}

std::string versionLine() { return std::string("tolvane ") + TOLVANE_VERSION + "\n"; }

bool optionGiven(const std::vector<std::string>& args, char letter) {
    for (std::size_t i = 1; i < args.size(); ++i)
        if (isOption(args[i], letter)) return true;
    return false;
}

void refuseOutputOntoControlFile(const std::vector<std::string>& args, const options& opt) {
    if (!opt.hasCtl) return;
    const std::string* output = nullptr;
    // No break: a later name replaces an earlier one.
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i].empty() || args[i][0] != '-') output = &args[i];
    std::error_code ec;
    // With `ec`, an output that does not exist yet compares as false instead of throwing.
    if (output && std::filesystem::equivalent(*output, opt.ctlFile, ec))
        throw failure(STATUS_OUTPUT_IS_IMAGE, "tolvane: output file " + *output + " is the control file read with "
                                              "--ctl itself; nothing written\n");
}

void refuseStandardOutputOntoInput(int fd, const std::vector<std::pair<const std::string*, const char*>>& inputs) {
    struct stat out {};
    // A terminal, a pipe or /dev/null has no contents to overwrite, so only a regular file is
    // compared.
    if (::fstat(fd, &out) != 0 || !S_ISREG(out.st_mode)) return;
    for (const auto& [path, what] : inputs) {
        struct stat in {};
        // Device and inode together identify a file, so another path or a hard link to it is
        // caught too; an input that stat() cannot find is passed over.
        if (::stat(path->c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            throw failure(STATUS_OUTPUT_IS_IMAGE, "tolvane: standard output is " + std::string(what) + " " +
                                                      escapedText(*path) + " itself; nothing written\n");
    }
}

std::string unreadableReason(const std::string& path) {
    errno = 0;
    // O_NONBLOCK keeps the open from waiting on a FIFO that nobody writes to.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno ? errno : ENOENT);
    struct stat st {};
    // Opening a folder read-only succeeds, so it takes fstat() to tell it from a readable file.
    const bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    return directory ? std::strerror(EISDIR) : std::string();
}

}  // namespace tolvane
