// A program that stands in for Tarvelo running from its install folder in
// the installer's check (check_installer.sh): copied there under a
// program's name and started, it keeps running (and its file in use) until
// told to end.
//
// Usage: stand_in_program READY STOP
// Creates the file READY once it runs, then ends with code 0 as soon as the
// file STOP exists; after two minutes without it, with code 1. Code 2 for
// wrong arguments or a READY that can't be created.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  HANDLE ready = ::CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 2;
  ::CloseHandle(ready);
  for (int waited = 0; waited < 120000; waited += 50) {
    if (::GetFileAttributesA(argv[2]) != INVALID_FILE_ATTRIBUTES) return 0;
    ::Sleep(50);
  }
  return 1;
}
