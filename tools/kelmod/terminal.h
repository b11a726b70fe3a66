// What reaches a terminal: no raw control bytes or NULs from mod files, colours only when asked.
#pragma once

#include <string>

// Every byte below 0x20 but the line feed, and 0x7F, as \xNN: a label or a line of a mod file
// cannot move the cursor, clear the screen or cut the output.
std::string TerminalSafe(const std::string& text);
// With `colour`, the severity words of "...: error: ..." lines in the terminal's colours.
std::string ColourSeverities(const std::string& text, bool colour);
// True when the stream is a terminal that shows colours.
bool IsColourTerminal(int fileDescriptor);
