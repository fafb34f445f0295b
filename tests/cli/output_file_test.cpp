// An output file appears under its name only when it is complete: until
// commit() the old file is untouched, an abandoned or signalled write
// leaves neither a truncated file nor its temporary one behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "commands.h"
#include "output_file.h"

namespace {

namespace fs = std::filesystem;
using pedpoly::cli::CliError;
using pedpoly::cli::OutputFile;

// A fresh directory for one test. The process id keeps test processes running side by side apart,
// but within a process the path is the same each time: two Folders alive at once would wipe each
// other's files.
struct Folder {
    fs::path dir;
    Folder() {
        dir = fs::temp_directory_path() / ("pedpoly-output-test-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Folder() { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // The stream is a temporary, closed at the end of the statement, so the text is in the file on
    // return.
    void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name));
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Counts links and subdirectories as well as files, but does not descend; a leftover temporary
    // file would raise it above 1.
    size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
};

TEST(OutputFile, TheOldFileStaysUntilTheNewOneIsComplete) {
    Folder f;
    f.write("out.txt", "old");
    ::chmod(f.path("out.txt").c_str(), 0640);
    {
        OutputFile out(f.path("out.txt"));
        out.out() << "new";
        // Without the flush the next check could pass merely because "new" was still in the
        // stream's buffer.
        out.out().flush();
        EXPECT_EQ(f.read("out.txt"), "old");
        out.commit();
    }
    EXPECT_EQ(f.read("out.txt"), "new");
    EXPECT_EQ(f.entries(), 1u);  // no temporary file left
    struct stat st {};
    ASSERT_EQ(::stat(f.path("out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's mode
    {
        OutputFile abandoned(f.path("out.txt"));
        abandoned.out() << "half";
    }  // an error before commit(): nothing changes
    EXPECT_EQ(f.read("out.txt"), "new");
    EXPECT_EQ(f.entries(), 1u);
}

TEST(OutputFile, ALinkKeepsPointingAtTheReplacedFile) {
    Folder f;
    f.write("real.txt", "old");
    fs::create_symlink(f.path("real.txt"), f.path("link.txt"));
    // Renaming a finished file onto link.txt would replace the link itself, so the write has to
    // reach the link's target; the checks below look at both.
    OutputFile out(f.path("link.txt"));
    out.out() << "new";
    out.commit();
    EXPECT_TRUE(fs::is_symlink(f.path("link.txt")));
    EXPECT_EQ(f.read("real.txt"), "new");
}

TEST(OutputFile, ASignalMidWriteLeavesNoTruncatedFile) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        Folder f;
        f.write("big.fam", "the previous file\n");
        // The child ends by signal or _exit, so its copy of f is never destroyed and only the
        // parent removes the folder.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            OutputFile out(f.path("big.fam"));
            // About 1.7 MB, flushed so that the signal arrives when much has already been written
            // out.
            for (int i = 0; i < 100000; ++i) out.out() << "F" << i << " 1 0 0 1 2\n";
            out.out().flush();
            ::raise(sig);
            ::_exit(0);  // not reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must die of the signal itself; a cleanup that ended in a normal exit would
        // fail here.
        ASSERT_TRUE(WIFSIGNALED(status)) << sig;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(f.read("big.fam"), "the previous file\n") << sig;
        EXPECT_EQ(f.entries(), 1u) << sig;  // the temporary file went too
    }
}

TEST(OutputFile, AFolderThatCannotBeWrittenIsNamed) {
    try {
        OutputFile out("/nonexistent/folder/out.txt");
        FAIL() << "no error";
    } catch (const CliError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot create '/nonexistent/folder/out.txt'"), std::string::npos) << e.what();
    }
    Folder f;
    fs::create_directories(f.dir / "sub");
    // An existing directory as target is refused on construction, before anything is written.
    EXPECT_THROW(OutputFile(f.path("sub")), CliError);
}

}  // namespace
