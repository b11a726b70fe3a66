// The simulated host and the loaded mod that the timed benchmarks share within one process.
#pragma once

#include <string>
#include <vector>

#include "bench_mod.h"

namespace bench {

// Maps the host once; false (after a message) when that fails.
bool HostReady();
// The files start-up opens, in the order it opened them (one recorded start-up, made on first use).
const std::vector<std::string>& StartupFiles();
// Counts the start-ups the start-up benchmark made: each one replaces what the frame scenes used.
void NoteStartup();
// The characters of the frame benchmarks, players 0 to 7, on a fresh start-up whenever one was made
// since; Scene() is player 0's. Null (after a message) when they cannot be set up.
std::vector<FrameScene>* Scenes();
FrameScene* Scene();

}  // namespace bench
