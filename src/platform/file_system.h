// The small set of file-system and process services the program needs, in
// the form of this platform.
#ifndef TERMSIFT_PLATFORM_FILE_SYSTEM_H_
#define TERMSIFT_PLATFORM_FILE_SYSTEM_H_

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fatal_error.h"

namespace termsift {

// The program's arguments, argv[0] first, as the rest of the program reads
// them: file names as bytes (on Windows UTF-8, taken from the wide command
// line, so that no name loses a character to a code page);
// `argc` becomes their number. POSIX gives `argv` itself, allocating
// nothing: this runs before the memory reserve is claimed. The array lasts
// as long as the program.
const char* const* program_arguments(int& argc, char** argv);

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> get_env(const char* name);
// The value of the first of `names` that is set and not empty, or nothing.
std::optional<std::string> first_nonempty_env(std::initializer_list<const char*> names);
// The directory the environment names for temporary files, or nothing:
// $TMP, else $TMPDIR, which every Unix tool honours; on Windows $TMP, else
// $TEMP, as Windows programs take it, else $TMPDIR. An empty one counts as
// not set.
std::optional<std::string> temp_directory_variable();

// Where the last component of `path` begins: just after its last directory
// separator ('/'; on Windows '/' or '\\', or the colon of a drive as in
// "C:name"), 0 when it has none.
size_t file_name_offset(std::string_view path);
// `directory` as the prefix of the names in it: "" stays "", else with a
// separator appended unless it ends in one (or, on Windows, is a drive
// "C:", whose names follow it at once). On Windows the separator is the
// one the name already uses, else '\\'.
std::string as_directory_prefix(std::string directory);
// The absolute current directory, or "" when it cannot be obtained.
std::string current_directory();

// Identity of an existing file (device and inode), or nothing.
struct FileId {
  uint64_t device;
  uint64_t inode;
  bool operator==(const FileId&) const = default;
};
std::optional<FileId> file_id(const std::string& path);

// The absolute path of `path` with links and "." and ".." resolved: of the
// file itself when it exists, else of its directory followed by its name.
// "" when not even the directory exists.
std::string canonical_path(const std::string& path);

// `path` in the form in which two names of one file compare equal: itself;
// on Windows, whose file systems ignore the case of letters, with its
// letters in upper case ("sf0000.tmp" is the run file SF0000.TMP there).
std::string comparable_path(const std::string& path);

// One match of a directory search.
struct FoundFile {
  std::string name;
  uint64_t size;
};

// The regular files (a link to one counts) in `directory` ("" for the
// current one) whose names match the fnmatch(3) pattern `pattern`, leaving
// out names that begin with '.', in byte order of their names.
std::vector<FoundFile> find_files(const std::string& directory, const std::string& pattern);

// Opens /dev/null on any of standard input, output and error that is
// closed. Otherwise the first files the program opens would take their
// numbers, and the progress display would be written into them.
void ensure_standard_descriptors();

inline constexpr int kStandardOutputDescriptor = 1;

// True when `fd` is a standard descriptor that ensure_standard_descriptors()
// found closed and filled in: a name that leads to it (/dev/stdout) leads
// to nothing the caller of the program gave.
bool is_stand_in_descriptor(int fd);
// True when `path` can be opened for reading: a regular file is opened and
// closed again; anything else (a FIFO, a device, a directory) only has to
// exist, as opening it could block, or hand a writer a reader that goes
// away at once.
bool can_open_for_reading(const std::string& path);

// True when `path` leads to a regular file.
bool is_regular_file(const std::string& path);

// True when one more file could be opened now (the descriptor limit is not
// reached).
bool can_open_another_file();

// What the error number `error_number` of a failed file operation means
// for its message.
FailureCause failure_cause(int error_number);

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_FILE_SYSTEM_H_
