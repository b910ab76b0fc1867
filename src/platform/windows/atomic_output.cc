#include "platform/atomic_output.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/file_descriptor.h"
#include "platform/file_system.h"
#include "platform/hidden_name.h"
#include "platform/interrupt_cleanup.h"
#include "platform/windows/wide_text.h"

namespace termsift {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

// A C runtime descriptor over `handle` (which it then owns), or -1.
int descriptor_of(HANDLE handle) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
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
      ::FindFirstFileExW(to_wide(directory + ".termsift-*.tmp").c_str(), FindExInfoBasic, &entry,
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
    const HANDLE file = ::CreateFileW(to_wide(directory + name).c_str(), DELETE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
}

// What is at `path`, followed if it is a link; an invalid handle for
// nothing. Opened for neither reading nor writing.
HANDLE look_at(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool is_directory(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// What open() refuses before it makes anything: errno, or 0.
int refusal_of(const std::string& path, const std::wstring& wide) {
  if (path.empty()) return ENOENT;
  const Handle target(look_at(wide));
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

AtomicOutput::~AtomicOutput() { abandon(); }

std::optional<FileError> AtomicOutput::check(const std::string& path) {
  if (const int error = refusal_of(path, to_wide(path))) return FileError{path, error};
  return std::nullopt;
}

std::optional<FileError> AtomicOutput::open(const std::string& path, Unfinished /*wanted*/,
                                            const WaitingNotice& /*notice*/) {
  path_ = path;
  const std::wstring wide = to_wide(path);
  if (const int error = refusal_of(path, wide)) return FileError{path, error};
  const Handle target(look_at(wide));
  if (target.valid()) {
    const DWORD type = ::GetFileType(target.value);
    const HANDLE standard_output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (type == FILE_TYPE_DISK && standard_output != nullptr &&
        standard_output != INVALID_HANDLE_VALUE && same_file(target.value, standard_output)) {
      HANDLE copy = INVALID_HANDLE_VALUE;
      if (!::DuplicateHandle(::GetCurrentProcess(), standard_output, ::GetCurrentProcess(), &copy,
                             0, FALSE, DUPLICATE_SAME_ACCESS) ||
          (fd_ = descriptor_of(copy)) < 0) {
        return FileError{path, errno_of_last_error()};
      }
      placement_ = Placement::kStandardOutput;
      return std::nullopt;
    }
    if (type != FILE_TYPE_DISK) {
      // A device (NUL, CON, a serial port) or a pipe: written in place.
      const HANDLE device = ::CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (device == INVALID_HANDLE_VALUE || (fd_ = descriptor_of(device)) < 0) {
        return FileError{path, errno_of_last_error()};
      }
      placement_ = Placement::kInPlace;
      return std::nullopt;
    }
  }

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
    const HANDLE made = ::CreateFileW(to_wide(temporary_path_).c_str(), GENERIC_WRITE, kShareAll,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made != INVALID_HANDLE_VALUE) {
      fd_ = descriptor_of(made);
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

int AtomicOutput::take_descriptor() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::optional<AtomicOutput::CommitError> AtomicOutput::prepare(int fd) {
  fd_ = fd;
  const auto fail = [this](CommitStep step, int error) {
    abandon();
    return CommitError{step, FileError{path_, error}};
  };
  // The data reach the disk before the name does, so that a crash after the
  // rename cannot leave an output of holes under the name.
  if (placement_ == Placement::kReplacing &&
      !::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(fd_)))) {
    return fail(CommitStep::kStoring, errno_of_last_error());
  }
  const bool closed = close_file_descriptor(fd_);
  fd_ = -1;
  if (!closed) return fail(CommitStep::kStoring, errno);
  return std::nullopt;
}

std::optional<AtomicOutput::CommitError> AtomicOutput::publish() {
  if (temporary_path_.empty()) return std::nullopt;
  // One rename, which either happens whole or leaves the old output.
  // (ReplaceFileW would keep the old file's security, but one of its
  // failures leaves neither file under the output's name.)
  if (!::MoveFileExW(to_wide(temporary_path_).c_str(), to_wide(path_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const int error = errno_of_last_error();
    abandon();
    return CommitError{CommitStep::kNaming, FileError{path_, error}};
  }
  set_cleanup_output("", slot_);
  temporary_path_.clear();
  return std::nullopt;
}

std::optional<AtomicOutput::CommitError> AtomicOutput::publish_together(AtomicOutput& first,
                                                                        AtomicOutput& second) {
  const auto takes_part = [](const AtomicOutput& output) {
    return output.placement_ == Placement::kReplacing && !output.temporary_path_.empty();
  };
  if (!takes_part(first)) return second.publish();
  if (!takes_part(second)) return first.publish();
  // The first file's old version stays reachable under a hidden name of
  // this process (a second link to it), so that it can be put back when
  // the second file cannot take its name. A kill between the two renames
  // leaves that link, which a later run removes as a dead run's file.
  const std::wstring first_path = to_wide(first.path_);
  const bool first_existed = ::GetFileAttributesW(first_path.c_str()) != INVALID_FILE_ATTRIBUTES;
  std::wstring kept;
  if (first_existed) {
    kept = to_wide(first.directory_ + hidden_name(::GetCurrentProcessId(), temporary_serial++));
    if (!::CreateHardLinkW(kept.c_str(), first_path.c_str(), nullptr)) {
      const int error = errno_of_last_error();
      first.abandon();
      second.abandon();
      return CommitError{CommitStep::kNaming, FileError{first.path_, error}};
    }
  }
  const auto drop_kept = [&kept] {
    if (!kept.empty()) ::DeleteFileW(kept.c_str());
  };
  if (std::optional<CommitError> error = first.publish()) {
    second.abandon();
    drop_kept();
    return error;
  }
  if (std::optional<CommitError> error = second.publish()) {
    if (first_existed) {
      ::MoveFileExW(kept.c_str(), first_path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    } else {
      ::DeleteFileW(first_path.c_str());
    }
    drop_kept();
    return error;
  }
  drop_kept();
  return std::nullopt;
}

std::optional<AtomicOutput::CommitError> AtomicOutput::commit(int fd) {
  if (std::optional<CommitError> error = prepare(fd)) return error;
  return publish();
}

void AtomicOutput::abandon() {
  close_descriptors();
  if (temporary_path_.empty()) return;
  ::DeleteFileW(to_wide(temporary_path_).c_str());
  set_cleanup_output("", slot_);
  temporary_path_.clear();
}

void AtomicOutput::close_descriptors() {
  if (fd_ >= 0) close_file_descriptor(fd_);
  fd_ = -1;
}

}  // namespace termsift
