/*
 * Decides where output goes: standard output, a device or pipe opened in place, or a hidden
 * temporary file that a rename turns into the result. The constructor chooses the route, the
 * caller writes through out(), and commit() must come last, because destruction without it
 * discards the temporary. The temporary's path and the previous signal actions sit in file-scope
 * variables with room for one file, so the lifetimes of two such outputs must not overlap.
 */
#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "commands.h"
#include "io/input_files.h"
#include "io/text_fields.h"

namespace pedpoly::cli {

namespace {

// The temporary file being written, for the signal handler to remove: a
// fixed buffer, since the handler may only make async-signal-safe calls.
char pending_path[PATH_MAX + 64];
// Raised only after the path is fully copied and lowered before the old handlers return, so the
// handler does not read a half-written path.
volatile sig_atomic_t pending = 0;
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction saved_actions[3];

// The signal is blocked while its own handler runs, so the raise takes effect on return and then
// ends the process by the default action.
extern "C" void remove_pending_and_stop(int sig) {
    if (pending) ::unlink(pending_path);
    // The default action, so that the caller sees the signal as the cause.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void watch(const std::string& path) {
    if (path.size() >= sizeof pending_path) return;  // too long to keep: left behind if stopped
    std::memcpy(pending_path, path.c_str(), path.size() + 1);
    pending = 1;
    struct sigaction action {};
    action.sa_handler = remove_pending_and_stop;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < 3; ++i) ::sigaction(kStopSignals[i], &action, &saved_actions[i]);
}

void unwatch() {
    // discard() and commit() also come here when nothing was watched; restoring then would install
    // the zero-filled saved_actions over the real ones.
    if (!pending) return;
    pending = 0;
    for (size_t i = 0; i < 3; ++i) ::sigaction(kStopSignals[i], &saved_actions[i], nullptr);
}

bool stdout_failure_reported = false;

std::string quoted(const std::string& path) { return "'" + io::printable(path, 200) + "'"; }

std::string reason(int error) { return error != 0 ? std::string(": ") + std::strerror(error) : std::string(); }

// "a/b.csv" gives "a", "/b.csv" gives "/", and a bare "b.csv" gives ".".
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path_.empty() || path_ == "-") {
        to_stdout_ = true;
        return;
    }
    target_ = path_;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // The link stays; the file it names is replaced.
        char resolved[PATH_MAX];
        if (::realpath(path_.c_str(), resolved) != nullptr) target_ = resolved;
    }
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) throw CliError("cannot write " + quoted(path_) + ": it is a directory");
        // temporary_ stays empty on this route, which tells commit() to skip the rename and
        // discard() to skip the unlink.
        file_.open(target_, std::ios::binary);  // a device or a pipe: nothing to replace
        if (!file_) throw CliError("cannot write " + quoted(path_) + reason(errno));
        return;
    }
    // A new name in the same folder (so that the rename stays on one file
    // system), created exclusively; the mode is the one a new file gets.
    const std::string folder = folder_of(target_);
    // For a bare name find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    const std::string base = target_.substr(target_.find_last_of('/') + 1);
    // Only a name already taken leads to another attempt; with process 4242, "out.csv" first tries
    // "./.out.csv.pedpoly-4242-0.tmp", then "-1.tmp".
    for (int attempt = 0; attempt < 100 && temporary_.empty(); ++attempt) {
        const std::string name = folder + "/." + base + ".pedpoly-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(attempt) + ".tmp";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            temporary_ = name;
        } else if (errno != EEXIST) {
            throw CliError("cannot create " + quoted(path_) + " (a temporary file in " + quoted(folder) + reason(errno) +
                           ")");
        }
    }
    if (temporary_.empty()) throw CliError("cannot create a temporary file for " + quoted(path_) + " in " + quoted(folder));
    if (exists) ::chmod(temporary_.c_str(), st.st_mode & 07777);  // a replaced file keeps its mode
    watch(temporary_);
    file_.open(temporary_, std::ios::binary | std::ios::trunc);
    if (!file_) {
        // Saved first, since the close and unlink in discard() may change errno. The explicit
        // discard() is needed because a constructor that throws does not run the destructor.
        const int e = errno;
        discard();
        throw CliError("cannot create " + quoted(path_) + reason(e));
    }
}

OutputFile::~OutputFile() {
    if (!committed_) discard();
}

std::ostream& OutputFile::out() { return to_stdout_ ? std::cout : static_cast<std::ostream&>(file_); }

void OutputFile::discard() {
    if (file_.is_open()) file_.close();
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    unwatch();
}

void OutputFile::commit() {
    if (to_stdout_) {
        // Set before the flush, so the destructor has nothing to discard even when this throws.
        committed_ = true;
        errno = 0;
        std::cout.flush();
        if (!std::cout) {
            stdout_failure_reported = true;
            throw CliError("cannot write to standard output" + reason(errno));
        }
        return;
    }
    // Cleared so that a stale value is not reported as the cause; the first error is kept, as
    // close() can fail on its own after a good flush.
    errno = 0;
    file_.flush();
    int error = errno;
    const bool written = static_cast<bool>(file_);
    file_.close();
    if (error == 0) error = errno;
    if (!written || !file_) {
        discard();
        throw CliError("cannot write " + quoted(path_) + reason(error) + "; nothing was written there");
    }
    if (!temporary_.empty()) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            const int e = errno;
            discard();
            throw CliError("cannot put the result in place as " + quoted(path_) + reason(e));
        }
        // The temporary name no longer exists after the rename, so a later discard() must not try
        // to unlink it.
        temporary_.clear();
    }
    unwatch();
    committed_ = true;
}

void refuse_output_onto_inputs(const std::string& output, const std::vector<std::string>& inputs) {
    io::Problems problems;
    if (!io::check_output_apart(output, inputs, problems)) throw CliError(problems.report().front(), 2);
}

bool standard_output_written() {
    errno = 0;
    std::cout.flush();
    if (std::cout) return true;
    // Stays silent if commit() already threw for the same failure, but still returns false.
    if (!stdout_failure_reported) std::cerr << "pedpoly: cannot write to standard output" << reason(errno) << '\n';
    stdout_failure_reported = true;
    return false;
}

}  // namespace pedpoly::cli
