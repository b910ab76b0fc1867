#include "platform/atomic_output.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <windows.h>

#include "platform/file_descriptor.h"
#include "platform/file_system.h"
#include "platform/hidden_name.h"
#include "platform/interrupt_cleanup.h"
#include "platform/windows/handle.h"
#include "platform/windows/wide_text.h"

namespace termsift {

namespace {

struct Handle {
  HANDLE value = INVALID_HANDLE_VALUE;
  explicit Handle(HANDLE h) : value(h) {}
  ~Handle() {
    if (value != INVALID_HANDLE_VALUE) ::CloseHandle(value);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return value != INVALID_HANDLE_VALUE; }
};

bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x;
  BY_HANDLE_FILE_INFORMATION y;
  return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// Tells temporary names of one process apart; the reject log's file may be
// made on a thread of the merge.
std::atomic<unsigned> temporary_serial{0};

// True when process `pid` is gone. A process that has ended but whose
// handle another process still holds counts as alive: it is not the
// process of a hidden file for long.
bool process_is_gone(unsigned long pid) {
  const HANDLE process =
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process != nullptr) {
    ::CloseHandle(process);
    return false;
  }
  return ::GetLastError() == ERROR_INVALID_PARAMETER;
}

// Removes from `directory` ("" or with its separator) the hidden files of
// runs that are gone: named by a process that no longer exists, and which
// no one has open (a live run keeps its new file open until it is stored).
void remove_dead_hidden_files(const std::string& directory) {
  WIN32_FIND_DATAW entry;
  const HANDLE search =
      ::FindFirstFileExW(wide_path(directory + ".termsift-*.tmp").c_str(), FindExInfoBasic, &entry,
                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    const std::string name = from_wide(entry.cFileName);
    const long pid = pid_of_hidden_name(name.c_str());
    if (pid <= 0 || static_cast<DWORD>(pid) == ::GetCurrentProcessId() ||
        !process_is_gone(static_cast<unsigned long>(pid))) {
      continue;
    }
    // Shared with no one, and gone when closed.
    const HANDLE file = ::CreateFileW(wide_path(directory + name).c_str(), DELETE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
}

bool is_directory(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// EACCES when another program has the regular file at `wide` open without
// letting it be removed or renamed over (an editor, a viewer): the
// replacement would fail only at the end of the run. Else 0.
int held_open_refusal(const std::wstring& wide) {
  const HANDLE probe =
      open_existing(wide, DELETE, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (probe != INVALID_HANDLE_VALUE) {
    ::CloseHandle(probe);
    return 0;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION ? EACCES : 0;
}

// The attributes a replaced file passes on to the file that replaces it: a
// hidden or system file stays one.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Gives the new file at `temporary` the attributes it is to have under
// `path`: those a new file gets, and what it keeps of the file it replaces.
// The new file is hidden until then, as a half-made file is.
void take_over_attributes(const std::wstring& temporary, const std::wstring& path) {
  const DWORD old = ::GetFileAttributesW(path.c_str());
  const DWORD kept = old == INVALID_FILE_ATTRIBUTES ? 0 : old & kKeptAttributes;
  ::SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_ARCHIVE | kept);
}

// What open() refuses before it makes anything: errno, or 0.
int refusal_of(const std::string& path, const std::wstring& wide) {
  if (path.empty()) return ENOENT;
  const Handle target(open_for_query(wide));
  if (target.valid() && is_directory(target.value)) return EISDIR;
  // A read-only file is not replaced, as Windows programs leave it alone.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      target.valid() && ::GetFileType(target.value) == FILE_TYPE_DISK) {
    return EACCES;
  }
  return 0;
}

}  // namespace

std::optional<FileError> AtomicOutput::check(const std::string& path) {
  const std::wstring wide = wide_path(path);
  if (const int error = refusal_of(path, wide)) return FileError{path, error};
  if (const int error = held_open_refusal(wide)) return FileError{path, error};
  return std::nullopt;
}

std::optional<FileError> AtomicOutput::open(const std::string& path, Unfinished /*wanted*/,
                                            const WaitingNotice& /*notice*/) {
  path_ = path;
  const std::wstring wide = wide_path(path);
  if (const int error = refusal_of(path, wide)) return FileError{path, error};
  const Handle target(open_for_query(wide));
  if (target.valid()) {
    const DWORD type = ::GetFileType(target.value);
    const HANDLE standard_output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (type == FILE_TYPE_DISK && standard_output != nullptr &&
        standard_output != INVALID_HANDLE_VALUE && same_file(target.value, standard_output)) {
      HANDLE copy = INVALID_HANDLE_VALUE;
      if (!::DuplicateHandle(::GetCurrentProcess(), standard_output, ::GetCurrentProcess(), &copy,
                             0, FALSE, DUPLICATE_SAME_ACCESS) ||
          (fd_ = descriptor_of(copy, _O_WRONLY)) < 0) {
        return FileError{path, errno_of_last_error()};
      }
      placement_ = Placement::kStandardOutput;
      return std::nullopt;
    }
    if (type != FILE_TYPE_DISK) {
      // A device (NUL, CON, a serial port) or a pipe: written in place.
      fd_ = descriptor_of(open_existing(wide, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL), _O_WRONLY);
      if (fd_ < 0) {
        return FileError{path, errno_of_last_error()};
      }
      placement_ = Placement::kInPlace;
      return std::nullopt;
    }
  }

  if (const int error = held_open_refusal(wide)) return FileError{path, error};
  directory_ = path.substr(0, file_name_offset(path));
  placement_ = Placement::kReplacing;
  // Windows has no files without a name: the new file has a hidden name
  // beside the output from the start, registered with the clean-up before
  // it exists.
  unfinished_ = Unfinished::kNamed;
  remove_dead_hidden_files(directory_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_path_ = directory_ + hidden_name(::GetCurrentProcessId(), temporary_serial++);
    if (!set_cleanup_output(temporary_path_, slot_)) {
      temporary_path_.clear();
      return FileError{path, ENAMETOOLONG};
    }
    // Hidden while unfinished, so that Explorer does not show it.
    const HANDLE made = ::CreateFileW(wide_path(temporary_path_).c_str(), GENERIC_WRITE, kShareAll,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (made != INVALID_HANDLE_VALUE) {
      fd_ = descriptor_of(made, _O_WRONLY);
      if (fd_ >= 0) return std::nullopt;
      abandon();
      return FileError{path, EMFILE};
    }
    const DWORD error = ::GetLastError();
    set_cleanup_output("", slot_);
    temporary_path_.clear();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      ::SetLastError(error);
      return FileError{path, errno_of_last_error()};
    }
  }
  return FileError{path, EEXIST};
}

std::optional<AtomicOutput::CommitError> AtomicOutput::prepare(int fd) {
  fd_ = fd;
  const auto fail = [this](CommitStep step, int error) {
    abandon();
    return CommitError{step, FileError{path_, error}};
  };
  // The data reach the disk before the name does, so that a crash after the
  // rename cannot leave an output of holes under the name.
  if (placement_ == Placement::kReplacing && !::FlushFileBuffers(handle_of(fd_))) {
    return fail(CommitStep::kStoring, errno_of_last_error());
  }
  const bool closed = close_file_descriptor(fd_);
  fd_ = -1;
  if (!closed) return fail(CommitStep::kStoring, errno);
  return std::nullopt;
}

int AtomicOutput::keep_old_file() {
  const std::wstring path = wide_path(path_);
  if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
  // A second link to the old file, with a hidden name of this process: a
  // kill before it is dropped leaves it to a later run as a dead run's.
  const std::string kept = directory_ + hidden_name(::GetCurrentProcessId(), temporary_serial++);
  const std::wstring wide_kept = wide_path(kept);
  if (!::CreateHardLinkW(wide_kept.c_str(), path.c_str(), nullptr)) return errno_of_last_error();
  kept_path_ = kept;
  return 0;
}

int AtomicOutput::remove_name(const std::string& path) {
  return ::DeleteFileW(wide_path(path).c_str()) ? 0 : errno_of_last_error();
}

int AtomicOutput::rename_name(const std::string& from, const std::string& to) {
  return ::MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : errno_of_last_error();
}

std::optional<AtomicOutput::CommitError> AtomicOutput::rename_parts(
    std::span<AtomicOutput*> parts) {
  // Each file is put in place by one rename, which either happens whole or
  // leaves the old file. (ReplaceFileW would keep the old file's security,
  // but one of its failures leaves neither file under the name.)
  const auto rename = [](AtomicOutput& part) -> std::optional<CommitError> {
    take_over_attributes(wide_path(part.temporary_path_), wide_path(part.path_));
    if (const int error = rename_name(part.temporary_path_, part.path_)) {
      part.abandon();
      return CommitError{CommitStep::kNaming, FileError{part.path_, error}};
    }
    part.named();
    return std::nullopt;
  };
  AtomicOutput& first = *parts.front();
  if (parts.size() == 1) return rename(first);
  AtomicOutput& second = *parts.back();
  // The first file's old version stays reachable, so that it can be put
  // back when the second file cannot take its name.
  if (const int error = first.keep_old_file()) {
    first.abandon();
    second.abandon();
    return CommitError{CommitStep::kNaming, FileError{first.path_, error}};
  }
  if (std::optional<CommitError> error = rename(first)) {
    second.abandon();
    return error;
  }
  if (std::optional<CommitError> error = rename(second)) {
    first.put_kept_file_back();
    return error;
  }
  first.drop_kept_file();
  return std::nullopt;
}

}  // namespace termsift
