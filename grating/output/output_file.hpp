#pragma once
// A file being written without ever leaving a half-written file or debris behind.

#include "grating/error.hpp"
#include "grating/output/byte_sink.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <utility>

namespace kestravel {

// A file that cannot be created, written or committed: the message the classic front ends show
// and the system's error number (0 when there is none, as for a name with a NUL byte), so that a
// front end can add the reason or raise its own kind of error.
class FileError : public Error {
  public:
    FileError(const std::string& message, int error_number)
        : Error(message), error_number_(error_number) {}
    int error_number() const { return error_number_; }

  private:
    int error_number_;
};

// Why a file operation failed, in a few words ("no such directory", "permission denied", ...).
std::string file_error_reason(int error_number);

// Opens the file at `path` for writing (a relative path is opened relative to the current
// directory; `shown_path`, normally the full path, is what error messages name). A regular file,
// or a new one, is written to a temporary file beside it and renamed over it by commit(); a path
// that names something else (a device, a pipe) is written directly. If the object is destroyed
// without commit(), the temporary file is removed and the target is untouched.
// An existing file the user may not write (access(2) W_OK, as QSaveFile decides) is not
// replaced: its permissions say it is protected, and replacing it through its directory would
// bypass them.
// Failures throw FileError: "ファイル <shown_path> を作成できません" when the file cannot be
// created, "ストリームへの書き込みエラー" when writing or committing it fails.
class OutputFile final : public ByteSink {
  public:
    // With `stop`, waiting for a pipe's reader (or for it to read) ends with Stopped once the
    // flag is set.
    OutputFile(const std::string& path, const std::string& shown_path,
               const std::atomic<int>* stop = nullptr);
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::span<const std::uint8_t> bytes) override;
    // Everything is written: the file is made durable and its descriptors are closed until
    // commit(), so that a job of many files holds none open. Nothing more may be written.
    void park();
    void commit();
    // Whether committing would replace an existing regular file whose bytes differ from those
    // written (false for a new file, a device or a stream).
    bool replaces_other_bytes() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The directory part of a path ("." when it has none, "/" for the root), and its last part.
std::string directory_of(const std::string& path);
std::string name_of(const std::string& path);

// The file a write to `path` replaces: where its chain of symbolic links ends (the path itself
// when it is no link, or names an open stream).
std::string written_path(const std::string& path);

// What a write to `path` replaces, as a text equal for two paths exactly when they lead to the
// same file (through links, "." or "..", or another spelling of the same directory).
std::string file_identity(const std::string& path);

// The full path of an output file, as its error messages name it. A relative path is taken from
// the current directory. "." components and repeated slashes are dropped; ".." is kept, since it
// need not undo a symbolic link.
std::string full_path(const std::string& path);

} // namespace kestravel
