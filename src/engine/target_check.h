// The target as it is at the end of a run, for the run's verdict: not what
// the run did, but what the target holds. Per table the rows present in the
// target; the triggers' states against the source's; per object kind the
// objects of the source and of the target; forced writes against their
// setting before the run.
#pragma once

#include <optional>

#include "engine/run_summary.h"
#include "engine/vocabulary.h"
#include "framework/connection.h"

namespace orvik {

// Forced writes of the database of AATTACHMENT; empty when not reported.
std::optional<bool> ReadForcedWrites(fb::Attachment& AAttachment);

// Checks the target against the source. Fills Present of every table of
// ARUN (a count that fails leaves -1). Throws nothing: a target that does
// not answer gives a check that is not Done, with the reason.
TTargetCheck CheckTarget(veltra::TDBConnection& ASource, veltra::TDBConnection& ATarget, const TRecParams& AParams,
                         TRunSummary& ARun);

}  // namespace orvik
