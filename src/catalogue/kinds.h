// What a catalogue reader is asked for: the action of the step that reads
// (its drop or create form), the constraint family and, for the dependency
// reader, the object kind. The engine's run vocabulary builds on these.
#pragma once

#include <cstdint>
#include <type_traits>

namespace orvik {

// The ordinal of an enumeration member (its declared value).
template <class E>
constexpr std::underlying_type_t<E> Ord(E AValue) noexcept {
    static_assert(std::is_enum_v<E>);
    return static_cast<std::underlying_type_t<E>>(AValue);
}

// What a step or a reader is doing.
enum class TTypeAction : std::uint8_t {
    ttaNone = 0,
    ttaDrop = 1,
    ttaLoad = 2,
    ttaSave = 3,
    ttaSaveConstraints = 4,
    ttaSaveDescriptions = 5,
    ttaSaveFields = 6,
    ttaActive = 7,
    ttaClean = 8,
};

// Constraint family asked of the constraint reader.
enum class TTypeConstraint : std::uint8_t {
    tctAll = 0,
    tctPrimaryKey = 1,
    tctForeignKey = 2,
    tctIndex = 3,
    tctUnique = 4,
    tctCheck = 5,
};

// Object kind asked of the dependency reader; the values are the
// catalogue's dependency type codes.
enum class TTypeObject : int {
    toNone = -1,
    toView = 0,
    toProcedure = 5,
};

}  // namespace orvik
