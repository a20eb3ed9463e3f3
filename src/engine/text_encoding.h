// Text files the user edits (the change dictionary) may come in UTF-8 or
// UTF-16 (with a byte-order mark), in UTF-8 without a mark, or in the
// Windows machine's 8-bit code page, Windows-1252. The engine works on the
// texts as the databases deliver them over their UTF8 connections, so a
// file is brought to UTF-8 before use.
#pragma once

#include <string>

namespace orvik {

// Returns the file's text in UTF-8: a UTF-8 byte-order mark is dropped,
// UTF-16 (little or big endian, with a mark) is converted; a file without
// a mark is kept when it is valid UTF-8 and otherwise read as Windows-1252,
// whose five unused bytes become '?'.
std::string DecodeTextFile(const std::string& bytes);

}  // namespace orvik
