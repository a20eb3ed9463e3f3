// Writing a file as a whole: the text goes to a temporary file beside it,
// which then takes the file's name, so that the file holds either the whole
// new text or what it held before.
#pragma once

#include <string>
#include <sys/types.h>

namespace veltra {

// Throws std::runtime_error naming the file when it cannot be written. AMODE
// is the new file's permission bits (before the umask).
void WriteWholeFile(const std::string& AFile, const std::string& AText, mode_t AMode = 0644);

}  // namespace veltra
