// rand_s, the C runtime's draw from the system's generator.
#define _CRT_RAND_S

#include "platform/run_directory.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/file_system.h"
#include "platform/interrupt_cleanup.h"
#include "platform/windows/handle.h"
#include "platform/windows/wide_text.h"

// On Windows a run holds its directory open, without FILE_SHARE_DELETE,
// for as long as it lives: no other process can remove or rename it then,
// and the system closes the handle when the process ends, however it ends.
// A run directory that can be opened for deletion therefore belongs to a
// run that is gone, and the next run in the temp directory removes it with
// the run files in it. The run files are reached by the path that messages
// show (the temp directory as shown, then the run directory's name).

namespace termsift {

namespace {

// As mkdtemp(3), give up only after very many names are all taken.
constexpr int kNameAttempts = 10000;

bool random_bytes(unsigned char (&bytes)[kRunDirectoryRandomBytes]) {
  // rand_s draws from the system's generator (RtlGenRandom).
  for (unsigned char& b : bytes) {
    unsigned int value = 0;
    if (::rand_s(&value) != 0) return false;
    b = static_cast<unsigned char>(value);
  }
  return true;
}

std::string random_name() {
  unsigned char bytes[kRunDirectoryRandomBytes];
  if (!random_bytes(bytes)) {
    // The clock and the process still give names that differ; a taken one
    // only costs another attempt.
    unsigned long long mix =
        ::GetTickCount64() ^ (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32);
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    mix ^= static_cast<unsigned long long>(counter.QuadPart);
    for (unsigned char& b : bytes) {
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(mix >> 56);
    }
  }
  return run_directory_name(bytes);
}

HANDLE open_directory(const std::wstring& path, DWORD access, DWORD share) {
  return ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The names in `directory` (with its separator) that `keep` takes.
template <typename Keep>
std::vector<std::wstring> names_in(const std::wstring& directory, Keep keep) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry;
  const HANDLE search = ::FindFirstFileExW((directory + L"*").c_str(), FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (keep(entry)) names.emplace_back(entry.cFileName);
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return names;
}

bool is_run_file_entry(const WIN32_FIND_DATAW& entry) {
  if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  return is_run_file_name(from_wide(entry.cFileName));
}

// Removes the run directory `name` in `temp` when no live run holds it and
// it holds nothing but run files.
void remove_when_dead(const std::wstring& temp, const std::wstring& name) {
  const std::wstring path = temp + name;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return;
  // A live run's handle shares no deletion: this open fails while it lives.
  // A run that has just made its directory and not opened it yet finds it
  // gone, and makes another.
  const HANDLE probe = open_directory(path, DELETE, kShareAll);
  if (probe == INVALID_HANDLE_VALUE) return;
  ::CloseHandle(probe);
  const std::wstring inside = path + L"\\";
  const size_t all =
      names_in(inside, [](const WIN32_FIND_DATAW& e) {
        return std::wstring_view(e.cFileName) != L"." && std::wstring_view(e.cFileName) != L"..";
      }).size();
  const std::vector<std::wstring> runs = names_in(inside, is_run_file_entry);
  if (runs.size() != all) return;
  for (const std::wstring& run : runs) ::DeleteFileW((inside + run).c_str());
  ::RemoveDirectoryW(path.c_str());
}

void remove_dead_run_directories(const std::wstring& temp) {
  const std::vector<std::wstring> names = names_in(temp, [](const WIN32_FIND_DATAW& e) {
    return (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           is_run_directory_name(from_wide(e.cFileName));
  });
  for (const std::wstring& name : names) remove_when_dead(temp, name);
}

// Room for what is appended to the temp directory: the run's directory
// and a run file in it.
constexpr size_t kRunNamesRoom = 64;

std::wstring wide_prefix(const std::string& path) {
  std::wstring wide = long_path_form(to_wide(path), kRunNamesRoom);
  if (!wide.empty() && wide.back() != L'\\' && wide.back() != L'/' && wide.back() != L':') {
    wide.push_back(L'\\');
  }
  return wide;
}

}  // namespace

std::optional<int> RunDirectory::make(const std::string& path, const std::string& shown) {
  const std::wstring temp = wide_prefix(path);
  temp_fd_ = descriptor_of(open_directory(wide_path(path), 0, kShareAll), _O_RDONLY);
  if (temp_fd_ < 0) return errno;
  if (!(::GetFileAttributesW(wide_path(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY)) {
    ::_close(temp_fd_);
    temp_fd_ = -1;
    return ENOTDIR;
  }
  for (int k = 0; ::DeleteFileW((temp + to_wide(run_file_name(k))).c_str()); ++k) {
  }
  remove_dead_run_directories(temp);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = random_name();
    const std::wstring wide = temp + to_wide(name);
    if (!::CreateDirectoryW(wide.c_str(), nullptr)) {
      if (::GetLastError() == ERROR_ALREADY_EXISTS) continue;
      const int error = errno_of_last_error();
      ::_close(temp_fd_);
      temp_fd_ = -1;
      return error;
    }
    // Registered at once, so that an interrupt from here on removes it.
    set_cleanup_run_directory(temp_fd_, -1, name);
    const int fd = descriptor_of(
        open_directory(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE), _O_RDONLY);
    if (fd < 0) {
      // Another run that cleared leftovers may have taken it for one: this
      // run makes another.
      if (::GetLastError() == ERROR_SHARING_VIOLATION || ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        continue;
      }
      const int error = errno;
      ::RemoveDirectoryW(wide.c_str());
      set_cleanup_run_directory(-1, -1, "");
      ::_close(temp_fd_);
      temp_fd_ = -1;
      return error;
    }
    run_fd_ = fd;
    name_ = std::move(name);
    shown_ = as_directory_prefix(shown + name_);
    set_cleanup_run_directory(temp_fd_, run_fd_, name_);
    return std::nullopt;
  }
  set_cleanup_run_directory(-1, -1, "");
  ::_close(temp_fd_);
  temp_fd_ = -1;
  return EEXIST;
}

int RunDirectory::create_file(int number) const {
  const std::wstring path = wide_path(file_path(number));
  ::DeleteFileW(path.c_str());
  return descriptor_of(::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr),
                       _O_WRONLY);
}

int RunDirectory::open_file(int number) const {
  return descriptor_of(
      open_existing(wide_path(file_path(number)), GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN),
      _O_RDONLY);
}

bool RunDirectory::remove_file(int number) const {
  return ::DeleteFileW(wide_path(file_path(number)).c_str()) != 0;
}

bool RunDirectory::rename_file(int from, int to) const {
  return ::MoveFileExW(wide_path(file_path(from)).c_str(), wide_path(file_path(to)).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

void RunDirectory::remove() {
  if (run_fd_ >= 0) {
    // Out of the registry first: it would close the handle too.
    set_cleanup_run_directory(-1, -1, "");
    set_cleanup_run_numbers(0, 0);
    for (int number = 0; number < end_; ++number)
      ::DeleteFileW(wide_path(file_path(number)).c_str());
    ::_close(run_fd_);
    run_fd_ = -1;
    const std::wstring directory = long_path_form(to_wide(shown_), kRunNamesRoom);
    if (!::RemoveDirectoryW(directory.c_str()) && ::GetLastError() == ERROR_DIR_NOT_EMPTY) {
      // Something else was put in the run's own directory: it goes too.
      const std::vector<std::wstring> names = names_in(directory, [](const WIN32_FIND_DATAW& e) {
        return !(e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
      });
      for (const std::wstring& name : names) ::DeleteFileW((directory + name).c_str());
      ::RemoveDirectoryW(directory.c_str());
    }
  }
  if (temp_fd_ >= 0) {
    ::_close(temp_fd_);
    temp_fd_ = -1;
  }
}

}  // namespace termsift
