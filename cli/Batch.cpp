#include "Batch.h"

#include "Command.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace ordwyn {

unsigned BatchThreads(unsigned jobs)
{
    if (jobs) return jobs;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// Splits a stream into lines without holding more than one line (and a
// block) of it; a line longer than `cap` is skipped and reported.
class LineReader {
public:
    LineReader(std::FILE* in, std::size_t cap) : in_(in), cap_(cap), block_(1 << 16) {}

    // Called before each read of the stream, which may wait for input.
    std::function<void()> beforeRead;

    // False at the end of the stream. `tooLong` tells that the line was
    // longer than the cap; its text is then empty.
    bool Next(std::string& line, bool& tooLong)
    {
        line.clear();
        tooLong = false;
        bool any = false;
        for (;;) {
            if (next_ == end_) {
                if (beforeRead) beforeRead();
                end_ = std::fread(block_.data(), 1, block_.size(), in_);
                next_ = 0;
                if (end_ == 0) return any;
            }
            any = true;
            const char* start = block_.data() + next_;
            const char* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - next_));
            std::size_t length = newline ? static_cast<std::size_t>(newline - start) : end_ - next_;
            if (!tooLong && line.size() + length > cap_) {
                tooLong = true;
                std::string().swap(line);
            }
            if (!tooLong) line.append(start, length);
            next_ += length;
            if (newline) {
                ++next_;
                return true;
            }
        }
    }

    bool Failed() const { return std::ferror(in_) != 0; }

private:
    std::FILE* in_;
    std::size_t cap_;
    std::vector<char> block_;
    std::size_t next_ = 0, end_ = 0;
};

enum class LineStatus { Evaluated, NodeError, Bad, HostFailure };

struct Slot {
    bool ready = false;
    LineStatus status = LineStatus::Evaluated;
    std::string text;
    std::size_t bytes = 0; // of the lines it answers
};

std::string ErrorLine(const std::string& what, std::size_t line)
{
    std::string text = "{\"error\":";
    WriteString(text, what);
    return text + ",\"line\":" + std::to_string(line) + "}";
}

// One line's result line and how it went. Never throws.
Slot EvaluateLine(const BatchOptions& options, const std::string& line, bool tooLong, std::size_t number)
{
    Slot slot;
    try {
        if (tooLong) throw OutOfMemory("out of memory: the line is longer than the evaluation's memory limit");
        RunResult result = [&] {
            if (!options.graph) return RunDocument(std::string_view(line), options.settings);
            Json inputs = Parse(line);
            if (!inputs.is_object()) throw BadDocument("a line gives the graph's inputs: an object from input name to values");
            RunSettings settings = options.settings;
            for (auto& [name, values] : inputs.items()) settings.inputs[name] = std::move(values);
            return RunDocument(*options.graph, settings);
        }();
        slot.text = result.Text();
        slot.status = result.HasErrors() ? LineStatus::NodeError : LineStatus::Evaluated;
    } catch (const BadDocument& e) {
        slot = {true, LineStatus::Bad, ErrorLine(std::string("bad document: ") + e.what(), number), 0};
    } catch (const HostFailure& e) {
        slot = {true, LineStatus::HostFailure, ErrorLine(e.what(), number), 0};
    } catch (const std::bad_alloc&) {
        slot = {true, LineStatus::HostFailure, ErrorLine("out of memory", number), 0};
    } catch (const std::exception& e) {
        slot = {true, LineStatus::HostFailure, ErrorLine(std::string("internal error: ") + e.what(), number), 0};
    }
    slot.ready = true;
    return slot;
}

// The lines in flight: read, waiting, being evaluated, or done and waiting
// for the ones before them to be written. They travel in chunks of up to
// kChunk lines, so that threads hand over work rarely. The window is bounded
// in chunks and in bytes of input, so that memory does not grow with the
// batch; it is wide, so that a worker that the system holds back for a
// while (a busy machine) does not stop the others while its chunk is the
// next to be written.
class Pipeline {
public:
    static constexpr std::size_t kChunk = 64;
    static constexpr std::size_t kChunkBytes = std::size_t(1) << 20;
    static constexpr std::size_t kWindowBytes = std::size_t(64) << 20;

    Pipeline(const BatchOptions& options, unsigned threads, std::ostream& out, std::ostream& err)
        : options_(options), window_(std::max<std::size_t>(64, 32 * std::size_t(threads))), slots_(window_), out_(out),
          err_(err), progress_(isatty(STDERR_FILENO) == 1)
    {
        started_ = std::chrono::steady_clock::now();
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
        writer_ = std::thread([this] { Write(); });
    }

    // Takes one line; hands the chunk over when it is full. False once the
    // output has failed: reading should stop.
    bool Add(std::string&& line, bool tooLong)
    {
        pendingBytes_ += line.size();
        pending_.lines.push_back({std::move(line), tooLong});
        return (pending_.lines.size() < kChunk && pendingBytes_ < kChunkBytes) || Send();
    }

