// Output files written all or nothing: the old file stays until the new one
// is whole, a run that does not commit leaves nothing behind, links are
// followed, devices are written directly, permissions are kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "annotations/control.h"
#include "base/wholefile.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Scratch directory for one test, removed with its contents when the object goes out of scope. The
// process id and test name keep parallel runs apart. Construct it inside a running test, as
// current_test_info() is null elsewhere.
struct folder {
    fs::path path;
    folder() {
        path = fs::temp_directory_path() / ("wholefile-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers of a killed run that had the same process id would spoil the entry counts.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~folder() { fs::remove_all(path); }
    std::string file(const std::string& name, const std::string& text) const {
        // The unnamed stream is closed at the end of this statement, so the text is in the file
        // before the path is returned.
        std::ofstream(path / name, std::ios::binary) << text;
        return (path / name).string();
    }
    // Hidden files count too, so a temporary file left beside the target shows up; only "." and
    // ".." are skipped.
    std::size_t entries() const { return std::size_t(std::distance(fs::directory_iterator(path), {})); }
};

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(wholeFile, theOldFileStaysUntilTheNewOneIsCommitted) {
    folder f;
    const std::string target = f.file("out.asm", "old\n");
    ::chmod(target.c_str(), 0640);
    {
        wholeFile w;
        ASSERT_TRUE(w.open(target));
        w.stream() << "new listing\n";
        // Pushes the text out of the stream's buffer; otherwise the next check could pass merely
        // because nothing had been written yet.
        w.stream().flush();
        EXPECT_EQ(contents(target), "old\n");
        ASSERT_TRUE(w.commit());
    }
    EXPECT_EQ(contents(target), "new listing\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(f.entries(), 1u);
}

TEST(wholeFile, withoutCommitNothingChangesAndNothingIsLeft) {
    folder f;
    const std::string target = f.file("out.asm", "old\n");
    {
        wholeFile w;
        ASSERT_TRUE(w.open(target));
        // No commit follows: the end of the scope destroys w with the text pending.
        w.stream() << "half a listing";
    }
    EXPECT_EQ(contents(target), "old\n");
    EXPECT_EQ(f.entries(), 1u);
}

TEST(wholeFile, aLinkIsFollowedAndKept) {
    folder f;
    const std::string real = f.file("real.asm", "old\n");
    // The link's target is relative, so it resolves against the link's own folder, not the working
    // directory.
    fs::create_symlink("real.asm", f.path / "link.asm");
    wholeFile w;
    ASSERT_TRUE(w.open((f.path / "link.asm").string()));
    w.stream() << "new\n";
    ASSERT_TRUE(w.commit());
    // Replacing the link itself with a regular file would fail here and leave "old" in real.asm.
    EXPECT_TRUE(fs::is_symlink(f.path / "link.asm"));
    EXPECT_EQ(contents(real), "new\n");
}

TEST(wholeFile, aDeviceIsWrittenDirectly) {
    wholeFile w;
    ASSERT_TRUE(w.open("/dev/null"));
    w.stream() << "gone\n";
    EXPECT_TRUE(w.commit());
}

TEST(wholeFile, aFolderOrAMissingFolderIsRefusedWithTheReason) {
    folder f;
    wholeFile a, b, c;
    EXPECT_FALSE(a.open(f.path.string()));
    // errno is read straight after each open, before another call can overwrite it.
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(b.open((f.path / "nodir" / "x.asm").string()));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(c.open(""));
    EXPECT_EQ(errno, ENOENT);
    // Zero entries also shows that "nodir" was not created on the way.
    EXPECT_EQ(f.entries(), 0u);
}

TEST(controlFile, aByteOrderMarkInFrontOfTheFirstLineIsPassedOver) {
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the "c" of "code" would join \xBF.
    std::istringstream in("\xEF\xBB\xBF" "code 0010\nname 0010 first\n");
    const control ctl = parseControl(in, "bom.ctl");
    ASSERT_EQ(ctl.lines.size(), 2u);
    EXPECT_EQ(ctl.lines[0].what, directive::code);
    EXPECT_EQ(ctl.lines[0].addr, 0x10);
    // The mark stays in the text, for a file written onto itself.
    EXPECT_EQ(ctl.source.rfind("\xEF\xBB\xBF" "code", 0), 0u);
    // Further down it is no mark but part of a word.
    std::istringstream later("code 0010\n\xEF\xBB\xBF" "code 0012\n");
    EXPECT_THROW(parseControl(later, "bom.ctl"), failure);
}

}  // namespace
}  // namespace tolvane
