// What the converter keeps in a target database for itself: one table
// (engine/run_state.h) that records which run holds the target and what a
// run has switched off there. It is no object of the user's database: every
// reader leaves it out, so it is neither dropped, nor created, nor copied.
#pragma once

#include <string_view>

namespace orvik {

inline constexpr std::string_view RunStateTable = "ORVIK$RUN_STATE";

}  // namespace orvik
