// Which files the module opened: the benchmarks read the same files for the floor and count their
// bytes for the memory allowance, so the list comes from what start-up really opened, not from a
// second copy of its folder rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Starts recording every path passed to fopen (cleared first); StopOpenLog ends it.
void StartOpenLog();
void StopOpenLog();
// Paths in the order they were opened, each once, only those that named a regular file.
std::vector<std::string> OpenedFiles();

// Total size in bytes of the given files.
std::uint64_t FileBytes(const std::vector<std::string>& paths);

}  // namespace bench
