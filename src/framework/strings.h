// Stateless string and utility helpers of the framework: extraction between
// tags, zero-padded numbers and the conditional choice IIF. Every operation
// is a class operation; nothing needs an instance.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>

namespace veltra {

class TVeltraStrings {
public:
    // The APosition-th text found between ATagStart and ATagEnd in AValue,
    // with the tags around it when AWithTags is true, or the empty text.
    // Positive positions count from the first item (1 = first), negative
    // ones from the last (-1 = last); 0 or a position beyond the items gives
    // the empty text. The search is case-sensitive; an empty tag finds
    // nothing. After an item the scan resumes at the last character of its
    // end tag, so with a one-character delimiter for both tags every
    // delimiter closes one item and opens the next ("|a|b|c|" has a, b, c).
    // AModelXML has no effect on extraction.
    static std::string ExtractBetweenTags(const std::string& AValue, const std::string& ATagStart,
                                          const std::string& ATagEnd, int APosition = 1,
                                          bool AWithTags = false, bool AModelXML = false);

    // With an empty ANewValue the same as ExtractBetweenTags. With a
    // non-empty ANewValue, AValue comes back with the chosen item replaced
    // by ANewValue (the tags replaced too when AWithTags is true), or
    // unchanged when there is no such item.
    static std::string OperationBetweenTags(const std::string& AValue, int APosition,
                                            const std::string& ATagStart, const std::string& ATagEnd,
                                            const std::string& ANewValue, bool AWithTags,
                                            bool AModelXML);

    // The replacing form of OperationBetweenTags.
    static std::string ChangeBetweenTags(const std::string& AValue, const std::string& ATagStart,
                                         const std::string& ATagEnd, const std::string& ANewValue,
                                         int APosition = 1, bool AWithTags = false,
                                         bool AModelXML = false);

    // AText without the blanks and control characters at either end (the
    // padding of CHAR columns of the catalogue, line breaks).
    static std::string Trim(const std::string& AText);

    // AValue as a decimal number left-padded with zeros to at least ALength
    // digits (a longer number is not cut). Text that is not an integer
    // counts as 0; a negative value comes back as its own text. A zero
    // result becomes the empty text unless it is exactly "000" or ANotEmpty
    // is true; a null value (std::nullopt) always gives the empty text.
    // A negative ALength throws std::invalid_argument.
    static std::string StrZero(const std::optional<std::string>& AValue, int ALength,
                               bool ANotEmpty = false);
    static std::string StrZero(const std::string& AValue, int ALength, bool ANotEmpty = false);
    static std::string StrZero(const char* AValue, int ALength, bool ANotEmpty = false);
    static std::string StrZero(std::int64_t AValue, int ALength, bool ANotEmpty = false);
    // Any other integer type (int, unsigned, ...) reads as its decimal text.
    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, std::int64_t>)
    static std::string StrZero(I AValue, int ALength, bool ANotEmpty = false) {
        return StrZero(std::to_string(AValue), ALength, ANotEmpty);
    }
    // A value with a decimal part counts as 0; a whole value as that integer.
    static std::string StrZero(double AValue, int ALength, bool ANotEmpty = false);
};

class TVeltraLibrary {
public:
    // AParamTrue when ACondition holds, else AParamFalse. Both values are
    // computed by the caller; the result is a copy.
    static std::string IIF(bool ACondition, const std::string& AParamTrue,
                           const std::string& AParamFalse) {
        return ACondition ? AParamTrue : AParamFalse;
    }
    static int IIF(bool ACondition, int AParamTrue, int AParamFalse) {
        return ACondition ? AParamTrue : AParamFalse;
    }
    template <class T>
    static T IIF(bool ACondition, const T& AParamTrue, const T& AParamFalse) {
        return ACondition ? AParamTrue : AParamFalse;
    }
};

// Module layer: adds nothing to the framework's helpers.
class TModulesStrings : public TVeltraStrings {};
class TModulesLibrary : public TVeltraLibrary {};

}  // namespace veltra
