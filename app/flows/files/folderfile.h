// Files found in searched folders (kind 5) are read from their own path. Such a folder can hold
// anything: only a regular file is ever opened, so a FIFO, socket or device node can neither
// block the program nor be read without end.
#pragma once

#include <string>

class TFileEntry;

// The path of a found file of a searched folder: its folder (without trailing separators) and
// its name, UTF-8.
std::string FolderFilePath(const TFileEntry& Entry);
// Opens Path read-only when it is a regular file: stat first, then open without blocking and
// check with fstat that the file opened is the one looked at. -1 otherwise.
int OpenRegularFile(const std::string& Path);
