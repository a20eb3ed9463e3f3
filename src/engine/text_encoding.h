// Text files the user edits (the change dictionary) come in the machine's
// 8-bit code page, Windows-1252, unless a byte-order mark says UTF-8 or
// UTF-16. The engine works on the texts as the databases deliver them, so a
// file is brought to Windows-1252 before use.
#pragma once

#include <string>

namespace orvik {

// Returns the file's text in Windows-1252: UTF-8 and UTF-16 (little or big
// endian) files with a byte-order mark are converted, characters that code
// page lacks become '?'; a file without a mark is returned as it is.
std::string DecodeTextFile(const std::string& bytes);

// One code point as Windows-1252, or '?' when it has none.
char CodePointTo1252(char32_t cp);

}  // namespace orvik
