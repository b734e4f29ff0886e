// The few file calls the receiver makes, one implementation per system
// (files_posix.cpp, files_win32.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A new file at path, for writing; -1 when it exists or cannot be made
// (FileError says why).
intptr_t FileCreateNew(const std::string& path);
bool FileWriteAll(intptr_t file, const char* bytes, size_t count);
bool FileClose(intptr_t file);
// from takes to's name, replacing a file there, in one step: a reader of
// to finds the old file or the new one, never a part.
bool FileReplace(const std::string& from, const std::string& to);
void FileRemove(const std::string& path);
// The system's text for the last failure.
std::string FileError();
// A number that differs between processes running now, for names.
unsigned FileProcessNumber();
