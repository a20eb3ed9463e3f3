// The workers of the data copy.
//
// Each worker has an attachment of its own to the source and one to the
// target, and a reader thread of its own; it copies one job at a time: a
// whole table, or one key range of a table, each read in a source
// transaction of its own. The rows of one job are committed in key order as
// the batch size says; jobs of one table run side by side. The source is
// expected not to change while the workers read it: each job sees the
// source as it was when its transaction started.
//
// The workers never report to the user: they post events (a job started,
// rows read, a row refused, a job ended or failed), and the thread that
// runs the copy takes them in order (Take) and turns them into log lines,
// the reject file and the summary.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/data_copy.h"
#include "framework/connection.h"
#include "framework/stall_watch.h"

namespace orvik {

// A table of at least twice this many rows with an integer key is split
// into key ranges, up to this many per worker.
inline constexpr std::int64_t kCopyRangeRows = 25000;
inline constexpr int kRangesPerWorker = 2;

// One piece of work.
struct TCopyJob {
    std::size_t Table = 0;                   // the caller's number of the table
    const TStructData_Model* Item = nullptr;  // the table; must outlive the pool
    std::optional<TKeyRange> Range;          // none: the whole table
    std::int64_t TableRows = 0;              // rows of the whole table in the source
    // Keep what an earlier, interrupted run put in the target: a job whose
    // rows the target holds whole is not copied again; one whose rows the
    // target holds up to a key, with none missing before it, continues after
    // that key; any other is emptied on the target and copied again.
    bool Resume = false;
    // Tables (the caller's numbers) whose jobs must all have ended before
    // this one starts: those a foreign key of the target makes this table
    // refer to.
    std::vector<std::size_t> After;
};

struct TCopyEvent {
    enum class TKind {
        Started,   // the job began
        Kept,      // Rows: rows of the job the target held already and keeps
        Progress,  // Rows: rows read from the source since the last Progress
        Rejected,  // Row: a row the target refused
        Finished,  // Stats: what the job committed (Stats.Stopped: it was halted)
        Failed,    // Error: why; Stats: what it had committed before
    };
    TKind Kind = TKind::Started;
    std::size_t Job = 0;  // its place in Jobs()
    std::int64_t Rows = 0;
    TRejectedRow Row;
    TDataCopyStats Stats;
    std::exception_ptr Error;
};

// The attachments one worker copies through; they must outlive the pool.
struct TCopyEnds {
    fb::Attachment* Source = nullptr;
    fb::Attachment* Target = nullptr;
};

struct TCopyOptions {
    int BatchRows = 1;
    std::int64_t RowLimit = 0;  // rows per job; 0: every row
    // A Progress event comes at the first row of a job, every this many
    // rows (every row for a table of at most 1000 rows) and at its end.
    int ProgressSpacing = 1;
    // Asked before every row and every job, on the workers' threads: true
    // halts the copy.
    std::function<bool()> StopCheck;
};

// The attachments of the workers beyond the first: opened with the settings
// of the run's own connections and, while a watch is given, closed with
// them when their server stops answering. They are let go at the end.
class TCopyAttachments {
public:
    explicit TCopyAttachments(fb::StallWatch* AWatch) : FWatch(AWatch) {}
    ~TCopyAttachments();
    TCopyAttachments(const TCopyAttachments&) = delete;
    TCopyAttachments& operator=(const TCopyAttachments&) = delete;

    // A further pair of attachments, or fb::Error with the server's message.
    TCopyEnds Open(veltra::TDBConnection& ASource, veltra::TDBConnection& ATarget);

private:
    fb::StallWatch* FWatch;
    std::vector<std::unique_ptr<fb::Attachment>> FAttachments;
};

class TCopyPool {
public:
    TCopyPool(std::vector<TCopyJob> AJobs, TCopyOptions AOptions);
    // Halts the workers and waits for them.
    ~TCopyPool();
    TCopyPool(const TCopyPool&) = delete;
    TCopyPool& operator=(const TCopyPool&) = delete;

    const std::vector<TCopyJob>& Jobs() const { return FJobs; }

    // One worker per ends; the workers take the jobs in their order, each
    // the first whose tables to wait for have ended. When none may start
    // and no job runs (the foreign keys make a circle), the first one left
    // starts.
    void Start(const std::vector<TCopyEnds>& AEnds);
    // The events that came, in order, waiting up to AWAIT for the first.
    std::vector<TCopyEvent> Take(std::chrono::milliseconds AWait);
    // Every worker has ended and every event was taken.
    bool Done();
    // Every worker stops before its next row, commits the rows it took and
    // starts no further job.
    void Halt();

private:
    void Work(TCopyEnds AEnds);
    // The next job to run, waiting while none may start yet; none: the
    // worker is done.
    std::optional<std::size_t> Next();
    // False when the worker's connection is gone: it takes no further job.
    bool RunJob(std::size_t AJob, TCopyEnds AEnds, TCopyWorker& AReader);
    void Post(TCopyEvent AEvent);
    bool Halted() const;

    std::vector<TCopyJob> FJobs;
    TCopyOptions FOptions;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TCopyEvent> FEvents;
    std::vector<bool> FTaken;        // by job
    std::vector<int> FLeft;          // by table: jobs not ended
    int FBusy = 0;                   // jobs running
    int FRunning = 0;                // workers running
    std::atomic<bool> FHalt{false};  // set under FLock, read per row without it
    std::vector<std::thread> FThreads;
};

}  // namespace orvik
