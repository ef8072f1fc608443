// An output file written all or nothing: the text goes to a temporary file in
// the target's folder, which is flushed, synced and renamed over the target
// only when it is whole. Until then the old file stays as it was; a failure
// removes the temporary file.
#pragma once

#include <fstream>
#include <sys/types.h>
#include <ostream>
#include <string>

namespace tolvane {

class wholeFile {
public:
    wholeFile() = default;
    ~wholeFile();
    wholeFile(const wholeFile&) = delete;
    wholeFile& operator=(const wholeFile&) = delete;

    // Prepares the output to `target`. A target that exists and is no
    // regular file (a device such as /dev/null, a pipe), or a name under
    // /dev or /proc (/dev/stdout), is written directly, as no file can be
    // renamed over it; so is a file that may be written in a folder that
    // may not (no temporary file can be made there). Returns false, with errno set, when
    // the temporary file cannot be made or the target cannot be written.
    bool open(const std::string& target);
    bool isOpen() const { return file_.is_open(); }
    std::ostream& stream() { return file_; }

    // Flushes, syncs and renames the temporary file over the target. Returns
    // false, with errno set, when any of it fails; the target is then left
    // as it was and the temporary file is removed.
    bool commit();

private:
    void discard();

    std::ofstream file_;
    std::string target_;  // the file renamed over (links followed)
    std::string temp_;    // "" when written directly
    mode_t mode_ = 0;   // the permissions the file gets
};

}  // namespace tolvane
