#pragma once
// Zip extraction for the dialog plugin's unzip entry point.

#include <string>

// True when an entry name may be written below the destination: relative,
// no ".." part, no drive letter, no NUL. Backslashes count as separators.
bool IsSafeZipEntryName(const std::string& name);

// Extracts every entry of the archive below destinationFolder (created when
// missing). The archive is checked first: when any entry name could lead out
// of the folder, the whole archive is refused and nothing is written.
// Existing files are replaced; links in the folder are not followed.
// Reports and returns false on any failure.
bool ExtractZipArchive(const std::string& archivePath, const std::string& destinationFolder);
