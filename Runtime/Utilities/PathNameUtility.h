#pragma once
// Path names. The engine uses '/' as its only separator. The string helpers
// never touch the disk; relative paths are made absolute against one
// process-wide current directory, which player initialisation points at the
// data folder.

#include <cstddef>
#include <string>

bool IsAbsoluteFilePath(const std::string& path);

// Joins a and b with exactly one '/' at the join. An empty part gives the other.
std::string AppendPathName(const std::string& a, const std::string& b);

// "dir/file.assets" -> "dir/file"; a '.' that sits before the last '/' is not
// an extension ("dir.v2/file" stays as it is).
std::string DeletePathNameExtension(const std::string& path);

// The part after the last '/', or the whole path when it has none.
std::string GetLastPathNameComponent(const std::string& path);

// The part before the last '/', or "" when it has none.
std::string DeleteLastPathNameComponent(const std::string& path);

// Replaces every '\' by '/' in place.
void ConvertSeparatorsToForwardSlash(std::string& path);

// The path in at most maxCharacters characters (at least 5), for a box or a
// title: a longer one keeps its start and its end, in whole UTF-8
// characters, with "..." in its middle.
std::string ShortenPathInMiddle(const std::string& path, size_t maxCharacters);

// The process-wide current directory: empty until set. Set it once at
// start-up, before other threads read it.
std::string GetCurrentDirectory();
void SetCurrentDirectory(const std::string& path);

// The path itself when absolute, else the path joined to the current directory.
std::string PathToAbsolutePath(const std::string& path);

// The application bundle: the folder that holds "Data". The shell calls
// SetAppBundlePath with the bundle folder it was given before the engine
// starts; when nothing was set, the folder of the running executable is used.
void SetAppBundlePath(const std::string& path);
std::string GetAppBundlePath();
std::string GetAppBundlePathCopy();
