// The client layer over the legacy C API of a run-time loaded client library.
#include "framework/fb_client.h"

#include <dlfcn.h>
#include <gnu/lib-names.h>
#include <link.h>
#include <pthread.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "framework/fb_api.h"
#include "framework/sql_text.h"

namespace fb {

// ---- status vectors -------------------------------------------------------

void ThrowStatus(const Api& api, const ISC_STATUS* status) {
    // Builds the message by letting fb_interpret walk the status vector: each call writes one line
    // into the buffer and moves the cursor past the entries it used, and it returns 0 once nothing
    // is left. The lines are joined with newlines, so a vector that holds three errors gives a
    // three-line message.
    std::string message;
    char line[1024];
    const ISC_STATUS* cursor = status;
    while (api.fb_interpret(line, sizeof line, &cursor) > 0) {
        if (!message.empty()) message += '\n';
        message += line;
    }
    // Always throws. The SQL code comes from isc_sqlcode over the whole vector, and the GDS code
    // is status[1], the first error code after the vector's leading marker.
    throw Error(message, api.isc_sqlcode(status), static_cast<long>(status[1]));
}

bool IsConnectionLost(const Error& error) {
    // Only codes that mean the link to the server is gone are counted, so a caller can tell a
    // dropped connection apart from an error in the statement itself.
    switch (error.GdsCode()) {
        case isc_network_error:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_lost_db_connection:
        case isc_conn_lost:
        case isc_shutdown:
        case isc_att_shutdown:
            return true;
        default:
            return false;
    }
}

bool IsFatal(const Error& error) {
    // Every lost-connection code is fatal too. The switch below adds the codes after which the
    // attachment or transaction cannot be used further: bad handles, request out of sync, I/O,
    // memory exhaustion, a read-only database, a cancelled operation and missing privilege.
    if (IsConnectionLost(error)) return true;
    switch (error.GdsCode()) {
        case isc_bad_db_handle:
        case isc_bad_trans_handle:
        case isc_req_sync:
        case isc_io_error:
        case isc_virmemexh:
        case isc_read_only_database:
        case isc_cancelled:
        case isc_no_priv:
            return true;
        default:
            return false;
    }
}

// The test is the single code isc_io_error, which IsFatal also lists, so such an error is both
// fatal and a missing database.
bool IsMissingDatabase(const Error& error) { return error.GdsCode() == isc_io_error; }

bool IsLockConflict(const Error& error) {
    // A record lock conflict, an update conflict and a deadlock all count, so a caller can treat
    // all three the same way.
    return error.GdsCode() == isc_lock_conflict || error.GdsCode() == isc_update_conflict ||
           error.GdsCode() == isc_deadlock;
}

// ---- info buffers ---------------------------------------------------------

int64_t ReadLe(const char* p, int length) {
    // Assembles up to 8 bytes, least significant first; any bytes past the eighth are ignored.
    // Example: bytes 0x34 0x12 with length 2 give 0x1234.
    uint64_t value = 0;
    for (int i = 0; i < length && i < 8; ++i)
        value |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    // A value shorter than 8 bytes whose top byte has its high bit set is negative, so the bits
    // above it are filled with ones. Bytes 0xFF 0xFF with length 2 read as -1, not 65535. Length 0
    // gives 0.
    if (length > 0 && length < 8 && (static_cast<unsigned char>(p[length - 1]) & 0x80))
        value |= ~uint64_t{0} << (8 * length);  // sign extension
    return static_cast<int64_t>(value);
}

int ReadLe16(const char* p) {
    // Unlike ReadLe this never sign-extends: bytes 0xFF 0xFF give 65535. That suits the two-byte
    // length words of info replies, which are never negative.
    return static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8);
}

namespace {

// A status vector reports an error when its first entry is the marker 1 and the code after it is
// nonzero.
bool Failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

// ---- dates ----------------------------------------------------------------
// ISC_DATE counts days since 1858-11-17; ISC_TIME counts 1/10000 s since midnight.

constexpr int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February are counted as the last months of the year before, so the leap day
    // falls at the end of the counted year. The year is then split into whole 400-year eras and
    // the year within its era, because the day count repeats exactly every era.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // This is the day within a year that starts in March. A month's first day is (153 * m + 2) / 5
    // with m counted from March: April, m = 1, starts at day 31.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The result counts days from a fixed origin. Only differences between two results matter
    // here, because kDateEpoch below subtracts the origin again.
    return era * 146097 + doe - 719468;
}

// The client's date origin as a day count. A date's ISC_DATE is its own count minus this one, so
// 1858-11-17 encodes as 0 and the day after as 1.
constexpr int64_t kDateEpoch = DaysFromCivil(1858, 11, 17);
// 864,000,000 units make one day; EncodeTime always keeps a time below this.
constexpr int64_t kTimeUnitsPerDay = 24LL * 3600 * 10000;

ISC_DATE EncodeDate(const Date& d) {
    return static_cast<ISC_DATE>(DaysFromCivil(d.Year, d.Month, d.Day) - kDateEpoch);
}

Date DecodeDate(ISC_DATE value) {
    // The inverse of DaysFromCivil. It adds back the origin and the same offset to get the day
    // count, then recovers the era, the year of the era, the day of the year and a month counted
    // from March. ISC_DATE 0 decodes to 1858-11-17.
    int64_t z = value + kDateEpoch + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // mp counts from March, so mp 10 and 11 are January and February of the next calendar year.
    // That is why the year below adds (month <= 2).
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2);
    return Date{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

ISC_TIME EncodeTime(const Time& t) {
    const int64_t units =
        ((static_cast<int64_t>(t.Hour) * 60 + t.Minute) * 60 + t.Second) * 10000 + t.Fraction;
    // Wraps the total into one day, negative totals included: -1 unit becomes 863,999,999, and
    // 24:00:00 becomes 0.
    return static_cast<ISC_TIME>(((units % kTimeUnitsPerDay) + kTimeUnitsPerDay) % kTimeUnitsPerDay);
}

Time DecodeTime(ISC_TIME value) {
    // Example: 453,000,000 units are 45,300 seconds, which give 12:35:00 with fraction 0.
    const unsigned seconds = value / 10000;
    return Time{static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60), static_cast<int>(value % 10000)};
}

// ---- numbers --------------------------------------------------------------

constexpr int64_t kPow10[19] = {1LL,
                                10LL,
                                100LL,
                                1000LL,
                                10000LL,
                                100000LL,
                                1000000LL,
                                10000000LL,
                                100000000LL,
                                1000000000LL,
                                10000000000LL,
                                100000000000LL,
                                1000000000000LL,
                                10000000000000LL,
                                100000000000000LL,
                                1000000000000000LL,
                                10000000000000000LL,
                                100000000000000000LL,
                                1000000000000000000LL};

// VALUE * 10^FROM expressed with scale TO; rounds half away from zero when
// digits are dropped. Empty when the result does not fit 64 bits.
std::optional<int64_t> Rescale(int64_t value, int from, int to) {
    // Zero needs no scaling at any scale, and equal scales leave the value unchanged.
    if (from == to || value == 0) return value;
    // When FROM is above TO, digits are added. Example: 5 at scale 0 expressed at scale -2 is 500.
    // A shift above 18, or a product beyond int64, gives nullopt.
    if (from > to) {
        const int shift = from - to;
        int64_t result = 0;
        if (shift > 18 || __builtin_mul_overflow(value, kPow10[shift], &result)) return std::nullopt;
        return result;
    }
    const int shift = to - from;
    // Here digits are dropped. A shift above 18 drops more digits than any int64 has, so the
    // rounded result is 0.
    if (shift > 18) return 0;
    const int64_t divisor = kPow10[shift];
    // C++ division truncates toward zero, so the remainder keeps the value's sign and the two
    // tests below round each side away from zero. Example: 1250 at scale -3 to scale -1 gives 12
    // with remainder 50 of divisor 100, rounded to 13; -1250 gives -13; 1249 gives 12.
    int64_t quotient = value / divisor;
    const int64_t remainder = value % divisor;
    if (remainder >= (divisor + 1) / 2) ++quotient;
    else if (-remainder >= (divisor + 1) / 2) --quotient;
    return quotient;
}

std::string FormatScaled(int64_t value, int scale) {
    // A non-negative scale appends zeros: 12 at scale 2 prints "1200", and zero prints just "0"
    // whatever the scale.
    if (scale >= 0) {
        std::string text = fmt::format("{}", value);
        if (value != 0) text.append(static_cast<size_t>(scale), '0');
        return text;
    }
    const bool negative = value < 0;
    // The magnitude is taken in unsigned arithmetic so that INT64_MIN, which has no positive int64
    // counterpart, still prints.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = fmt::format("{}", magnitude);
    const size_t decimals = static_cast<size_t>(-scale);
    // Pads with leading zeros so that at least one digit stands before the point. Example: 5 at
    // scale -3 gives "5", padded to "0005", then "0.005". With the sign, -5 gives "-0.005".
    if (digits.size() <= decimals) digits.insert(0, decimals - digits.size() + 1, '0');
    digits.insert(digits.size() - decimals, 1, '.');
    if (negative) digits.insert(0, 1, '-');
    return digits;
}

