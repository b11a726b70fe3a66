#include "platform/platform.h"

std::FILE* OpenHostPath(const char* path, const char* mode) { return std::fopen(path, mode); }
