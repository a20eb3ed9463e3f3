/*
 * Converts a text file's bytes to UTF-8. DecodeTextFile chooses by the leading byte-order mark: a
 * UTF-8 mark is cut off, and a UTF-16 mark sends the rest to FromUtf16 in the matching byte order.
 * Without a mark, IsUtf8 checks the whole buffer: valid input is returned unchanged, otherwise
 * From1252 maps it byte by byte. Both converters emit through AppendUtf8, and input they cannot
 * map becomes '?'.
 */
#include "engine/text_encoding.h"

#include <array>

namespace orvik {

namespace {
// Code points of the bytes 0x80..0x9F in Windows-1252 (0 where undefined).
constexpr std::array<char32_t, 32> k1252High{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Picks 1 to 4 bytes by code point range; for example, U+00E9 is below 0x800, so it gives C3 A9.
// The code point itself is not checked, so callers must not pass surrogates.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// True when every byte sequence of S is well-formed UTF-8 (no overlong
// forms, no surrogates, nothing above U+10FFFF).
bool IsUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Length, bits of the lead byte and the least code point of the form.
        struct TForm {
            unsigned char Mask, Lead;
            size_t Length;
            char32_t Min;
        };
        // Masks differ in their high bits, so at most one form matches. A continuation byte
        // (10xxxxxx) or a byte 0xF8 and above matches none and fails.
        static constexpr TForm kForms[] = {{0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
        const TForm* form = nullptr;
        for (const auto& candidate : kForms)
            if ((c & candidate.Mask) == candidate.Lead) form = &candidate;
        if (form == nullptr) return false;
        const size_t len = form->Length;
        // Keeps the lead byte's payload bits, which the loop then extends by six bits per
        // continuation byte.
        char32_t cp = c & static_cast<unsigned char>(~form->Mask);
        // A sequence cut off by the end of the buffer is invalid.
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects overlong forms; for example, C0 80 decodes to 0, below the 2-byte minimum of
        // 0x80.
        if (cp < form->Min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::string From1252(const std::string& s) {
    std::string out;
    out.reserve(s.size() + s.size() / 4);
    for (const char c : s) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Bytes below 0x80 and from 0xA0 upward keep their value as the code point; for example,
        // 0xE9 becomes C3 A9. Only 0x80..0x9F go through the table.
        if (b < 0x80 || b >= 0xA0) AppendUtf8(out, b);
        else if (const char32_t cp = k1252High[b - 0x80]; cp != 0) AppendUtf8(out, cp);
        else out += '?';
    }
    return out;
}

std::string FromUtf16(const std::string& s, size_t start, bool bigEndian) {
    std::string out;
    auto unit = [&](size_t i) -> char32_t {
        unsigned char a = static_cast<unsigned char>(s[i]);
        unsigned char b = static_cast<unsigned char>(s[i + 1]);
        return bigEndian ? (char32_t(a) << 8 | b) : (char32_t(b) << 8 | a);
    };
    // A final odd byte has no partner and is dropped.
    for (size_t i = start; i + 1 < s.size(); i += 2) {
        char32_t cp = unit(i);
        // Pairs only when a whole second unit follows; for example, D83D then DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < s.size()) {
            char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) out += '?';  // a surrogate without its pair
        else AppendUtf8(out, cp);
    }
    return out;
}
}  // namespace

// The UTF-8 mark is tested first. Empty input passes IsUtf8 and comes back empty.
std::string DecodeTextFile(const std::string& bytes) {
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) return FromUtf16(bytes, 2, false);
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0) return FromUtf16(bytes, 2, true);
    return IsUtf8(bytes) ? bytes : From1252(bytes);
}

}  // namespace orvik