std::string_view Trim(std::string_view text) {
    // Only space, tab, CR and LF count as blanks; other whitespace is kept.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A whole text as a floating point number (strtod syntax, blanks around allowed).
std::optional<double> ParseDouble(std::string_view text) {
    // The text is copied because strtod needs a zero-terminated string. An all-blank text gives
    // nullopt.
    const std::string copy(Trim(text));
    if (copy.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // Any trailing character rejects the whole text: "1.5x" gives nullopt, while "1e3" gives 1000.
    // strtod reads the decimal point of the current C locale.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

// NaN becomes 0, and values at or beyond the int64 limits saturate, because converting an
// out-of-range double to an integer is undefined. Inside the range the fraction is cut toward
// zero: -3.9 gives -3.
int64_t TruncateToInt64(double value) {
    if (std::isnan(value)) return 0;
    // 9223372036854775807.0 rounds to 2^63 as a double, so this test catches every value too large
    // to fit.
    if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

int64_t ParseInt64(std::string_view text) {
    // Tries an exact integer first, then any number strtod accepts, truncated. Examples: " +42 "
    // gives 42, "3.9" gives 3, "1e3" gives 1000, and both "abc" and "" give 0.
    text = Trim(text);
    std::string_view digits = text;
    // from_chars refuses a leading plus sign, so it is dropped here. ParseDouble below still sees
    // the text with its sign.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be used. "12abc" stops early and goes on to ParseDouble, which also
    // refuses it, giving 0. An integer beyond int64 fails from_chars, is then read as a double and
    // saturates.
    if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty()) return value;
    if (const auto number = ParseDouble(text)) return TruncateToInt64(*number);
    return 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Compares byte by byte with tolower in the current C locale. Texts of different length are
    // never equal.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Years are always four digits and months and days two, zero-padded: year 7, month 3, day 1 prints
// "0007-03-01".
std::string FormatDate(const Date& d) { return fmt::format("{:04}-{:02}-{:02}", d.Year, d.Month, d.Day); }
std::string FormatTime(const Time& t) {
    // The fraction prints as four digits of 1/10000 second, so fraction 5000 prints
    // "12:00:00.5000".
    return fmt::format("{:02}:{:02}:{:02}.{:04}", t.Hour, t.Minute, t.Second, t.Fraction);
}

// Merges several lambdas into one visitor for std::visit, each lambda taking one alternative of
// the variant.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// The deduction guide lets Overloaded{...} take its base classes from the lambdas given.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string TrimRight(const char* text, int length) {
    // The length is clamped to 0..31 so that a bad length never reads past the name field;
    // trailing blanks are then cut.
    std::string_view view(text, static_cast<size_t>(std::clamp(length, 0, 31)));
    while (!view.empty() && view.back() == ' ') view.remove_suffix(1);
    return std::string(view);
}

// An array in braces, one pair per dimension; texts, dates and times quoted.
std::string FormatArray(const Value::ArrayData& array) {
    // With no description there are no bounds, and the array prints as "{}".
    const std::vector<ArrayBound> bounds = array.Desc ? array.Desc->Bounds : std::vector<ArrayBound>{};
    if (bounds.empty()) return "{}";
    std::string text;
    size_t next = 0;
    // Prints the next element in storage order. If the elements run out before the bounds do,
    // nothing is printed for the missing ones instead of reading past the end.
    const auto element = [&] {
        if (next >= array.Elements.size()) return;
        const Value& value = array.Elements[next++];
        const auto& data = value.Data();
        // Texts, dates, times and timestamps go through QuoteLiteral. NULL prints bare, and
        // numbers and booleans print as AsString gives them.
        if (std::holds_alternative<std::string>(data) || std::holds_alternative<Date>(data) ||
            std::holds_alternative<Time>(data) || std::holds_alternative<Timestamp>(data))
            text += QuoteLiteral(value.AsString());
        else if (value.IsNull())
            text += "NULL";
        else
            text += value.AsString();
    };
    // A recursive lambda: it receives itself as self because a lambda cannot name itself. Each
    // dimension walks its bounds and recurses into the next, and the innermost one prints
    // elements. Bounds [1:2][1:3] give "{{a, b, c}, {d, e, f}}", with the last subscript running
    // fastest.
    const auto dimension = [&](const auto& self, size_t d) -> void {
        text += '{';
        for (int i = bounds[d].Lower; i <= bounds[d].Upper; ++i) {
            if (i != bounds[d].Lower) text += ", ";
            if (d + 1 < bounds.size()) self(self, d + 1);
            else element();
        }
        text += '}';
    };
    dimension(dimension, 0);
    return text;
}

}  // namespace

// ---- values ---------------------------------------------------------------

int64_t Value::AsInt64() const {
    // Converts whatever the value holds to int64. Kinds with no numeric meaning (NULL, dates,
    // times, timestamps and arrays) give 0.
    return std::visit(
        Overloaded{
            [](std::monostate) -> int64_t { return 0; },
            [](int64_t v) -> int64_t { return v; },
            [](const Scaled& v) -> int64_t {
                // A positive scale multiplies out: 12 at scale 2 gives 1200, and overflowing int64
                // gives 0. A negative scale divides and cuts toward zero: 1299 at scale -2 gives
                // 12, -1299 gives -12, and more than 18 decimals give 0.
                if (v.Scale >= 0) return Rescale(v.Value, v.Scale, 0).value_or(0);
                return -v.Scale > 18 ? 0 : v.Value / kPow10[-v.Scale];  // truncates
            },
            [](double v) -> int64_t { return TruncateToInt64(v); },
            [](const std::string& v) -> int64_t { return ParseInt64(v); },
            [](const BlobData& v) -> int64_t { return ParseInt64(v.Data); },
            [](const Date&) -> int64_t { return 0; },
            [](const Time&) -> int64_t { return 0; },
            [](const Timestamp&) -> int64_t { return 0; },
            [](bool v) -> int64_t { return v ? 1 : 0; },
            [](const ArrayData&) -> int64_t { return 0; },
        },
        FData);
}

// Narrows the int64 result. Values outside the int32 range keep only their low 32 bits.
int32_t Value::AsInteger() const { return static_cast<int32_t>(AsInt64()); }

double Value::AsFloat() const {
    // Texts and blobs are parsed as whole numbers in strtod syntax, and unparsable ones give 0.0.
    // NULL, dates, times, timestamps and arrays give 0.0.
    return std::visit(
        Overloaded{
            [](std::monostate) { return 0.0; },
            [](int64_t v) { return static_cast<double>(v); },
            [](const Scaled& v) {
                // A scaled number becomes Value * 10^Scale in floating point: 1299 at scale -2
                // gives 12.99, to double precision.
                if (v.Scale >= 0) return static_cast<double>(v.Value) * std::pow(10.0, v.Scale);
                return static_cast<double>(v.Value) / std::pow(10.0, -v.Scale);
            },
            [](double v) { return v; },
            [](const std::string& v) { return ParseDouble(v).value_or(0.0); },
            [](const BlobData& v) { return ParseDouble(v.Data).value_or(0.0); },
            [](const Date&) { return 0.0; },
            [](const Time&) { return 0.0; },
            [](const Timestamp&) { return 0.0; },
            [](bool v) { return v ? 1.0 : 0.0; },
            [](const ArrayData&) { return 0.0; },
        },
        FData);
}

bool Value::AsBoolean() const {
    // A text is true when it is "true", "t", "y" or "yes" in any case, or when it parses as a
    // nonzero number. "YES" and "2.5" are true; "no", "false", "" and "0" are false.
    const auto fromText = [](std::string_view text) {
        text = Trim(text);
        for (const char* yes : {"true", "t", "y", "yes"})
            if (EqualsNoCase(text, yes)) return true;
        return ParseDouble(text).value_or(0.0) != 0.0;
    };
    // A scaled number is true when its digits are nonzero, whatever the scale.
    return std::visit(Overloaded{
                          [](std::monostate) { return false; },
                          [](int64_t v) { return v != 0; },
                          [](const Scaled& v) { return v.Value != 0; },
                          [](double v) { return v != 0.0; },
                          [&](const std::string& v) { return fromText(v); },
                          [&](const BlobData& v) { return fromText(v.Data); },
                          [](const Date&) { return false; },
                          [](const Time&) { return false; },
                          [](const Timestamp&) { return false; },
                          [](bool v) { return v; },
                          [](const ArrayData&) { return false; },
                      },
                      FData);
}

std::string Value::AsString() const {
    // Integers print in decimal and scaled numbers with their decimal point. Doubles print in
    // fmt's shortest form, dates as YYYY-MM-DD and times as HH:MM:SS.ffff, and a timestamp joins
    // both with a blank. Booleans print as TRUE or FALSE, arrays in braces, and NULL as an empty
    // string.
    return std::visit(Overloaded{
                          [](std::monostate) { return std::string(); },
                          [](int64_t v) { return fmt::format("{}", v); },
                          [](const Scaled& v) { return FormatScaled(v.Value, v.Scale); },
                          [](double v) { return fmt::format("{}", v); },
                          [](const std::string& v) { return v; },
                          [](const BlobData& v) { return v.Data; },
                          [](const Date& v) { return FormatDate(v); },
                          [](const Time& v) { return FormatTime(v); },
                          [](const Timestamp& v) { return FormatDate(v.D) + " " + FormatTime(v.T); },
                          [](bool v) { return std::string(v ? "TRUE" : "FALSE"); },
                          [](const ArrayData& v) { return FormatArray(v); },
                      },
                      FData);
}

// ---- arrays ---------------------------------------------------------------

size_t ArrayDesc::Count() const {
    // The product of the extents. An empty bound list gives 1, and an inverted bound (Upper below
    // Lower) counts as 0, which makes the whole array empty. Example: [1:2][0:4] gives 2 * 5 = 10.
    size_t count = 1;
    for (const ArrayBound& bound : Bounds) count *= static_cast<size_t>(std::max(bound.Upper - bound.Lower + 1, 0));
    return count;
}

Value Value::Array(ArrayDesc desc, std::vector<Value> elements) {
    // The values must match the description exactly: a 2 by 3 array needs six elements, listed
    // with the last subscript running fastest.
    if (desc.Bounds.empty()) throw Error("An array has at least one dimension");
    if (elements.size() != desc.Count())
        throw Error(fmt::format("An array of {} elements was given {} values", desc.Count(), elements.size()));
    // The description is shared as const, so copies of this value can point at the same ArrayDesc.
    return Value(Storage(ArrayData{std::make_shared<const ArrayDesc>(std::move(desc)), std::move(elements)}));
}

const Value& Value::ArrayData::At(std::initializer_list<int> subscripts) const {
    // Copies the list into a vector so that both overloads share one implementation.
    return At(std::vector<int>(subscripts));
}

const Value& Value::ArrayData::At(const std::vector<int>& subscripts) const {
    const auto shown = [&] { return fmt::format("[{}]", fmt::join(subscripts, ",")); };
    // One subscript is required per dimension; an array with no description counts as having 0
    // dimensions.
    if (!Desc || subscripts.size() != Desc->Bounds.size())
        throw Error(fmt::format("The array has {} dimensions, not {}", Desc ? Desc->Bounds.size() : 0,
                                subscripts.size()));
    size_t index = 0;
    // The index is row-major: each dimension multiplies the index so far by its extent and adds
    // the subscript's offset from its lower bound. Example: bounds [0:1][1:3] and subscripts {1,2}
    // give 1, then 1 * 3 + 1 = 4.
    for (size_t d = 0; d < subscripts.size(); ++d) {
        const ArrayBound& bound = Desc->Bounds[d];
        if (subscripts[d] < bound.Lower || subscripts[d] > bound.Upper)
            throw Error(fmt::format("Subscript {} is out of the array's bounds", shown()));
        index = index * static_cast<size_t>(bound.Upper - bound.Lower + 1) +
                static_cast<size_t>(subscripts[d] - bound.Lower);
    }
    // Bounds alone do not prove that an element exists. An element list shorter than the bounds'
    // count is reported here instead of being indexed past its end.
    if (index >= Elements.size()) throw Error(fmt::format("The array holds no element {}", shown()));
    return Elements[index];
}

// ---- client library -------------------------------------------------------

namespace {

// Thread-specific data keys and several C libraries.
//
// A library opened with dlmopen brings a C library of its own into its
// namespace, and that copy keeps its own table of pthread keys while the
// values live in the thread descriptor all copies share. Left alone, the
// copy hands out key 0 again and the client's first error (it keeps
// per-thread data) overwrites whatever the main program keeps under key 0.
// So each namespace starts with its C library only; a few keys are taken in
// the main namespace and every other key is marked as used in the copy, which
// then can hand out only those few. The client needs one or two.
constexpr int kKeysPerNamespace = 8;

// Owns a new link-map namespace holding a private copy of the C library, plus the keys reserved
// for it in the main program. Unless Keep is called, the destructor unloads the copy and releases
// the keys, so a failed load leaves nothing behind.
class Namespace {
public:
    Namespace() = default;
    Namespace(const Namespace&) = delete;
    Namespace& operator=(const Namespace&) = delete;
    // Undone unless Keep() was called: the namespace is closed and the keys
    // given back.
    ~Namespace() {
        // After Keep, the copy and the keys stay for the rest of the process, because the client
        // loaded into the namespace depends on both.
        if (FKept) return;
        if (FRuntime != nullptr) dlclose(FRuntime);
        for (const pthread_key_t key : FReserved) pthread_key_delete(key);
    }

    // Empty on success, else the reason.
    std::string Open() {
        // LM_ID_NEWLM makes a new namespace whose first object is the C library alone. RTLD_NOW
        // resolves every symbol at once, so a missing one fails here and not on first use.
        FRuntime = dlmopen(LM_ID_NEWLM, LIBC_SO, RTLD_NOW | RTLD_LOCAL);
        if (FRuntime == nullptr) return DlError();
        // The namespace id is what the later dlmopen call needs to load the client into this same
        // namespace.
        if (dlinfo(FRuntime, RTLD_DI_LMID, &FId) != 0) return DlError();
        using KeyCreate = int (*)(pthread_key_t*, void (*)(void*));
        using KeyDelete = int (*)(pthread_key_t);
        // These are the copy's own key functions, looked up through its handle and not bound to
        // the main program's.
        const auto create = reinterpret_cast<KeyCreate>(dlsym(FRuntime, "pthread_key_create"));
        const auto remove = reinterpret_cast<KeyDelete>(dlsym(FRuntime, "pthread_key_delete"));
        if (create == nullptr || remove == nullptr) return "the C library has no pthread keys";

        // Reserves up to kKeysPerNamespace keys in the main program's C library. If it runs out
        // early, the keys already taken are kept.
        for (int i = 0; i < kKeysPerNamespace; ++i) {
            pthread_key_t key;
            if (pthread_key_create(&key, nullptr) != 0) break;
            FReserved.push_back(key);
        }
        if (FReserved.empty()) return "no thread-specific data key is left";
        std::vector<pthread_key_t> granted;
        // Drains the copy's key table by creating keys until it refuses. Keys that happen to equal
        // a reserved key are remembered; every other key stays taken in the copy, so the copy
        // cannot later hand out a key the main program uses.
        for (pthread_key_t key; create(&key, nullptr) == 0;)
            if (std::find(FReserved.begin(), FReserved.end(), key) != FReserved.end()) granted.push_back(key);
        // Freeing only the matches leaves the copy with exactly the reserved keys to hand out. The
        // main program holds those keys and so does not use them itself.
        for (const pthread_key_t key : granted) remove(key);
        return {};
    }

    Lmid_t Id() const { return FId; }
    void Keep() { FKept = true; }

    static std::string DlError() {
        const char* reason = dlerror();
        // dlerror returns null when no error is pending, hence the fallback text.
        return reason != nullptr ? reason : "unknown error";
    }

private:
    // The copy's handle and namespace id. FId names the main namespace until Open fills it in.
    void* FRuntime = nullptr;
    Lmid_t FId = LM_ID_BASE;
    std::vector<pthread_key_t> FReserved;
    bool FKept = false;
};

}  // namespace

// Loads the client at PATH into a fresh namespace with its own C library, resolves its entry
// points and sets up its locale. Any failure throws with the path and the reason.
std::shared_ptr<ClientLibrary> ClientLibrary::Load(const std::string& path) {
    const auto failure = [&](std::string_view reason) {
        return Error(fmt::format("Cannot load the Firebird client library \"{}\": {}", path, reason));
    };
    if (path.empty()) throw failure("no file name given");

    // Every throw below destroys this, which closes the copy and gives its keys back.
    Namespace space;
    if (std::string reason = space.Open(); !reason.empty()) throw failure(reason);
    // RTLD_LOCAL keeps the client's symbols out of the global scope, and loading into space.Id()
    // binds the client to the namespace's own C library.
    void* handle = dlmopen(space.Id(), path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw failure(Namespace::DlError());

    // Each missing required entry is collected by name, comma-separated, so one error lists all of
    // them. Optional entries stay null, and callers test them before use, as Abort and the
    // destructor do.
    auto api = std::make_unique<Api>();
    std::string missing;
#define FB_CLIENT_RESOLVE_ENTRY(name)                                            \
    api->name = reinterpret_cast<decltype(api->name)>(dlsym(handle, #name));     \
    if (api->name == nullptr) missing += missing.empty() ? #name : ", " #name;
    FB_CLIENT_REQUIRED_ENTRIES(FB_CLIENT_RESOLVE_ENTRY)
#undef FB_CLIENT_RESOLVE_ENTRY
#define FB_CLIENT_RESOLVE_OPTIONAL(name) \
    api->name = reinterpret_cast<decltype(api->name)>(dlsym(handle, #name));
    FB_CLIENT_OPTIONAL_ENTRIES(FB_CLIENT_RESOLVE_OPTIONAL)
#undef FB_CLIENT_RESOLVE_OPTIONAL

    if (!missing.empty()) {
        // Nothing of the library has run yet, so its namespace can go.
        dlclose(handle);
        throw failure("not a Firebird client library (missing " + missing + ")");
    }

    std::shared_ptr<ClientLibrary> library(new ClientLibrary());
    library->FPath = path;
    library->FHandle = handle;
    library->FApi = std::move(api);
    // May be null when the copy does not export it; api() then skips the per-thread call.
    library->FCtypeInit = reinterpret_cast<void (*)()>(dlsym(handle, "__ctype_init"));
    // The copy's C library starts in the "C" locale, whose character set is
    // ASCII: the client would refuse every non-ASCII file name, user name
    // and password when it converts them from the locale's character set.
    // Every text of this program is UTF-8, and so is the copy's locale.
    using SetLocale = char* (*)(int, const char*);
    // This is the copy's setlocale, not the main program's. If the copy has none, the call is
    // skipped.
    if (const auto setLocale = reinterpret_cast<SetLocale>(dlsym(handle, "setlocale")))
        setLocale(LC_CTYPE, "C.UTF-8");
    // Only here, once everything has succeeded, does the namespace stop undoing itself on
    // destruction.
    space.Keep();
    return library;
}

const Api& ClientLibrary::api() const {
    // Namespaces are never unloaded, so a handle names one copy for the
    // whole life of the process.
    thread_local std::vector<const void*> tlsReady;
    // Runs the copy's __ctype_init once in each thread before that thread's first use of this
    // library's API. The per-thread list holds the handles already set up in the current thread,
    // so a second library handle gets a call of its own.
    if (FCtypeInit != nullptr && std::find(tlsReady.begin(), tlsReady.end(), FHandle) == tlsReady.end()) {
        FCtypeInit();
        tlsReady.push_back(FHandle);
    }
    return *FApi;
}

ClientLibrary::~ClientLibrary() {
    // Ends this copy's threads, attachments and (embedded) engine. The
    // namespace itself stays mapped until the process ends: unloading a
    // client library whose engine has run is not something it supports well.
    if (FApi && FApi->fb_shutdown) FApi->fb_shutdown(0, fb_shutrsn_app_stopped);
}

// One ClientLibrary per path for the whole process: a later request for the same path returns the
// cached one.
std::shared_ptr<ClientLibrary> ClientLibraries::Get(const std::string& path) {
    std::lock_guard<std::mutex> guard(FLock);
    // The lock also covers the load, so two threads asking for a new path at the same time never
    // load it twice. A failed load throws before anything is cached, and the next call tries
    // again.
    auto found = FLoaded.find(path);
    if (found != FLoaded.end()) return found->second;
    auto library = ClientLibrary::Load(path);
    FLoaded.emplace(path, library);
    return library;
}

// Windows client names, in any letter case, map to libfbclient.so.2; every other name is returned
// unchanged.
std::string PlatformClientLibrary(const std::string& name) {
    for (const char* windowsName : {"fbclient.dll", "fbclient2.dll", "fbclient3.dll"})
        if (EqualsNoCase(name, windowsName)) return "libfbclient.so.2";
    return name;
}

// ---- attachment -----------------------------------------------------------

namespace {

// A text item is its tag, one length byte and then the bytes, hence the 255-byte limit. Example:
// the user SYSDBA adds the tag, 6, then the six letters.
void AddDpbText(std::string& dpb, char tag, const std::string& value, const char* what) {
    if (value.size() > 255) throw Error(fmt::format("The {} is longer than 255 bytes", what));
    dpb += tag;
    dpb += static_cast<char>(value.size());
    dpb += value;
}

void AddDpbInt(std::string& dpb, char tag, int value) {
    // An integer item always takes four bytes, least significant first: dialect 3 gives the tag,
    // 4, 3, 0, 0, 0.
    dpb += tag;
    dpb += static_cast<char>(4);
    for (int i = 0; i < 4; ++i) dpb += static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
}

}  // namespace

Attachment::Attachment(std::shared_ptr<ClientLibrary> lib, const AttachOptions& options)
    : FLib(std::move(lib)), FDialect(options.Dialect) {
    if (!FLib) throw Error("No Firebird client library given");
    // Every parameter buffer starts with its version byte.
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    // Our texts are UTF-8. Without this tag the client converts the user,
    // password and role from the C library's character set, which in a
    // copy loaded with dlmopen is plain ASCII (nothing there sets a locale):
    // a password with any other letter would be refused before it is sent.
    // Plain ASCII logins go as before (older clients and servers may not
    // know the tag).
    const auto ascii = [](const std::string& text) {
        // A byte with its high bit set belongs to a multi-byte UTF-8 sequence, so any such byte
        // makes the text non-ASCII.
        return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    };
    if (!ascii(options.User) || !ascii(options.Password) || !ascii(options.Role)) {
        // This tag is a flag, so it carries a zero length byte and no value.
        dpb += static_cast<char>(isc_dpb_utf8_filename);
        dpb += static_cast<char>(0);
    }
    if (!options.User.empty()) AddDpbText(dpb, isc_dpb_user_name, options.User, "user name");
    if (!options.Password.empty()) AddDpbText(dpb, isc_dpb_password, options.Password, "password");
    if (!options.Role.empty()) AddDpbText(dpb, isc_dpb_sql_role_name, options.Role, "role name");
    if (!options.CharacterSet.empty())
        AddDpbText(dpb, isc_dpb_lc_ctype, options.CharacterSet, "character set name");
    // The dialect is always sent; the connect timeout only when it is positive.
    AddDpbInt(dpb, isc_dpb_sql_dialect, options.Dialect);
    if (options.ConnectTimeout > 0) AddDpbInt(dpb, isc_dpb_connect_timeout, options.ConnectTimeout);

    const Api& api = FLib->api();
    ISC_STATUS_ARRAY status{};
    // The handle is passed by address, and the client fills it in on success.
    api.isc_attach_database(status, 0, options.ConnectString.c_str(), &FHandle,
                            static_cast<short>(dpb.size()), dpb.data());
    // Zeroed on failure so that the destructor does not try to detach a handle that never existed.
    if (Failed(status)) {
        FHandle = 0;
        ThrowStatus(api, status);
    }
}

// Creates a database by running CREATE DATABASE through execute-immediate without an attachment.
// The client then attaches to the new database and fills in the handle.
std::unique_ptr<Attachment> Attachment::Create(std::shared_ptr<ClientLibrary> lib,
                                               const AttachOptions& options) {
    if (!lib) throw Error("No Firebird client library given");
    std::string sql = "CREATE DATABASE " + QuoteLiteral(options.ConnectString);
    // The password is only added together with a user; a password without a user is left out.
    if (!options.User.empty()) {
        sql += " USER " + QuoteLiteral(options.User);
        sql += " PASSWORD " + QuoteLiteral(options.Password);
    }
    // The page size is added only when positive, leaving the server's default otherwise.
    if (options.PageSize > 0) sql += fmt::format(" PAGE_SIZE {}", options.PageSize);
    // The connection's own character set, as lc_ctype does for an attach.
    if (!options.CharacterSet.empty()) sql += " SET NAMES " + QuoteLiteral(options.CharacterSet);
    // The default character set is appended unquoted, as a name.
    if (!options.DefaultCharacterSet.empty())
        sql += " DEFAULT CHARACTER SET " + options.DefaultCharacterSet;

    // Built empty and filled in directly, because this path does not go through the attaching
    // constructor.
    std::unique_ptr<Attachment> attachment(new Attachment());
    attachment->FLib = std::move(lib);
    attachment->FDialect = options.Dialect;
    const Api& api = attachment->FLib->api();
    ISC_STATUS_ARRAY status{};
    // A zero transaction handle: CREATE DATABASE runs outside any transaction.
    isc_tr_handle transaction = 0;
    api.isc_dsql_execute_immediate(status, &attachment->FHandle, &transaction, 0, sql.c_str(),
                                   static_cast<unsigned short>(options.Dialect), nullptr);
    Check(api, status);
    return attachment;
}

Attachment::~Attachment() {
    // The destructor detaches and ignores the status, since it cannot throw.
    if (FHandle == 0) return;
    ISC_STATUS_ARRAY status{};
    FLib->api().isc_detach_database(status, &FHandle);
}

void Attachment::Detach() {
    // Detaching twice does nothing, because a zero handle returns at once. On failure Check throws
    // and FHandle is kept.
    if (FHandle == 0) return;
    ISC_STATUS_ARRAY status{};
    FLib->api().isc_detach_database(status, &FHandle);
    Check(FLib->api(), status);
    FHandle = 0;
}

void Attachment::Drop() {
    // Unlike Detach, dropping needs a live attachment. The call removes the database and ends the
    // attachment with it.
    if (FHandle == 0) throw Error("The database is not attached.");
    ISC_STATUS_ARRAY status{};
    FLib->api().isc_drop_database(status, &FHandle);
    Check(FLib->api(), status);
    FHandle = 0;
}

int Attachment::OdsMajor() {
    // Asks for one item. The reply starts with that item, then a two-byte length and the value, so
    // a different first byte means the server did not answer it.
    const char item = isc_info_ods_version;
    char buffer[64] = {};
    ISC_STATUS_ARRAY status{};
    FLib->api().isc_database_info(status, &FHandle, 1, &item, sizeof buffer, buffer);
    Check(FLib->api(), status);
    if (buffer[0] != item) throw Error("The server did not report the ODS version");
    // The value is a little-endian integer of the length given. Example: reply bytes item, 2, 0,
    // 12, 0 give 12.
    return static_cast<int>(ReadLe(buffer + 3, ReadLe16(buffer + 1)));
}

std::string Attachment::ServerVersion() {
    // Reply: item, length, count of texts, then each text with a length byte;
    // the first text is the server's own version.
    for (const char item : {char(isc_info_firebird_version), char(isc_info_isc_version)}) {
        char buffer[1024] = {};
        ISC_STATUS_ARRAY status{};
        FLib->api().isc_database_info(status, &FHandle, 1, &item, sizeof buffer, buffer);
        Check(FLib->api(), status);
        // buffer[3] is the count of texts and buffer[4] the length of the first one; the text
        // itself starts at buffer[5].
        if (buffer[0] == item && buffer[3] > 0)
            return std::string(buffer + 5, static_cast<unsigned char>(buffer[4]));
    }
    throw Error("The server did not report its version");
}

bool Attachment::Abort() {
    const Api& api = FLib->api();
    // Returns whether a cancel was sent, not whether it worked, since the status is not examined.
    // false means the client has no fb_cancel_operation.
    if (!api.fb_cancel_operation) return false;
    ISC_STATUS_ARRAY status{};
    api.fb_cancel_operation(status, &FHandle, fb_cancel_abort);
    return true;
}

// ---- transaction ----------------------------------------------------------

namespace {

// The client's transaction existence block for isc_start_multiple.
struct TransactionBlock {
    // Field order and types must match what isc_start_multiple reads for each database: a handle
    // pointer, the TPB length and the TPB bytes.
    FB_API_HANDLE* Database;
    int TpbLength;
    const char* Tpb;
};

// Read-write: read committed with record versions, waiting for a conflicting
// writer to finish (the converter is the target's only writer, so a wait is
// short and a lock conflict is not turned into an error).
constexpr char kReadWriteTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                  isc_tpb_rec_version, isc_tpb_wait};
// Read-only: read committed with record versions never waits on a lock; the
// server starts such a transaction pre-committed, so a long catalogue read or
// data copy does not hold back garbage collection on the source.
constexpr char kReadOnlyTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                 isc_tpb_rec_version, isc_tpb_nowait};
// Read-write that meets a locked record with an error at once: for a
// claim that must not queue behind its holder.
constexpr char kNoWaitTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                               isc_tpb_nowait};

}  // namespace

// The transaction starts in the constructor, so every object begins active.
Transaction::Transaction(Attachment& att, Mode mode) : FAtt(att), FMode(mode) { Start(); }

void Transaction::Start() {
    // Read-write with wait is the default; the other two modes replace it.
    TransactionBlock block{FAtt.Handle(), int(sizeof kReadWriteTpb), kReadWriteTpb};
    if (FMode == Mode::ReadOnly) block = {FAtt.Handle(), int(sizeof kReadOnlyTpb), kReadOnlyTpb};
    if (FMode == Mode::ReadWriteNoWait) block = {FAtt.Handle(), int(sizeof kNoWaitTpb), kNoWaitTpb};
    const Api& api = FAtt.Library().api();
    ISC_STATUS_ARRAY status{};
    // One database block is passed, and the client fills in FHandle.
    api.isc_start_multiple(status, &FHandle, 1, &block);
    // On failure the handle is zeroed, so the destructor does no rollback.
    if (Failed(status)) {
        FHandle = 0;
        ThrowStatus(api, status);
    }
}

void Transaction::Restart() {
    // Restart needs the handle that Commit or Rollback cleared. A transaction that is still active
    // is refused instead of being lost.
    if (FHandle != 0) throw Error("The transaction is still active: commit or roll it back before starting it again");
    Start();
}

Transaction::~Transaction() {
    // A transaction left uncommitted is rolled back on destruction, and errors are ignored.
    if (FHandle == 0) return;
    ISC_STATUS_ARRAY status{};
    FAtt.Library().api().isc_rollback_transaction(status, &FHandle);
}

void Transaction::Commit() {
    // FHandle is zeroed only when the commit succeeds, so after a failed commit the destructor
    // still rolls back.
    ISC_STATUS_ARRAY status{};
    FAtt.Library().api().isc_commit_transaction(status, &FHandle);
    Check(FAtt.Library().api(), status);
    FHandle = 0;
}

void Transaction::CommitRetaining() {
    // Commits but keeps the handle, so the transaction stays usable for further statements.
    ISC_STATUS_ARRAY status{};
    FAtt.Library().api().isc_commit_retaining(status, &FHandle);
    Check(FAtt.Library().api(), status);
}

void Transaction::Rollback() {
    ISC_STATUS_ARRAY status{};
    FAtt.Library().api().isc_rollback_transaction(status, &FHandle);
    Check(FAtt.Library().api(), status);
    FHandle = 0;
}

void Transaction::ExecuteImmediate(const std::string& sql) {
    // Runs a statement without preparing it and without an output descriptor, so no rows come
    // back.
    const Api& api = FAtt.Library().api();
    ISC_STATUS_ARRAY status{};
    // Length 0: the client measures the text itself, so texts above 64 KiB pass.
    api.isc_dsql_execute_immediate(status, FAtt.Handle(), &FHandle, 0, sql.c_str(),
                                   static_cast<unsigned short>(FAtt.Dialect()), nullptr);
    Check(api, status);
}

// ---- statement ------------------------------------------------------------

namespace {

// An XSQLDA with room for a given number of variables.
class SqlDa {
public:
    void Resize(int count) {
        // Never fewer than one variable, so the header is always valid. The storage is counted in
        // max_align_t units so that the cast to XSQLDA is suitably aligned, and the byte size is
        // rounded up to whole units. sqln tells the client how many variables fit.
        count = std::max(count, 1);
        const size_t bytes = XSQLDA_LENGTH(count);
        FStorage.assign((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t), {});
        get()->version = SQLDA_VERSION1;
        get()->sqln = static_cast<ISC_SHORT>(count);
    }
    XSQLDA* get() { return reinterpret_cast<XSQLDA*>(FStorage.data()); }

private:
    std::vector<std::max_align_t> FStorage;
};

// Bytes a variable of TYPE with LENGTH occupies in a data buffer.
size_t DataSize(int type, int length) {
    // Buffer bytes per type: a VARYING carries a two-byte length before its text, and fixed types
    // take their own size. Every other type, including BIGINT, DOUBLE, TIMESTAMP and BLOB or ARRAY
    // ids, takes at least 8 bytes, or its declared length if that is larger.
    switch (type) {
        case SQL_TEXT: return static_cast<size_t>(length);
        case SQL_VARYING: return static_cast<size_t>(length) + 2;
        case SQL_SHORT: return 2;
        case SQL_LONG: case SQL_FLOAT: case SQL_TYPE_DATE: case SQL_TYPE_TIME: return 4;
        case SQL_BOOLEAN: return 1;
        case SQL_NULL: return 0;
        default: return std::max<size_t>(static_cast<size_t>(length), 8);
    }
}

Column Describe(const XSQLVAR& var) {
    Column column;
    // The alias names the column when there is one; otherwise the field name does.
    column.Name = TrimRight(var.aliasname, var.aliasname_length);
    if (column.Name.empty()) column.Name = TrimRight(var.sqlname, var.sqlname_length);
    column.Relation = TrimRight(var.relname, var.relname_length);
    column.Field = TrimRight(var.sqlname, var.sqlname_length);
    // The low bit of sqltype is the nullable flag, so it is stripped from the type and read on its
    // own below.
    column.Type = static_cast<SqlType>(var.sqltype & ~1);
    column.SubType = var.sqlsubtype;
    column.Scale = var.sqlscale;
    column.Length = var.sqllen;
    column.Nullable = (var.sqltype & 1) != 0;
    return column;
}

void AssignText(Value::Storage& storage, const char* data, size_t length) {
    // Reuses the string's storage when the value already holds text, which saves an allocation per
    // row.
    if (auto* text = std::get_if<std::string>(&storage)) text->assign(data, length);
    else storage.emplace<std::string>(data, length);
}

template <class T>
T LoadRaw(const char* data) {
    // memcpy reads from a buffer of any alignment without breaking the aliasing rules.
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

void AssignNumber(Value::Storage& storage, int64_t value, int scale) {
    // Scale 0 is stored as a plain integer, so unscaled columns read back as int64 and not as
    // Scaled.
    if (scale == 0) storage = value;
    else storage = Scaled{value, scale};
}

constexpr size_t kMaxSegment = 32767;       // written per isc_put_segment
constexpr unsigned short kReadSegment = 65535;  // asked per isc_get_segment
// With its two-byte length word, the longest VARCHAR stays within 32767 bytes.
constexpr size_t kMaxVarying = 32765;       // longest VARCHAR data

// ---- array slices ---------------------------------------------------------
//
// A slice is the elements of an array one after the other, the last
// subscript running fastest, each in the element type the slice description
// names (isc_array_get_slice/isc_array_put_slice convert to and from what the
// column stores, texts to and from the connection's character set). Every
// element takes the same number of bytes; a VARCHAR element takes its length
// plus two and travels as a zero-terminated text, not with a length word.

constexpr int kOctets = 1;  // character set id of OCTETS: pads with zero bytes
constexpr int kUtf8 = 4;

// Maps the BLR element types a slice description names to SqlType. Anything else becomes Null,
// which LookupArray refuses.
SqlType FromBlr(int dtype) {
    switch (dtype) {
        case blr_short: return SqlType::Short;
        case blr_long: return SqlType::Long;
        case blr_int64: return SqlType::Int64;
        case blr_float: return SqlType::Float;
        case blr_double: return SqlType::Double;
        case blr_d_float: return SqlType::D_Float;
        case blr_text: return SqlType::Text;
        case blr_varying: return SqlType::Varying;
        case blr_sql_date: return SqlType::TypeDate;
        case blr_sql_time: return SqlType::TypeTime;
        case blr_timestamp: return SqlType::Timestamp;
        case blr_bool: return SqlType::Boolean;
        default: return SqlType::Null;
    }
}

// The reverse mapping; types with no slice form give 0.
unsigned char ToBlr(SqlType type) {
    switch (type) {
        case SqlType::Short: return blr_short;
        case SqlType::Long: return blr_long;
        case SqlType::Int64: return blr_int64;
        case SqlType::Float: return blr_float;
        case SqlType::Double: return blr_double;
        case SqlType::D_Float: return blr_d_float;
        case SqlType::Text: return blr_text;
        case SqlType::Varying: return blr_varying;
        case SqlType::TypeDate: return blr_sql_date;
        case SqlType::TypeTime: return blr_sql_time;
        case SqlType::Timestamp: return blr_timestamp;
        case SqlType::Boolean: return blr_bool;
        default: return 0;
    }
}

size_t ElementBytes(const ArrayDesc& desc) {
    // A VARCHAR element takes its length plus two bytes in a slice.
    return static_cast<size_t>(desc.Length) + (desc.ElementType == SqlType::Varying ? 2 : 0);
}

bool IsText(SqlType type) { return type == SqlType::Text || type == SqlType::Varying; }

// "[2,-1]": the subscripts of the element at INDEX in storage order.
std::string Subscripts(const std::vector<ArrayBound>& bounds, size_t index) {
    // The inverse of the row-major index in ArrayData::At: the last dimension takes the index
    // modulo its extent, and the quotient moves on to the dimension before. Example: bounds
    // [0:1][1:3] and index 4 give 4 % 3 = 1, so 2; then 1 % 2 = 1, so 1; the result is "[1,2]".
    std::vector<int> subscripts(bounds.size());
    for (size_t d = bounds.size(); d-- > 0;) {
        const auto extent = static_cast<size_t>(bounds[d].Upper - bounds[d].Lower + 1);
        subscripts[d] = bounds[d].Lower + static_cast<int>(index % extent);
        index /= extent;
    }
    return fmt::format("[{}]", fmt::join(subscripts, ","));
}

// The description of a slice of ELEMENT's type over BOUNDS of RELATION.FIELD.
ISC_ARRAY_DESC SliceDesc(const ArrayDesc& element, const std::vector<ArrayBound>& bounds,
                         const std::string& relation, const std::string& field) {
    ISC_ARRAY_DESC desc{};
    // One byte of each name field is kept free, so the zero-initialised field stays terminated.
    constexpr size_t kNameRoom = sizeof desc.array_desc_field_name - 1;
    if (relation.size() > kNameRoom || field.size() > kNameRoom)
        throw Error(fmt::format("The array {}.{} has a name longer than {} bytes", relation, field, kNameRoom));
    // A slice needs at least one dimension, and no more than the description's fixed bounds array
    // holds.
    if (bounds.empty() || bounds.size() > std::size(desc.array_desc_bounds))
        throw Error(fmt::format("The array {}.{} has {} dimensions", relation, field, bounds.size()));
    desc.array_desc_dtype = ToBlr(element.ElementType);
    desc.array_desc_scale = static_cast<ISC_SCHAR>(element.Scale);
    desc.array_desc_length = static_cast<unsigned short>(element.Length);
    std::memcpy(desc.array_desc_relation_name, relation.data(), relation.size());
    std::memcpy(desc.array_desc_field_name, field.data(), field.size());
    desc.array_desc_dimensions = static_cast<short>(bounds.size());
    for (size_t d = 0; d < bounds.size(); ++d) {
        // Bounds are narrowed to short, the width the description stores.
        desc.array_desc_bounds[d].array_bound_lower = static_cast<short>(bounds[d].Lower);
        desc.array_desc_bounds[d].array_bound_upper = static_cast<short>(bounds[d].Upper);
    }
    return desc;
}

// One element of a slice as a value.
void DecodeElement(const ArrayDesc& desc, const char* data, Value::Storage& storage) {
    // Decodes one element the same way ReadRow decodes a column; types outside the list become
    // NULL.
    switch (desc.ElementType) {
        case SqlType::Short: AssignNumber(storage, LoadRaw<int16_t>(data), desc.Scale); break;
        case SqlType::Long: AssignNumber(storage, LoadRaw<int32_t>(data), desc.Scale); break;
        case SqlType::Int64: AssignNumber(storage, LoadRaw<int64_t>(data), desc.Scale); break;
        case SqlType::Float: storage = static_cast<double>(LoadRaw<float>(data)); break;
        case SqlType::Double: case SqlType::D_Float: storage = LoadRaw<double>(data); break;
        case SqlType::Text: AssignText(storage, data, static_cast<size_t>(desc.Length)); break;
        // A VARCHAR element ends at its first zero byte, or fills its whole slot when it has none.
        case SqlType::Varying: AssignText(storage, data, strnlen(data, ElementBytes(desc))); break;
        case SqlType::TypeDate: storage = DecodeDate(LoadRaw<ISC_DATE>(data)); break;
        case SqlType::TypeTime: storage = DecodeTime(LoadRaw<ISC_TIME>(data)); break;
        case SqlType::Timestamp: {
            const auto stamp = LoadRaw<ISC_TIMESTAMP>(data);
            storage = Timestamp{DecodeDate(stamp.timestamp_date), DecodeTime(stamp.timestamp_time)};
            break;
        }
        case SqlType::Boolean: storage = *data != 0; break;
        default: storage.emplace<std::monostate>(); break;
    }
}

// A decimal text ("-12.50", " 7 ") as a scaled number.
std::optional<Scaled> ParseDecimal(std::string_view text) {
    // Accepts an optional sign, digits and at most one point; anything else, exponents and a
    // second point included, gives nullopt. Example: "-12.50" gives -1250 at scale -2, "7." gives
    // 7 at scale 0, and "." alone has no digits and fails.
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int64_t value = 0;
    int scale = 0;
    bool digits = false, point = false;
    for (const char c : text) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        // Overflowing int64 while adding digits refuses the text instead of wrapping.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value))
            return std::nullopt;
        digits = true;
        if (point) --scale;
    }
    if (!digits) return std::nullopt;
    // Trailing zeros after the point stay in the scale: "1.50" is 150 at scale -2.
    return Scaled{negative ? -value : value, scale};
}

// Writes VALUE into one element of a slice in DESC's type. Empty on
// success, else why the value does not fit.
std::string EncodeElement(const ArrayDesc& desc, const Value& value, char* out) {
    const Value::Storage& data = value.Data();
    // NULL and nested arrays are refused first, since a slice element has no null indicator.
    if (value.IsNull()) return "an array element cannot be NULL";
    if (value.AsArray() != nullptr) return "an array element cannot be an array";
    const auto store = [&](const auto& raw) { std::memcpy(out, &raw, sizeof raw); };
    switch (desc.ElementType) {
        case SqlType::Short:
        case SqlType::Long:
        case SqlType::Int64: {
            // Every source is first made an exact integer at the element's scale. Example: at
            // scale -2, the value 3 gives 300; Scaled 1235 at -3 rounds to 124; the text "12.5"
            // parses to 125 at -1 and gives 1250.
            std::optional<int64_t> exact;
            if (auto* v = std::get_if<int64_t>(&data)) exact = Rescale(*v, 0, desc.Scale);
            else if (auto* s = std::get_if<Scaled>(&data)) exact = Rescale(s->Value, s->Scale, desc.Scale);
            else if (auto* b = std::get_if<bool>(&data)) exact = Rescale(*b ? 1 : 0, 0, desc.Scale);
            else if (auto* d = std::get_if<double>(&data)) {
                // A double is scaled and rounded in floating point. A result too large for int64
                // leaves exact empty, which ends in the range message.
                const double scaled = std::round(*d * std::pow(10.0, -desc.Scale));
                if (std::abs(scaled) < 9.2e18) exact = static_cast<int64_t>(scaled);
            } else if (std::holds_alternative<std::string>(data) || std::holds_alternative<Value::BlobData>(data)) {
                if (const auto parsed = ParseDecimal(value.AsString()))
                    exact = Rescale(parsed->Value, parsed->Scale, desc.Scale);
                else
                    return fmt::format("'{}' is not a number", value.AsString());
            } else {
                return fmt::format("{} is not a number", value.AsString());
            }
            const auto fits = [&](int64_t low, int64_t high) { return exact && *exact >= low && *exact <= high; };
            // The integer must fit the storage width: 40000 at scale 0 fails for SMALLINT but fits
            // INTEGER.
            if (desc.ElementType == SqlType::Short && fits(INT16_MIN, INT16_MAX)) store(static_cast<int16_t>(*exact));
            else if (desc.ElementType == SqlType::Long && fits(INT32_MIN, INT32_MAX)) store(static_cast<int32_t>(*exact));
            else if (desc.ElementType == SqlType::Int64 && exact) store(*exact);
            else return fmt::format("{} is out of the element type's range", value.AsString());
            return {};
        }
        case SqlType::Float:
        case SqlType::Double:
        case SqlType::D_Float: {
            double number = 0.0;
            // Numbers and booleans convert directly. Other kinds must parse as a whole number from
            // their text form, so a date, which prints as YYYY-MM-DD, gives the not-a-number
            // message.
            if (std::holds_alternative<int64_t>(data) || std::holds_alternative<Scaled>(data) ||
                std::holds_alternative<double>(data) || std::holds_alternative<bool>(data))
                number = value.AsFloat();
            else if (const auto parsed = ParseDouble(value.AsString()))
                number = *parsed;
            else
                return fmt::format("'{}' is not a number", value.AsString());
            // FLOAT stores the double narrowed to float.
            if (desc.ElementType == SqlType::Float) store(static_cast<float>(number));
            else store(number);
            return {};
        }
        case SqlType::Text:
        case SqlType::Varying: {
            std::string converted;
            std::string_view text;
            if (auto* v = std::get_if<std::string>(&data)) text = *v;
            else if (auto* b = std::get_if<Value::BlobData>(&data)) text = b->Data;
            else text = converted = value.AsString();
            // The limit is in bytes, not characters, so multi-byte texts fill an element sooner.
            const auto room = static_cast<size_t>(desc.Length);
            if (text.size() > room)
                return fmt::format("a text of {} bytes is longer than the element's {} bytes", text.size(), room);
            // A zero byte would end a VARCHAR element early, since such an element travels
            // zero-terminated.
            if (desc.ElementType == SqlType::Varying && text.find('\0') != std::string_view::npos)
                return "a VARCHAR array element cannot hold a zero byte";
            std::memcpy(out, text.data(), text.size());
            // CHAR pads with blanks, except in OCTETS, which pads with zero bytes. VARCHAR always
            // pads with zeros, which also terminate it. The padding runs to ElementBytes, which is
            // two bytes past Length for VARCHAR.
            const char pad = desc.ElementType == SqlType::Text && (desc.CharacterSet & 0xFF) != kOctets ? ' ' : '\0';
            std::memset(out + text.size(), pad, ElementBytes(desc) - text.size());
            return {};
        }
        case SqlType::TypeDate:
        case SqlType::TypeTime:
        case SqlType::Timestamp: {
            // A timestamp gives its date or time; a date is a timestamp at midnight.
            const auto* stamp = std::get_if<Timestamp>(&data);
            // A Date or a Time is used directly; a Timestamp supplies both parts.
            const auto* date = stamp ? &stamp->D : std::get_if<Date>(&data);
            const auto* time = stamp ? &stamp->T : std::get_if<Time>(&data);
            if (desc.ElementType == SqlType::TypeDate && date) store(EncodeDate(*date));
            else if (desc.ElementType == SqlType::TypeTime && time) store(EncodeTime(*time));
            else if (desc.ElementType == SqlType::Timestamp && date)
                store(ISC_TIMESTAMP{EncodeDate(*date), stamp ? EncodeTime(stamp->T) : 0});
            else break;
            return {};
        }
        case SqlType::Boolean:
            // BOOLEAN takes only booleans and integers, and any nonzero integer is true.
            if (auto* b = std::get_if<bool>(&data)) *out = *b ? 1 : 0;
            else if (auto* v = std::get_if<int64_t>(&data)) *out = *v != 0 ? 1 : 0;
            else break;
            return {};
        default:
            return "the element type is not supported";
    }
    return fmt::format("{} does not convert to the element type", value.AsString());
}

// "INTEGER" etc. for messages.
std::string TypeName(int type) {
    // Names the base SQL type for messages; a code with no name prints as its number.
    switch (type) {
        case SQL_TEXT: return "CHAR";
        case SQL_VARYING: return "VARCHAR";
        case SQL_SHORT: return "SMALLINT";
        case SQL_LONG: return "INTEGER";
        case SQL_INT64: return "BIGINT";
        case SQL_FLOAT: return "FLOAT";
        case SQL_DOUBLE: case SQL_D_FLOAT: return "DOUBLE PRECISION";
        case SQL_TIMESTAMP: return "TIMESTAMP";
        case SQL_BLOB: return "BLOB";
        case SQL_ARRAY: return "ARRAY";
        case SQL_TYPE_TIME: return "TIME";
        case SQL_TYPE_DATE: return "DATE";
        case SQL_BOOLEAN: return "BOOLEAN";
        default: return fmt::format("{}", type);
    }
}


}  // namespace

// Holds the descriptors and buffers of one prepared statement, and the per-parameter state that
// must last between executions. Self is the owning Statement, and Api_ holds the library's entry
// points, fetched once.
struct Statement::Impl {
    // One input variable: its declared shape and the buffer it is bound from.
    // A value is bound in the declared shape where it converts on the client;
    // otherwise in its own shape, and the server converts it (or reports why
    // it cannot). A shape kept from row to row keeps the message format stable.
    struct Param {
        // The parameter's current shape. It starts as the declared shape and changes as values of
        // other kinds are bound.
        short Type = 0, Scale = 0, SubType = 0, Length = 0;
        // The storage var.sqldata points into; it only ever grows.
        std::string Buffer;
        // The null indicator that var.sqlind points at; -1 means NULL.
        short Null = 0;
        // Arrays of texts: the column's own character set and the names of
        // that set and of the connection's.
        int StoredCharset = 0;
        std::string StoredCharsetName, ConnectionCharsetName;
        // Arrays of texts: the character set the elements' texts come in
        // (SetTextCharset); -1: the connection's.
        int ElementCharset = -1;
        // The statement that converts an element's text on the server, for
        // the character sets it was prepared for.
        std::unique_ptr<Statement> Convert;
        // The character sets Convert was prepared for. A different pair makes ConvertText prepare
        // a new statement.
        int ConvertFrom = -1;
        std::string ConvertInto;
    };

    Impl(Statement& owner) : Self(owner), Api_(owner.FAtt.Library().api()) {}

    Statement& Self;
    const Api& Api_;
    SqlDa Out, In;
    // int64 elements give every column slot 8-byte alignment. Prepare points each output
    // variable's sqldata into this buffer.
    std::vector<int64_t> OutData;  // column buffers, 8-byte aligned slices
    std::vector<short> OutNulls;
    std::vector<Param> Params;
    // Holds a text form only while BindText or BindBlob copies it into the parameter's own
    // storage.
    std::string Scratch;           // text form of a value bound to a text parameter
    std::string Segment;           // blob read buffer
    std::string Slice, SliceText;  // array slice buffers
    bool PendingRow = false;       // EXECUTE PROCEDURE row not yet handed out by Fetch

    void Prepare(const std::string& sql);
    std::shared_ptr<const ArrayDesc> LookupArray(const Column& column);
    void StoredCharset(const Column& column, Param& param);
    void ReadRow();
    void ReadArray(size_t column, ISC_QUAD id, Value::Storage& storage);
    void BindArray(XSQLVAR& var, Param& param, size_t index, const Value::ArrayData& array);
    std::string ConvertText(Param& param, std::string_view text, int from, const std::string& into);
    void ReadBlob(ISC_QUAD id, std::string& into);
    ISC_QUAD WriteBlob(std::string_view bytes);
    void Bind(const std::vector<Value>& values);
    void BindValue(size_t index, const Value& value);
    void BindNatural(XSQLVAR& var, Param& param, const Value& value);

    char* Shape(XSQLVAR& var, Param& param, int type, size_t length, size_t bytes, int scale,
                int subType) {
        // Points VAR at PARAM's buffer with the given type, length, scale and subtype, growing the
        // buffer when needed, and clears the null flag. sqldata is reset on every call because
        // growing the buffer can move it. The nullable bit is always set, so the client honours
        // sqlind.
        if (param.Buffer.size() < bytes) param.Buffer.resize(bytes);
        var.sqltype = static_cast<ISC_SHORT>(type | 1);
        var.sqllen = static_cast<ISC_SHORT>(length);
        var.sqlscale = static_cast<ISC_SHORT>(scale);
        var.sqlsubtype = static_cast<ISC_SHORT>(subType);
        var.sqldata = param.Buffer.data();
        var.sqlind = &param.Null;
        param.Null = 0;
        return param.Buffer.data();
    }
    void BindInt64(XSQLVAR& var, Param& param, int64_t value, int scale) {
        // Any integer goes as BIGINT with its own scale, whatever the declared integer width:
        // 12.50 goes as 1250 at scale -2.
        std::memcpy(Shape(var, param, SQL_INT64, 8, 8, scale, 0), &value, 8);
    }
    void BindDouble(XSQLVAR& var, Param& param, double value) {
        std::memcpy(Shape(var, param, SQL_DOUBLE, 8, 8, 0, 0), &value, 8);
    }
    void BindBool(XSQLVAR& var, Param& param, bool value) {
        *Shape(var, param, SQL_BOOLEAN, 1, 1, 0, 0) = value ? 1 : 0;
    }
    void BindText(XSQLVAR& var, Param& param, size_t index, std::string_view text, int subType,
                  size_t minLength) {
        // Binds as VARYING. The declared length is kept when the text is shorter, which keeps the
        // message format the same from row to row, and it grows to fit a longer text. Example: for
        // VARCHAR(10), "abc" goes with sqllen 10 and a 20-byte text with sqllen 20.
        if (text.size() > kMaxVarying)
            throw Error(fmt::format("Parameter {}: a text of {} bytes is longer than {} bytes",
                                    index + 1, text.size(), kMaxVarying));
        const size_t length = std::clamp(minLength, text.size(), kMaxVarying);
        char* data = Shape(var, param, SQL_VARYING, length, length + 2, 0, subType);
        // VARYING data starts with a two-byte length in host order, followed by the bytes.
        const auto size = static_cast<uint16_t>(text.size());
        std::memcpy(data, &size, 2);
        if (!text.empty()) std::memcpy(data + 2, text.data(), text.size());
    }
    // A text blob's character set travels in the scale.
    void BindBlob(XSQLVAR& var, Param& param, std::string_view bytes, int subType, int charset) {
        // The bytes go into a new blob first; only its id travels in the message.
        const ISC_QUAD id = WriteBlob(bytes);
        std::memcpy(Shape(var, param, SQL_BLOB, 8, 8, charset, subType), &id, sizeof id);
    }
    template <class T>
    void BindPod(XSQLVAR& var, Param& param, int type, const T& value) {
        // Copies a fixed-size value, such as an encoded date, into a buffer of exactly its size.
        std::memcpy(Shape(var, param, type, sizeof value, sizeof value, 0, 0), &value, sizeof value);
    }
};

void Statement::Impl::Prepare(const std::string& sql) {
    ISC_STATUS_ARRAY status{};
    // Starts with room for 16 columns. When the statement has more, it is described again into a
    // descriptor of the right size.
    Out.Resize(16);
    Api_.isc_dsql_prepare(status, Self.FTr.Handle(), &Self.FHandle, 0, sql.c_str(),
                          static_cast<unsigned short>(Self.FAtt.Dialect()), Out.get());
    Check(Api_, status);
    if (Out.get()->sqld > Out.get()->sqln) {
        Out.Resize(Out.get()->sqld);
        Api_.isc_dsql_describe(status, &Self.FHandle, SQLDA_VERSION1, Out.get());
        Check(Api_, status);
    }
    // Input starts with room for 8 variables and is resized the same way.
    In.Resize(8);
    Api_.isc_dsql_describe_bind(status, &Self.FHandle, SQLDA_VERSION1, In.get());
    Check(Api_, status);
    if (In.get()->sqld > In.get()->sqln) {
        In.Resize(In.get()->sqld);
        Api_.isc_dsql_describe_bind(status, &Self.FHandle, SQLDA_VERSION1, In.get());
        Check(Api_, status);
    }

    // The statement type decides how Execute runs it: an EXECUTE PROCEDURE with outputs returns
    // its row at once instead of opening a cursor.
    const char item = isc_info_sql_stmt_type;
    char info[16] = {};
    Api_.isc_dsql_sql_info(status, &Self.FHandle, 1, &item, sizeof info, info);
    Check(Api_, status);
    // If the reply lacks the item, FType keeps its previous value.
    if (info[0] == item) Self.FType = static_cast<int>(ReadLe(info + 3, ReadLe16(info + 1)));

    // Output buffers: one allocation for all columns.
    XSQLDA* out = Out.get();
    const int columns = out->sqld;
    std::vector<size_t> offsets(static_cast<size_t>(columns));
    size_t total = 0;
    for (int i = 0; i < columns; ++i) {
        const XSQLVAR& var = out->sqlvar[i];
        offsets[i] = total;
        // Each column takes its data size rounded up to whole 8 bytes, at least 8. Example: an
        // INTEGER and then a VARCHAR(10) take 8 and 16 bytes, at offsets 0 and 8, for a total of
        // 24.
        total += (std::max<size_t>(DataSize(var.sqltype & ~1, var.sqllen), 1) + 7) / 8 * 8;
    }
    // One extra element keeps the buffer non-empty even with no columns. OutData is not resized
    // after this, so the sqldata pointers set below stay valid.
    OutData.assign(total / 8 + 1, 0);
    OutNulls.assign(static_cast<size_t>(columns), 0);
    Self.FColumns.reserve(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        XSQLVAR& var = out->sqlvar[i];
        var.sqldata = reinterpret_cast<char*>(OutData.data()) + offsets[i];
        var.sqlind = &OutNulls[i];
        Self.FColumns.push_back(Describe(var));
        // Array columns look up their shape now, because reading a row needs it.
        if (Self.FColumns.back().IsArray()) Self.FColumns.back().Array = LookupArray(Self.FColumns.back());
    }
    Self.FRow.resize(static_cast<size_t>(columns));

    // Input variables start in their declared shape.
    XSQLDA* in = In.get();
    Params.resize(static_cast<size_t>(in->sqld));
    Self.FParams.reserve(Params.size());
    for (int i = 0; i < in->sqld; ++i) {
        XSQLVAR& var = in->sqlvar[i];
        Self.FParams.push_back(Describe(var));
        Param& param = Params[i];
        if (Column& column = Self.FParams.back(); column.IsArray()) {
            column.Array = LookupArray(column);
            // Text array parameters also learn the column's stored character set, which
            // BindArray's conversion rules need.
            if (column.Array && IsText(column.Array->ElementType)) StoredCharset(column, param);
        }
        param.Type = static_cast<short>(var.sqltype & ~1);
        param.Scale = var.sqlscale;
        param.SubType = var.sqlsubtype;
        param.Length = var.sqllen;
        // Each parameter starts in its declared shape with a buffer of at least 8 bytes, so a
        // later BIGINT, DOUBLE or BOOLEAN binds without growing it.
        Shape(var, param, param.Type, static_cast<size_t>(param.Length),
              std::max<size_t>(DataSize(param.Type, param.Length), 8), param.Scale, param.SubType);
    }
}

void Statement::Impl::ReadRow() {
    XSQLDA* out = Out.get();
    for (int i = 0; i < out->sqld; ++i) {
        const XSQLVAR& var = out->sqlvar[i];
        Value::Storage& storage = Self.FRow[i].MutableData();
        // A value is NULL only when the column is nullable and its indicator is negative.
        if ((var.sqltype & 1) && *var.sqlind < 0) {
            storage.emplace<std::monostate>();
            continue;
        }
        const char* data = var.sqldata;
        switch (var.sqltype & ~1) {
            case SQL_TEXT: AssignText(storage, data, static_cast<size_t>(var.sqllen)); break;
            // A VARYING column starts with a two-byte length in host order.
            case SQL_VARYING: AssignText(storage, data + 2, LoadRaw<uint16_t>(data)); break;
            case SQL_SHORT: AssignNumber(storage, LoadRaw<int16_t>(data), var.sqlscale); break;
            case SQL_LONG: AssignNumber(storage, LoadRaw<int32_t>(data), var.sqlscale); break;
            case SQL_INT64: AssignNumber(storage, LoadRaw<int64_t>(data), var.sqlscale); break;
            case SQL_FLOAT: storage = static_cast<double>(LoadRaw<float>(data)); break;
            case SQL_DOUBLE: case SQL_D_FLOAT: storage = LoadRaw<double>(data); break;
            case SQL_TYPE_DATE: storage = DecodeDate(LoadRaw<ISC_DATE>(data)); break;
            case SQL_TYPE_TIME: storage = DecodeTime(LoadRaw<ISC_TIME>(data)); break;
            case SQL_TIMESTAMP: {
                const auto stamp = LoadRaw<ISC_TIMESTAMP>(data);
                storage = Timestamp{DecodeDate(stamp.timestamp_date), DecodeTime(stamp.timestamp_time)};
                break;
            }
            case SQL_BOOLEAN: storage = *data != 0; break;
            case SQL_NULL: storage.emplace<std::monostate>(); break;
            case SQL_BLOB: {
                // Reuses a blob value already in the slot. The content is read at once, so the row
                // keeps its data after the cursor moves on.
                auto* blob = std::get_if<Value::BlobData>(&storage);
                if (blob == nullptr) blob = &storage.emplace<Value::BlobData>();
                blob->SubType = var.sqlsubtype;
                ReadBlob(LoadRaw<ISC_QUAD>(data), blob->Data);
                break;
            }
            // An array is read whole, by its id.
            case SQL_ARRAY: ReadArray(static_cast<size_t>(i), LoadRaw<ISC_QUAD>(data), storage); break;
            default:
                throw Error(fmt::format("Column {}: the data type {} is not supported",
                                        Self.FColumns[i].Name, var.sqltype & ~1));
        }
    }
}

namespace {

// Closes (or, after a failure, cancels) an open blob.
class BlobGuard {
public:
    // Holds a reference to the caller's handle, so the guard sees the zero that Close writes.
    BlobGuard(const Api& api, isc_blob_handle& handle) : FApi(api), FHandle(handle) {}
    ~BlobGuard() {
        // If Close was never reached because reading or writing threw, the blob is cancelled and
        // errors are ignored.
        if (FHandle == 0) return;
        ISC_STATUS_ARRAY status{};
        FApi.isc_cancel_blob(status, &FHandle);
    }
    void Close() {
        // A failure throws before the handle is zeroed, which leaves the destructor to cancel the
        // blob.
        ISC_STATUS_ARRAY status{};
        FApi.isc_close_blob(status, &FHandle);
        Check(FApi, status);
        FHandle = 0;
    }

private:
    const Api& FApi;
    isc_blob_handle& FHandle;
};

}  // namespace

void Statement::Impl::ReadBlob(ISC_QUAD id, std::string& into) {
    // Reads the whole blob into INTO segment by segment, through a reusable buffer of kReadSegment
    // bytes.
    ISC_STATUS_ARRAY status{};
    isc_blob_handle handle = 0;
    Api_.isc_open_blob2(status, Self.FAtt.Handle(), Self.FTr.Handle(), &handle, &id, 0, nullptr);
    Check(Api_, status);
    BlobGuard guard(Api_, handle);
    if (Segment.size() < kReadSegment) Segment.resize(kReadSegment);
    into.clear();
    for (;;) {
        unsigned short length = 0;
        Api_.isc_get_segment(status, &handle, &length, kReadSegment, Segment.data());
        // isc_segment: the segment was longer than the buffer; the rest follows.
        if (!Failed(status) || status[1] == isc_segment) {
            into.append(Segment.data(), length);
            continue;
        }
        // isc_segstr_eof ends the loop normally. Any other error throws, and the guard cancels the
        // blob.
        if (status[1] == isc_segstr_eof) break;
        ThrowStatus(Api_, status);
    }
    guard.Close();
}

ISC_QUAD Statement::Impl::WriteBlob(std::string_view bytes) {
    // Creates a blob in the statement's transaction and writes it in pieces of at most kMaxSegment
    // bytes; empty input makes an empty blob. Example: 70,000 bytes go as 32767, 32767 and 4466.
    ISC_STATUS_ARRAY status{};
    isc_blob_handle handle = 0;
    ISC_QUAD id{};
    Api_.isc_create_blob2(status, Self.FAtt.Handle(), Self.FTr.Handle(), &handle, &id, 0, nullptr);
    Check(Api_, status);
    BlobGuard guard(Api_, handle);
    for (size_t offset = 0; offset < bytes.size(); offset += kMaxSegment) {
        const size_t length = std::min(kMaxSegment, bytes.size() - offset);
        Api_.isc_put_segment(status, &handle, static_cast<unsigned short>(length), bytes.data() + offset);
        Check(Api_, status);
    }
    guard.Close();
    return id;
}

void Statement::Impl::Bind(const std::vector<Value>& values) {
    // The count must match exactly, and values are bound in order.
    if (values.size() != Params.size())
        throw Error(fmt::format("The statement has {} parameters, {} values were given", Params.size(),
                                values.size()));
    for (size_t i = 0; i < values.size(); ++i) BindValue(i, values[i]);
}

void Statement::Impl::BindValue(size_t index, const Value& value) {
    XSQLVAR& var = In.get()->sqlvar[index];
    Param& param = Params[index];
    if (value.IsNull()) {
        // The shape of the previous row stays; its buffer is still valid.
        param.Null = -1;
        return;
    }
    const Value::Storage& data = value.Data();
    // Array parameters take only arrays, and an array is refused for every other parameter type.
    if (param.Type == SQL_ARRAY) {
        if (auto* array = std::get_if<Value::ArrayData>(&data)) return BindArray(var, param, index, *array);
        throw Error(fmt::format("Parameter {}: {} is no array, and the parameter takes only arrays", index + 1,
                                value.AsString()));
    }
    if (std::holds_alternative<Value::ArrayData>(data))
        throw Error(fmt::format("Parameter {}: an array cannot be bound to a parameter of type {}", index + 1,
                                TypeName(param.Type)));
    // First tries the declared shape, when the value converts on the client. Every break below
    // falls through to BindNatural, which sends the value in its own type.
    switch (param.Type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            std::optional<int64_t> exact;
            // Every numeric source is made exact at the declared scale. Example: NUMERIC(9,2) with
            // 3 gives 300, and Scaled 1005 at -3 gives 101.
            if (auto* v = std::get_if<int64_t>(&data)) exact = Rescale(*v, 0, param.Scale);
            else if (auto* s = std::get_if<Scaled>(&data)) exact = Rescale(s->Value, s->Scale, param.Scale);
            else if (auto* b = std::get_if<bool>(&data)) exact = Rescale(*b ? 1 : 0, 0, param.Scale);
            else if (auto* d = std::get_if<double>(&data)) {
                const double scaled = std::round(*d * std::pow(10.0, -param.Scale));
                if (std::abs(scaled) < 9.2e18) exact = static_cast<int64_t>(scaled);
            }
            if (exact) return BindInt64(var, param, *exact, param.Scale);
            // A text or a date, or a number out of range, goes in its own type.
            break;  // out of range or not a number: the server decides
        }
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            // Only numbers and booleans convert here; a text meant for a DOUBLE goes as text.
            if (std::holds_alternative<int64_t>(data) || std::holds_alternative<Scaled>(data) ||
                std::holds_alternative<double>(data) || std::holds_alternative<bool>(data))
                return BindDouble(var, param, value.AsFloat());
            break;
        case SQL_BOOLEAN:
            // BOOLEAN takes booleans and integers; other kinds go in their own type.
            if (auto* b = std::get_if<bool>(&data)) return BindBool(var, param, *b);
            if (auto* v = std::get_if<int64_t>(&data)) return BindBool(var, param, *v != 0);
            break;
        case SQL_TEXT:
        case SQL_VARYING:
            // A text binds as text, and so does a blob's content; any other kind binds as its text
            // form, such as a date as YYYY-MM-DD. The parameter's subtype, its character set, is
            // kept.
            if (auto* text = std::get_if<std::string>(&data))
                return BindText(var, param, index, *text, param.SubType, static_cast<size_t>(param.Length));
            if (auto* blob = std::get_if<Value::BlobData>(&data))
                return BindText(var, param, index, blob->Data, param.SubType, static_cast<size_t>(param.Length));
            Scratch = value.AsString();
            return BindText(var, param, index, Scratch, param.SubType, static_cast<size_t>(param.Length));
        case SQL_BLOB:
            // Any kind goes into a new blob as its text form; the scale passes a text blob's
            // character set.
            if (auto* text = std::get_if<std::string>(&data)) return BindBlob(var, param, *text, param.SubType, param.Scale);
            if (auto* blob = std::get_if<Value::BlobData>(&data))
                return BindBlob(var, param, blob->Data, param.SubType, param.Scale);
            Scratch = value.AsString();
            return BindBlob(var, param, Scratch, param.SubType, param.Scale);
        default:
            break;
    }
    BindNatural(var, param, value);
}

void Statement::Impl::BindNatural(XSQLVAR& var, Param& param, const Value& value) {
    // The variable's position in the descriptor, which BindText uses in its messages.
    const size_t index = static_cast<size_t>(&var - In.get()->sqlvar);
    // Integers go as BIGINT at scale 0 and Scaled values as BIGINT at their scale. Texts go as
    // VARCHAR in character set NONE, and dates, times and timestamps encoded for the client.
    std::visit(Overloaded{
                   [&](std::monostate) { param.Null = -1; },
                   [&](int64_t v) { BindInt64(var, param, v, 0); },
                   [&](const Scaled& v) { BindInt64(var, param, v.Value, v.Scale); },
                   [&](double v) { BindDouble(var, param, v); },
                   [&](const std::string& v) { BindText(var, param, index, v, 0 /* NONE */, 0); },
                   [&](const Value::BlobData& v) { BindBlob(var, param, v.Data, v.SubType, 0); },
                   [&](const Date& v) { BindPod(var, param, SQL_TYPE_DATE, EncodeDate(v)); },
                   [&](const Time& v) { BindPod(var, param, SQL_TYPE_TIME, EncodeTime(v)); },
                   [&](const Timestamp& v) {
                       BindPod(var, param, SQL_TIMESTAMP, ISC_TIMESTAMP{EncodeDate(v.D), EncodeTime(v.T)});
                   },
                   [&](bool v) { BindBool(var, param, v); },
                   [&](const Value::ArrayData& v) { BindArray(var, param, index, v); },
               },
               value.Data());
}

// The shape of COLUMN's array: dimensions and element type from the
// catalogue (isc_array_lookup_bounds); a text element's length and character
// set as the connection sees them from the server's own description of one
// element, since a slice's texts are converted to the connection's character
// set.
std::shared_ptr<const ArrayDesc> Statement::Impl::LookupArray(const Column& column) {
    // Without both a relation and a field name the catalogue cannot be asked, so Array stays null.
    // Reading or binding such a column then fails with its own message.
    if (column.Relation.empty() || column.Field.empty()) return nullptr;
    ISC_ARRAY_DESC found{};
    ISC_STATUS_ARRAY status{};
    Api_.isc_array_lookup_bounds(status, Self.FAtt.Handle(), Self.FTr.Handle(), column.Relation.c_str(),
                                 column.Field.c_str(), &found);
    Check(Api_, status);
    auto desc = std::make_shared<ArrayDesc>();
    desc->ElementType = FromBlr(found.array_desc_dtype);
    // An element type with no mapping, or an array with no dimensions, is refused at prepare time.
    if (desc->ElementType == SqlType::Null || found.array_desc_dimensions < 1)
        throw Error(fmt::format("Array {}.{}: the element type {} with {} dimensions is not supported",
                                column.Relation, column.Field, int(found.array_desc_dtype),
                                found.array_desc_dimensions));
    desc->Scale = found.array_desc_scale;
    desc->Length = found.array_desc_length;
    // Dimensions are capped at the size of the description's bounds array.
    const int dimensions = std::min<int>(found.array_desc_dimensions, std::size(found.array_desc_bounds));
    for (int d = 0; d < dimensions; ++d)
        desc->Bounds.push_back({found.array_desc_bounds[d].array_bound_lower,
                                found.array_desc_bounds[d].array_bound_upper});
    if (IsText(desc->ElementType)) {
        // A prepared but never executed SELECT FIRST 0 of one element reports that element's
        // length and character set as the connection sees them. Each dimension is subscripted at
        // its lower bound, so bounds [1:3][0:2] give the subscript list [1,0].
        std::string sql = "SELECT FIRST 0 " + QuoteIdentifier(column.Field) + "[";
        for (int d = 0; d < dimensions; ++d) sql += fmt::format("{}{}", d ? "," : "", desc->Bounds[d].Lower);
        sql += "] FROM " + QuoteIdentifier(column.Relation);
        Statement element(Self.FAtt, Self.FTr, sql);
        desc->Length = element.Columns().at(0).Length;
        // A text column's subtype carries its character set id.
        desc->CharacterSet = element.Columns().at(0).SubType;
    }
    return desc;
}

// The character set COLUMN keeps its texts in (0 when it has none), and the
// names of that set and of the connection's.
void Statement::Impl::StoredCharset(const Column& column, Param& param) {
    // The first parameter is the connection's character set id, the low byte LookupArray saw. The
    // LEFT JOIN gives a NULL name when the field has no character set.
    Statement st(Self.FAtt, Self.FTr, R"(
SELECT F.RDB$CHARACTER_SET_ID, TRIM(S.RDB$CHARACTER_SET_NAME),
  (SELECT TRIM(C.RDB$CHARACTER_SET_NAME) FROM RDB$CHARACTER_SETS C WHERE C.RDB$CHARACTER_SET_ID = ?)
FROM RDB$RELATION_FIELDS R
JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE
LEFT JOIN RDB$CHARACTER_SETS S ON S.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID
WHERE R.RDB$RELATION_NAME = ? AND R.RDB$FIELD_NAME = ?)");
    st.Execute({Value::Int(column.Array->CharacterSet & 0xFF), Value::Text(column.Relation),
                Value::Text(column.Field)});
    // No matching field leaves the defaults: StoredCharset 0 and empty names.
    if (!st.Fetch()) return;
    // A NULL id reads as 0 through AsInteger.
    param.StoredCharset = st.Row()[0].AsInteger();
    param.StoredCharsetName = st.Row()[1].AsString();
    param.ConnectionCharsetName = st.Row()[2].AsString();
}

// Reads the whole array ID of COLUMN. A stored array can be shorter than its
// bounds (only its first elements were ever written): the rest reads as
// zero bytes, which is how the server reads them in SQL too.
void Statement::Impl::ReadArray(size_t column, ISC_QUAD id, Value::Storage& storage) {
    // Reading needs the shape LookupArray found; a column the server did not name cannot be read.
    const Column& described = Self.FColumns[column];
    if (!described.Array)
        throw Error(fmt::format("Column {}: the server does not name the table and field of this array, so its "
                                "elements cannot be read",
                                described.Name));
    const ArrayDesc& desc = *described.Array;
    const size_t bytes = ElementBytes(desc);
    const size_t count = desc.Count();
    // Reads the whole array, described as AS, into a zeroed buffer and returns how many bytes came
    // back, never more than the buffer holds. Elements never written stay zero and decode as zeros
    // or empty texts.
    const auto get = [&](const ArrayDesc& as, std::string& into) {
        into.assign(count * ElementBytes(as), '\0');
        ISC_ARRAY_DESC slice = SliceDesc(as, as.Bounds, described.Relation, described.Field);
        auto length = static_cast<ISC_LONG>(into.size());
        ISC_STATUS_ARRAY status{};
        Api_.isc_array_get_slice(status, Self.FAtt.Handle(), Self.FTr.Handle(), &id, &slice, into.data(), &length);
        Check(Api_, status);
        return std::min(static_cast<size_t>(std::max<ISC_LONG>(length, 0)), into.size());
    };
    get(desc, Slice);

    auto* array = std::get_if<Value::ArrayData>(&storage);
    if (array == nullptr) array = &storage.emplace<Value::ArrayData>();
    array->Desc = described.Array;
    array->Elements.resize(count);
    // Elements decode in storage order, last subscript fastest, matching ArrayData::At.
    for (size_t i = 0; i < count; ++i) DecodeElement(desc, Slice.data() + i * bytes, array->Elements[i].MutableData());

    if (desc.ElementType != SqlType::Varying) return;
    // A VARCHAR element stops at its first zero byte on the way through the
    // client. The same slice as CHAR shows whether a shorter element goes on
    // after a zero byte: such an element cannot be carried, and is no silent
    // cut. CHAR pads with blanks, or with zero bytes in OCTETS, where only
    // the bytes after the first zero byte tell (zero bytes at the end of an
    // OCTETS element cannot be seen).
    ArrayDesc fixed = desc;
    // The same length and bounds read as CHAR, so elements arrive padded and the bytes after a
    // first zero byte can be seen.
    fixed.ElementType = SqlType::Text;
    const auto width = static_cast<size_t>(std::max(fixed.Length, 1));
    // Only elements fully returned by the CHAR read are checked.
    const size_t read = get(fixed, SliceText) / width;
    const bool zeroPadded = (desc.CharacterSet & 0xFF) == kOctets;
    for (size_t i = 0; i < std::min(read, count); ++i) {
        const size_t length = std::get<std::string>(array->Elements[i].Data()).size();
        // An element that already fills its width cannot have been cut.
        if (length >= width) continue;
        const std::string_view rest(SliceText.data() + i * width + length, width - length);
        // Example with width 5, where the VARCHAR read gave "ab". The CHAR bytes a, b, zero, c, d
        // put a zero right after the text, so the element was cut; a, b and three blanks are fine.
        // In OCTETS, a and b followed by three zeros pass, while a, b, zero, c, zero is cut.
        const bool cut = zeroPadded ? rest.find_first_not_of('\0') != std::string_view::npos : rest.front() == '\0';
        if (cut)
            throw Error(fmt::format("Column {}: the VARCHAR array element {} holds a zero byte, which the client "
                                    "cannot read",
                                    described.Name, Subscripts(desc.Bounds, i)));
    }
}

// Writes ARRAY into a new array of the parameter's column and binds its id.
// The elements take the column's element type; the bounds are the array's
// own, so the server refuses a subscript outside the column's bounds.
void Statement::Impl::BindArray(XSQLVAR& var, Param& param, size_t index, const Value::ArrayData& array) {
    // The target shape comes from the prepared parameter.
    const Column& target = Self.FParams[index];
    if (target.Type != SqlType::Array)
        throw Error(fmt::format("Parameter {}: an array cannot be bound to a parameter of type {}", index + 1,
                                TypeName(param.Type)));
    if (!target.Array)
        throw Error(fmt::format("Parameter {}: the server does not name the column of this array parameter",
                                index + 1));
    // The value's own bounds must account for its elements exactly.
    if (!array.Desc || array.Elements.size() != array.Desc->Count())
        throw Error(fmt::format("Parameter {}: the array's elements do not match its bounds", index + 1));
    const ArrayDesc& desc = *target.Array;
    const std::vector<ArrayBound>& bounds = array.Desc->Bounds;
    if (bounds.size() != desc.Bounds.size())
        throw Error(fmt::format("Parameter {}: an array of {} dimensions cannot be stored in {}.{}, which has {}",
                                index + 1, bounds.size(), target.Relation, target.Field, desc.Bounds.size()));
    // Texts: a text bound in another character set is converted into the
    // connection's by the server first. The server stores the elements of a
    // column whose character set is the connection's as they come; into a
    // column of another character set it converts some elements and stores
    // others unconverted (measured with VARCHAR and CHAR elements), so a
    // text beyond ASCII is refused there rather than stored wrong. NONE and
    // OCTETS bytes go as they are.
    const int connection = desc.CharacterSet & 0xFF;
    // Element texts are in the set given by SetTextCharset, or in the connection's when none was
    // set.
    const int from = param.ElementCharset >= 0 ? param.ElementCharset : connection;
    // The rules apply only to text elements of a column whose set is neither NONE nor OCTETS.
    // convert holds when both sets are real and differ; asciiOnly holds when the column's set is
    // not the connection's. Example: a UTF8 connection writing to a column in another set makes
    // asciiOnly true.
    const bool text = IsText(desc.ElementType) && param.StoredCharset > kOctets;
    const bool convert = text && from > kOctets && connection > kOctets && from != connection;
    const bool asciiOnly = text && param.StoredCharset != connection;
    const size_t bytes = ElementBytes(desc);
    // The slice starts zeroed, and each element is encoded into its own slot.
    Slice.assign(array.Elements.size() * bytes, '\0');
    for (size_t i = 0; i < array.Elements.size(); ++i) {
        char* element = Slice.data() + i * bytes;
        const Value* value = &array.Elements[i];
        Value converted;
        const auto* chars = std::get_if<std::string>(&value->Data());
        // Only texts can go beyond ASCII, so numbers and dates never trigger these rules.
        const bool beyondAscii = chars != nullptr && std::any_of(chars->begin(), chars->end(), [](char c) {
                                     return static_cast<unsigned char>(c) >= 0x80;
                                 });
        if (beyondAscii && asciiOnly)
            throw Error(fmt::format(
                "Parameter {}: element {} of the array for {}.{}: the server does not store texts beyond ASCII "
                "in array elements of a column in character set {} reliably from a connection in {}",
                index + 1, Subscripts(bounds, i), target.Relation, target.Field, param.StoredCharsetName,
                param.ConnectionCharsetName));
        if (convert && beyondAscii) {
            try {
                // The converted bytes replace the element only for encoding; the caller's array is
                // left unchanged.
                converted = Value::Text(ConvertText(param, *chars, from, param.ConnectionCharsetName));
            } catch (const Error& e) {
                // Rethrown with the element's subscripts, keeping the SQL and GDS codes.
                throw Error(fmt::format("Parameter {}: element {} of the array for {}.{}: {}", index + 1,
                                        Subscripts(bounds, i), target.Relation, target.Field, e.what()),
                            e.SqlCode(), e.GdsCode());
            }
            value = &converted;
        }
        const std::string problem = EncodeElement(desc, *value, element);
        if (!problem.empty())
            throw Error(fmt::format("Parameter {}: element {} of the array for {}.{}: {}", index + 1,
                                    Subscripts(bounds, i), target.Relation, target.Field, problem));
    }
    // The id starts at zero; isc_array_put_slice creates a new array and writes its id here.
    ISC_QUAD id{};
    const auto put = [&](const std::vector<ArrayBound>& ABounds, char* AData, size_t ABytes) {
        ISC_ARRAY_DESC slice = SliceDesc(desc, ABounds, target.Relation, target.Field);
        auto length = static_cast<ISC_LONG>(ABytes);
        ISC_STATUS_ARRAY status{};
        Api_.isc_array_put_slice(status, Self.FAtt.Handle(), Self.FTr.Handle(), &id, &slice, AData, &length);
        try {
            Check(Api_, status);
        } catch (const Error& e) {
            throw Error(fmt::format("Parameter {}: the array for {}.{}: {}", index + 1, target.Relation,
                                    target.Field, e.what()),
                        e.SqlCode(), e.GdsCode());
        }
    };
    // The bounds are the value's own, so a subscript outside the column's bounds is for the server
    // to refuse.
    put(bounds, Slice.data(), Slice.size());
    // Only the 8-byte id travels in the message.
    std::memcpy(Shape(var, param, SQL_ARRAY, 8, 8, 0, 0), &id, sizeof id);
}

// TEXT, whose bytes are in character set FROM, as the bytes of the
// character set named INTO, converted by the server (which refuses a
// character INTO does not have, with its message).
std::string Statement::Impl::ConvertText(Param& param, std::string_view text, int from, const std::string& into) {
    // Reuses the prepared conversion while the pair of sets stays the same; otherwise a new
    // statement is prepared. The inner cast to VARCHAR(kMaxVarying / 4) in set INTO does the
    // conversion, and the outer cast to OCTETS returns INTO's bytes as they are.
    if (!param.Convert || param.ConvertFrom != from || param.ConvertInto != into) {
        param.Convert.reset();
        param.Convert = std::make_unique<Statement>(
            Self.FAtt, Self.FTr,
            fmt::format("SELECT CAST(CAST(? AS VARCHAR({}) CHARACTER SET {}) AS VARCHAR({}) CHARACTER SET OCTETS) "
                        "FROM RDB$DATABASE",
                        kMaxVarying / 4, QuoteIdentifier(into), kMaxVarying));
        // The parameter's subtype tells the server that the text comes in set FROM.
        param.Convert->SetTextCharset(0, from);
        param.ConvertFrom = from;
        param.ConvertInto = into;
    }
    param.Convert->Execute({Value::Text(std::string(text))});
    std::string result;
    // No row gives an empty result. The cursor is closed so the next Execute starts fresh.
    if (param.Convert->Fetch()) result = param.Convert->Row().at(0).AsString();
    param.Convert->CloseCursor();
    return result;
}

Statement::Statement(Attachment& att, Transaction& tr, const std::string& sql)
    : FAtt(att), FTr(tr), FImpl(std::make_unique<Impl>(*this)) {
    const Api& api = att.Library().api();
    ISC_STATUS_ARRAY status{};
    // Allocating and preparing are separate steps, so a failed allocation leaves nothing to free.
    api.isc_dsql_allocate_statement(status, att.Handle(), &FHandle);
    if (Failed(status)) {
        FHandle = 0;
        ThrowStatus(api, status);
    }
    try {
        FImpl->Prepare(sql);
    } catch (...) {
        // A failed prepare drops the handle here, because the destructor never runs for a
        // constructor that throws.
        api.isc_dsql_free_statement(status, &FHandle, DSQL_drop);
        FHandle = 0;
        throw;
    }
}

Statement::~Statement() {
    // Frees the statement without checking the status.
    if (FHandle == 0) return;
    ISC_STATUS_ARRAY status{};
    FImpl->Api_.isc_dsql_free_statement(status, &FHandle, DSQL_drop);
}

void Statement::Execute(const std::vector<Value>& params) {
    const Api& api = FAtt.Library().api();
    // Executing again first closes any cursor still open, ignoring errors.
    if (FCursorOpen) {
        // The transaction may have closed it already (commit): nothing to report.
        ISC_STATUS_ARRAY status{};
        api.isc_dsql_free_statement(status, &FHandle, DSQL_close);
        FCursorOpen = false;
    }
    FImpl->PendingRow = false;
    FImpl->Bind(params);
    // No descriptor is passed when there are no parameters.
    const XSQLDA* in = FParams.empty() ? nullptr : FImpl->In.get();
    ISC_STATUS_ARRAY status{};
    // An EXECUTE PROCEDURE with outputs returns its row in the execute call. The row is decoded
    // now and handed out by the next Fetch.
    if (FType == isc_info_sql_stmt_exec_procedure && !FColumns.empty()) {
        api.isc_dsql_execute2(status, FTr.Handle(), &FHandle, SQLDA_VERSION1, in, FImpl->Out.get());
        Check(api, status);
        FImpl->ReadRow();
        FImpl->PendingRow = true;
        return;
    }
    api.isc_dsql_execute(status, FTr.Handle(), &FHandle, SQLDA_VERSION1, in);
    Check(api, status);
    // Any statement with columns has an open cursor after executing; one without columns needs no
    // Fetch.
    FCursorOpen = !FColumns.empty();
}

bool Statement::Fetch() {
    // A pending procedure row is returned once; after it, Fetch gives false because no cursor was
    // opened.
    if (FImpl->PendingRow) {
        FImpl->PendingRow = false;
        return true;
    }
    if (!FCursorOpen) return false;
    const Api& api = FAtt.Library().api();
    ISC_STATUS_ARRAY status{};
    const ISC_STATUS result = api.isc_dsql_fetch(status, &FHandle, SQLDA_VERSION1, FImpl->Out.get());
    // 100 is the client's end-of-cursor result. The cursor is closed and false returned, so later
    // calls give false without asking the client.
    if (result == 100) {
        CloseCursor();
        return false;
    }
    Check(api, status);
    FImpl->ReadRow();
    return true;
}

void Statement::SetTextCharset(size_t index, int charset) {
    // Only the low byte of CHARSET, the character set id, is kept. Parameter types other than
    // text, text BLOB and array ignore the call.
    if (index >= FImpl->Params.size())
        throw Error(fmt::format("The statement has {} parameters, not {}", FImpl->Params.size(), index + 1));
    auto& param = FImpl->Params[index];
    // A text's character set travels in its subtype, a text BLOB's in its
    // scale; an array's texts are converted as they are written.
    if (param.Type == SQL_ARRAY)
        param.ElementCharset = charset & 0xFF;
    else if (param.Type == SQL_TEXT || param.Type == SQL_VARYING)
        param.SubType = static_cast<short>(charset & 0xFF);
    else if (param.Type == SQL_BLOB && param.SubType == 1)
        param.Scale = static_cast<short>(charset & 0xFF);
}

int64_t Statement::AffectedRows() {
    const Api& api = FAtt.Library().api();
    // Sums the rows changed by the last execution, counting inserts, updates and deletes; selected
    // rows are left out. Returns -1 when the reply lacks the item.
    const char item = isc_info_sql_records;
    char buffer[128] = {};
    ISC_STATUS_ARRAY status{};
    api.isc_dsql_sql_info(status, &FHandle, 1, &item, sizeof buffer, buffer);
    Check(api, status);
    if (buffer[0] != item) return -1;
    // Reply: item, length, then (counter, length, value) groups up to isc_info_end.
    const char* p = buffer + 3;
    // The walk stops at the reported length or the end of the buffer, whichever comes first.
    const char* end = p + std::min<int>(ReadLe16(buffer + 1), static_cast<int>(sizeof buffer) - 3);
    int64_t changed = 0;
    while (p + 3 <= end && *p != isc_info_end) {
        const char counter = *p;
        const int length = ReadLe16(p + 1);
        // Example: a group holding the insert counter, length 4 and value 3 adds 3; a select-count
        // group is skipped by its length.
        const int64_t count = ReadLe(p + 3, length);
        if (counter == isc_info_req_insert_count || counter == isc_info_req_update_count ||
            counter == isc_info_req_delete_count)
            changed += count;
        p += 3 + length;
    }
    return changed;
}

void Statement::CloseCursor() {
    // Also drops a pending procedure row. On a closed cursor this is a no-op.
    FImpl->PendingRow = false;
    if (!FCursorOpen) return;
    // The cursor is marked closed before the call, so a failure still leaves it closed.
    FCursorOpen = false;
    const Api& api = FAtt.Library().api();
    ISC_STATUS_ARRAY status{};
    api.isc_dsql_free_statement(status, &FHandle, DSQL_close);
    // A commit closes the cursor on its own; closing it again is no failure.
    if (Failed(status) && status[1] != isc_dsql_cursor_close_err) ThrowStatus(api, status);
}

}  // namespace fb
