// Paths as the module builds them (mod folder + "\system\..." with backslashes) and as a person reads
// them on this system.
#pragma once

#include <string>

// On Linux the platform layer reads backslashes as separators; show them as it reads them.
std::string ShownPath(const std::string& hostPath);
// A path relative to the mod folder ('/' between parts, as the findings hold it) as this system shows it.
std::string ShownRelative(const std::string& relative);
// A folder given on the command line in the form the loader passes it: no trailing separator.
std::string ModFolderArgument(std::string folder);
bool IsHostFolder(const std::string& hostPath);
bool IsHostFile(const std::string& hostPath);
