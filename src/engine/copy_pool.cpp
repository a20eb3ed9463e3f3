/*
 * Copies table rows in parallel, with one worker thread per pair of source and target attachments.
 * TCopyAttachments opens those extra attachments, registers them with an optional watch, and
 * detaches them when destroyed. TCopyPool hands each worker jobs through Next, which orders tables
 * by their After lists and the per-table counts of jobs left. Workers run jobs with RunJob and
 * post events that the caller drains with Take until Done. All shared counters, flags and events
 * are guarded by FLock, and FChanged wakes both Take and Next.
 */
#include "engine/copy_pool.h"

#include <algorithm>
#include <utility>

#include "framework/sql_text.h"

namespace orvik {

TCopyAttachments::~TCopyAttachments() {
    for (auto& attachment : FAttachments) {
        // Each attachment leaves the watch before it is detached. The pointers given out by Open
        // are dangling after this.
        if (FWatch != nullptr) FWatch->Leave(attachment.get());
        try {
            attachment->Detach();
        } catch (const fb::Error&) {
            // Gone with its server: nothing is left to let go.
        }
    }
}

TCopyEnds TCopyAttachments::Open(veltra::TDBConnection& ASource, veltra::TDBConnection& ATarget) {
    auto open = [this](veltra::TDBConnection& AConnection) {
        // A new attachment is opened from each connection's own library and attach options, not
        // the connection's existing attachment. FAttachments owns it, and the returned raw pointer
        // stays valid until this object is destroyed.
        auto attachment = std::make_unique<fb::Attachment>(
            AConnection.Libraries().Get(AConnection.Settings().LibraryPath()), AConnection.Settings().AttachOptions());
        if (FWatch != nullptr) FWatch->Join(&AConnection.Attachment(), attachment.get());
        FAttachments.push_back(std::move(attachment));
        return FAttachments.back().get();
    };
    TCopyEnds ends;
    ends.Source = open(ASource);
    ends.Target = open(ATarget);
    return ends;
}

TCopyPool::TCopyPool(std::vector<TCopyJob> AJobs, TCopyOptions AOptions)
    : FJobs(std::move(AJobs)), FOptions(std::move(AOptions)), FTaken(FJobs.size(), false) {
    for (const TCopyJob& job : FJobs) {
        // FLeft counts the jobs per table index and is sized to the largest index plus one. For
        // example, jobs for tables 0, 2 and 2 give {1, 0, 2}.
        if (FLeft.size() <= job.Table) FLeft.resize(job.Table + 1, 0);
        ++FLeft[job.Table];
    }
}

TCopyPool::~TCopyPool() {
    // Halting makes Next return nothing and RunJob's stop check fire, so the joins below can
    // finish.
    Halt();
    for (auto& thread : FThreads)
        if (thread.joinable()) thread.join();
}

void TCopyPool::Start(const std::vector<TCopyEnds>& AEnds) {
    {
        std::lock_guard lock(FLock);
        // The worker count is set before any thread starts, so Take and Done cannot see zero while
        // workers are still to come. With no ends, Done is true at once.
        FRunning = static_cast<int>(AEnds.size());
    }
    for (const TCopyEnds& ends : AEnds) FThreads.emplace_back([this, ends] { Work(ends); });
}

std::vector<TCopyEvent> TCopyPool::Take(std::chrono::milliseconds AWait) {
    std::unique_lock lock(FLock);
    // Returns at the timeout with an empty vector, or as soon as events exist or the last worker
    // has ended.
    FChanged.wait_for(lock, AWait, [this] { return !FEvents.empty() || FRunning == 0; });
    std::vector<TCopyEvent> events(std::make_move_iterator(FEvents.begin()), std::make_move_iterator(FEvents.end()));
    FEvents.clear();
    return events;
}

bool TCopyPool::Done() {
    std::lock_guard lock(FLock);
    // The caller loops on Take until this is true, so no event posted by the last worker is lost.
    return FRunning == 0 && FEvents.empty();
}

void TCopyPool::Halt() {
    {
        std::lock_guard lock(FLock);
        FHalt = true;
    }
    FChanged.notify_all();
}

bool TCopyPool::Halted() const { return FHalt || (FOptions.StopCheck && FOptions.StopCheck()); }

void TCopyPool::Post(TCopyEvent AEvent) {
    {
        std::lock_guard lock(FLock);
        FEvents.push_back(std::move(AEvent));
    }
    FChanged.notify_all();
}

std::optional<std::size_t> TCopyPool::Next() {
    std::unique_lock lock(FLock);
    for (;;) {
        if (FHalt) return std::nullopt;
        std::optional<std::size_t> first;  // the first job not taken
        for (std::size_t i = 0; i < FJobs.size(); ++i) {
            if (FTaken[i]) continue;
            if (!first) first = i;
            const auto& after = FJobs[i].After;
            const bool ready = std::all_of(after.begin(), after.end(), [this, i](std::size_t ATable) {
                // A job waits for the other tables in its After list until they have no jobs left.
                // Its own table and indexes beyond FLeft never block it.
                return ATable == FJobs[i].Table || ATable >= FLeft.size() || FLeft[ATable] == 0;
            });
            if (ready) {
                FTaken[i] = true;
                ++FBusy;
                return i;
            }
        }
        // For example, job A on table 1 after table 2 and job B on table 2 after table 1 block
        // each other. With none busy, A starts.
        if (first && FBusy == 0) {
            // With no job running nothing would make one ready (the keys
            // make a circle): the first starts.
            FTaken[*first] = true;
            ++FBusy;
            return first;
        }
        // Every job is taken, so the worker ends. Otherwise it sleeps until a job finishes or Halt
        // is called.
        if (!first) return std::nullopt;
        FChanged.wait(lock);
    }
}

void TCopyPool::Work(TCopyEnds AEnds) {
    {
        TCopyWorker reader;
        while (!(FOptions.StopCheck && FOptions.StopCheck())) {
            const auto job = Next();
            if (!job) break;
            const bool usable = RunJob(*job, AEnds, reader);
            {
                std::lock_guard lock(FLock);
                --FBusy;
                // The finished job's table count drops whether or not the job succeeded. Waiting
                // Next calls then recheck readiness.
                --FLeft[FJobs[*job].Table];
            }
            FChanged.notify_all();
            // A lost connection ends this worker, since its ends were aborted. Other workers
            // continue.
            if (!usable) break;
        }
    }
    {
        std::lock_guard lock(FLock);
        --FRunning;
    }
    FChanged.notify_all();
}

bool TCopyPool::RunJob(std::size_t AJob, TCopyEnds AEnds, TCopyWorker& AReader) {
    const TCopyJob& job = FJobs[AJob];
    auto event = [AJob](TCopyEvent::TKind AKind) {
        TCopyEvent e;
        e.Kind = AKind;
        e.Job = AJob;
        return e;
    };
    Post(event(TCopyEvent::TKind::Started));
    std::unique_ptr<TTableCopy> copy;
    std::int64_t unshown = 0;  // rows read since the last Progress
    std::int64_t read = 0;
    auto progress = [&] {
        if (unshown == 0) return;
        TCopyEvent e = event(TCopyEvent::TKind::Progress);
        e.Rows = std::exchange(unshown, 0);
        Post(std::move(e));
    };
    try {
        const TKeyRange* range = job.Range ? &*job.Range : nullptr;
        TCopyPart part;
        part.Range = job.Range;
        // Rows are counted in advance only when resuming or when a row limit is set.
        part.Count = job.Resume || FOptions.RowLimit > 0;
        copy = std::make_unique<TTableCopy>(AReader, *AEnds.Source, *AEnds.Target, *job.Item, FOptions.BatchRows,
                                            TTableCopy::kBlockRows, part);
        if (job.Resume) {
            const std::int64_t present = CountRows(*AEnds.Target, fb::QuoteIdentifier(job.Item->TABLE_NAME), range);
            // A range already full in the target is reported as kept and finished without copying
            // anything.
            if (present > 0 && present == copy->Total()) {
                TCopyEvent kept = event(TCopyEvent::TKind::Kept);
                kept.Rows = present;
                Post(std::move(kept));
                TCopyEvent done = event(TCopyEvent::TKind::Finished);
                done.Stats = copy->Stats();
                Post(std::move(done));
                return true;
            }
            bool continued = false;
            if (present > 0 && copy->Keyed()) {
                // The target holds the job's rows up to its last key when
                // none before it is missing: the rest comes after it.
                const auto last = LastKey(*AEnds.Target, *job.Item, range);
                // The copy continues after the target's last key only if the rows present plus the
                // source rows after that key equal the total.
                if (!last.empty() && present + copy->RowsAfter(last) == copy->Total()) {
                    copy->StartAfter(last);
                    continued = true;
                    TCopyEvent kept = event(TCopyEvent::TKind::Kept);
                    kept.Rows = present;
                    Post(std::move(kept));
                }
            }
            // Otherwise the range's rows are deleted, and the range is copied from its start.
            if (present > 0 && !continued) DeleteRows(*AEnds.Target, *job.Item, range);
        }
        if (FOptions.RowLimit > 0) copy->SetRowLimit(FOptions.RowLimit);
        copy->SetStopCheck([this] { return Halted(); });
        copy->PrepareTarget();
        // Tables of up to 1000 rows report every row. Larger ones report at row 1 and every
        // spacing rows; for example, a spacing of 500 reports at rows 1, 500 and 1000. The
        // remainder is posted after Run.
        const std::int64_t spacing = job.TableRows <= 1000 ? 1 : std::max(FOptions.ProgressSpacing, 1);
        copy->Run(
            [&] {
                ++unshown;
                if (++read == 1 || read % spacing == 0) progress();
            },
            [&](const TRejectedRow& ARow) {
                TCopyEvent e = event(TCopyEvent::TKind::Rejected);
                e.Row = ARow;
                Post(std::move(e));
            });
        progress();
        TCopyEvent done = event(TCopyEvent::TKind::Finished);
        done.Stats = copy->Stats();
        Post(std::move(done));
    } catch (...) {
        progress();
        TCopyEvent failed = event(TCopyEvent::TKind::Failed);
        if (copy) failed.Stats = copy->Stats();
        failed.Error = std::current_exception();
        // A connection that is gone is closed on this side first: rolling
        // back on it could wait for ever.
        bool lost = false;
        try {
            // The exception is rethrown only to check whether it is a lost connection.
            throw;
        } catch (const fb::Error& e) {
            lost = fb::IsConnectionLost(e);
        } catch (...) {
        }
        if (lost) {
            AEnds.Source->Abort();
            AEnds.Target->Abort();
        }
        // The job's open transaction on the target is rolled back before
        // the failure is told: what the event counts is what the target
        // holds.
        copy.reset();
        Post(std::move(failed));
        // False tells Work to stop using these ends.
        return !lost;
    }
    return true;
}

}  // namespace orvik
