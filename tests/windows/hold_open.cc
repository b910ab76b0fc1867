// Holds a file open as an editor or a viewer does (shared for reading
// only, so that no one may write, rename over or remove it) until its
// standard input ends. It says "held" on standard output once the file is
// open, so that a test starts the run it tests at a known point.
// Usage: hold_open.exe FILE
#include <windows.h>

#include <shellapi.h>

int main() {
  int count = 0;
  LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr || count != 2) return 2;
  const HANDLE file = ::CreateFileW(arguments[1], GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD put = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &put, nullptr);
  char one;
  DWORD got = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &one, 1, &got, nullptr) && got > 0) {
  }
  ::CloseHandle(file);
  return 0;
}