    // Hands over what has been read so far (before the reader waits for input).
    bool Send()
    {
        if (pending_.lines.empty()) return true;
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] {
            return (sent_ - written_ < window_ && (inFlightBytes_ < kWindowBytes || sent_ == written_)) || failed_;
        });
        if (failed_) return false;
        inFlightBytes_ += pendingBytes_;
        pending_.bytes = pendingBytes_;
        pending_.chunk = sent_++;
        pending_.firstLine = lines_ + 1;
        lines_ += pending_.lines.size();
        queue_.push_back(std::move(pending_));
        pending_ = {};
        pendingBytes_ = 0;
        work_.notify_one();
        return true;
    }

    // Waits for every line to be written; the worst status seen.
    LineStatus Finish(bool& writeFailed)
    {
        Send();
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        work_.notify_all();
        done_.notify_all();
        for (std::thread& t : workers_) t.join();
        writer_.join();
        writeFailed = failed_;
        return worst_;
    }

private:
    struct Line {
        std::string text;
        bool tooLong;
    };
    struct Job {
        std::size_t chunk = 0, firstLine = 0, bytes = 0;
        std::vector<Line> lines;
    };

    void Work()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return !queue_.empty() || closed_ || failed_; });
                if (queue_.empty() || failed_) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            Slot done;
            for (std::size_t i = 0; i < job.lines.size(); ++i) {
                Slot one = EvaluateLine(options_, job.lines[i].text, job.lines[i].tooLong, job.firstLine + i);
                std::string().swap(job.lines[i].text);
                done.text += one.text;
                done.text += '\n';
                done.status = std::max(done.status, one.status);
            }
            done.ready = true;
            done.bytes = job.bytes;
            bool next;
            {
                std::lock_guard lock(mutex_);
                slots_[job.chunk % window_] = std::move(done);
                next = job.chunk == written_;
            }
            if (next) done_.notify_one(); // the writer waits for no other
        }
    }

    void Write()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            Slot& slot = slots_[written_ % window_];
            if (!slot.ready) {
                if (closed_ && written_ == sent_) break;
                done_.wait_for(lock, std::chrono::milliseconds(250),
                               [&] { return slot.ready || (closed_ && written_ == sent_); });
                ShowProgress(false);
                continue;
            }
            Slot taken = std::move(slot);
            slot = Slot{};
            lock.unlock();
            out_.write(taken.text.data(), static_cast<std::streamsize>(taken.text.size()));
            out_.flush();
            bool ok = static_cast<bool>(out_);
            lock.lock();
            ++written_;
            inFlightBytes_ -= taken.bytes;
            doneLines_ += static_cast<std::size_t>(std::count(taken.text.begin(), taken.text.end(), '\n'));
            worst_ = std::max(worst_, taken.status);
            space_.notify_one();
            if (!ok) {
                failed_ = true;
                space_.notify_all();
                work_.notify_all();
                return;
            }
            ShowProgress(false);
        }
        ShowProgress(true);
    }

    // Lines done, rate and elapsed time, on one line of a terminal. Called
    // with the lock held.
    void ShowProgress(bool last)
    {
        if (!progress_) return;
        auto now = std::chrono::steady_clock::now();
        if (!last && now - shown_ < std::chrono::milliseconds(200)) return;
        shown_ = now;
        double elapsed = std::chrono::duration<double>(now - started_).count();
        char line[128];
        std::snprintf(line, sizeof line, "\r%zu lines, %.0f lines/s, %.1f s%s", doneLines_,
                      elapsed > 0 ? static_cast<double>(doneLines_) / elapsed : 0.0, elapsed, last ? "\n" : "");
        err_ << line << std::flush;
    }

    const BatchOptions& options_;
    const std::size_t window_; // in chunks
    std::vector<Slot> slots_;
    std::ostream& out_;
    std::ostream& err_;
    const bool progress_;
    std::chrono::steady_clock::time_point started_, shown_;
    Job pending_; // the reader's own
    std::size_t pendingBytes_ = 0;

    std::mutex mutex_;
    std::condition_variable space_, work_, done_;
    std::deque<Job> queue_;
    std::size_t sent_ = 0, written_ = 0, lines_ = 0, doneLines_ = 0, inFlightBytes_ = 0;
    bool closed_ = false, failed_ = false;
    LineStatus worst_ = LineStatus::Evaluated;
    std::vector<std::thread> workers_;
    std::thread writer_;
};

} // namespace

int RunBatch(const BatchOptions& options, std::FILE* in, std::ostream& out, std::ostream& err)
{
    // A line is held whole while it waits: no longer than an evaluation may hold.
    std::size_t cap = Korvel::Runtime::Evaluation(options.settings.memoryLimit).MemoryLimit();
    BatchOptions each = options;
    each.settings.memoryLimit = cap; // worked out once, not once a line
    LineReader reader(in, cap);
    Pipeline pipeline(each, BatchThreads(options.jobs), out, err);
    bool sendFailed = false;
    reader.beforeRead = [&] { sendFailed |= !pipeline.Send(); };
    std::string line;
    bool tooLong = false;
    while (!sendFailed && reader.Next(line, tooLong))
        if (!pipeline.Add(std::move(line), tooLong)) break;
    bool readFailed = reader.Failed();
    bool writeFailed = false;
    LineStatus worst = pipeline.Finish(writeFailed);
    if (writeFailed) {
        err << "ordwyn: cannot write the results\n";
        return kHostFailure;
    }
    if (readFailed) {
        err << "ordwyn: cannot read the batch to its end\n";
        return kBadInput;
    }
    switch (worst) {
    case LineStatus::HostFailure: return kHostFailure;
    case LineStatus::Bad: return kBadInput;
    case LineStatus::NodeError: return options.failOnError ? kNodeError : kEvaluated;
    default: return kEvaluated;
    }
}

} // namespace ordwyn
