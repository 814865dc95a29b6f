// `ordwyn run --batch`: the lines read with their own limits, evaluated and
// written in order by the document library's batch engine.
#include "Batch.h"

#include "Command.h"

#include "Korvel/Documents/Batch.h"
#include "Korvel/Documents/Failure.h"
#include "Korvel/Documents/Text.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ordwyn {

using Clock = std::chrono::steady_clock;
using Korvel::Runtime::Evaluation;

unsigned BatchThreads(unsigned jobs) { return jobs ? jobs : AvailableCores(); }

std::size_t BatchWindowBytes(std::size_t memoryLimit)
{
    return std::clamp<std::size_t>(memoryLimit / 4, std::size_t(1) << 20, std::size_t(16) << 20);
}

namespace {

// One line as read: its text, or why it has none.
struct Line {
    enum class Kind { Text, TooLong, ReadTimedOut };
    std::string text;
    Kind kind = Kind::Text;
};

// Splits a stream into lines without holding more than one line (and a
// block) of it. A line longer than `cap` is skipped and reported; a line
// whose bytes take longer than `readLimit` to arrive (a blocked pipe) is
// reported when its time is up, and the rest of it skipped when it comes.
// Waiting between lines is not limited: a stream may go quiet.
class LineReader {
public:
    LineReader(int fd, std::size_t cap, std::chrono::duration<double> readLimit)
        : fd_(fd), cap_(cap), readLimit_(readLimit), block_(1 << 16)
    {
    }

    // Called before a read that would wait for input.
    std::function<void()> beforeWait;

    // False at the end of the stream (or a failed read: see Failed).
    bool Next(Line& line)
    {
        line = Line{};
        bool any = false;
        Clock::time_point deadline = Clock::time_point::max();
        for (;;) {
            if (next_ == end_) {
                if (!Fill(any ? deadline : Clock::time_point::max())) {
                    if (timedOut_) {
                        // Reported now; what is left of the line is skipped.
                        timedOut_ = false;
                        skipping_ = true;
                        line = Line{{}, Line::Kind::ReadTimedOut};
                        return true;
                    }
                    if (skipping_) return false;
                    return any && line.kind != Line::Kind::ReadTimedOut;
                }
            }
            if (!any && !skipping_) {
                any = true;
                if (readLimit_.count() > 0) deadline = DeadlineAfter(readLimit_);
            }
            const char* start = block_.data() + next_;
            const char* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - next_));
            const std::size_t length = newline ? static_cast<std::size_t>(newline - start) : end_ - next_;
            next_ += length + (newline ? 1 : 0);
            if (skipping_) {
                if (newline) skipping_ = false;
                continue;
            }
            if (line.kind == Line::Kind::Text && line.text.size() + length > cap_) {
                line.kind = Line::Kind::TooLong;
                std::string().swap(line.text);
            }
            if (line.kind == Line::Kind::Text) line.text.append(start, length);
            if (newline) return true;
        }
    }

    bool Failed() const { return failed_; }
    // Bytes read so far.
    const std::atomic<std::size_t>& BytesRead() const { return read_; }

private:
    // Reads the next block, waiting no later than `deadline`. False at the
    // end, on a failure, or at the deadline (timedOut_).
    bool Fill(Clock::time_point deadline)
    {
        next_ = end_ = 0;
        if (beforeWait) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) == 0) beforeWait();
        }
        for (;;) {
            if (deadline != Clock::time_point::max()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0) return timedOut_ = true, false;
                pollfd p{fd_, POLLIN, 0};
                const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
                if (ready < 0 && errno == EINTR) continue;
                if (ready == 0) continue; // the next turn sees the deadline
            }
            const ssize_t got = ::read(fd_, block_.data(), block_.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLIN, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            if (got < 0) return failed_ = true, false;
            if (got == 0) return false;
            end_ = static_cast<std::size_t>(got);
            read_.fetch_add(end_, std::memory_order_relaxed);
            return true;
        }
    }

    int fd_;
    std::size_t cap_;
    std::chrono::duration<double> readLimit_;
    std::vector<char> block_;
    std::size_t next_ = 0, end_ = 0;
    bool timedOut_ = false, skipping_ = false, failed_ = false;
    std::atomic<std::size_t> read_{0};
};

enum class LineStatus { Evaluated, NodeError, Bad, HostFailure };

// A line's result. A short result line is kept in a block shared with the
// lines its thread evaluated around it: the delivery thread then frees one
// block now and then, not a string per line (a free on another thread than
// the allocation's costs a lock of the allocator's, for every line).
struct LineResult {
    std::shared_ptr<char[]> block; // set: the text is size bytes at data
    const char* data = nullptr;
    std::size_t size = 0;
    std::string own;    // otherwise: the text, with its newline
    std::string errors; // --fail-on-error's lines for standard error
    LineStatus status = LineStatus::Evaluated;

    std::string_view Text() const { return block ? std::string_view(data, size) : std::string_view(own); }
    std::size_t Bytes() const { return (block ? size : own.capacity()) + errors.capacity(); }

    void SetText(std::string&& text)
    {
        constexpr std::size_t kBlock = 64 << 10, kShort = 2 << 10;
        thread_local std::shared_ptr<char[]> current;
        thread_local std::size_t used = kBlock;
        if (text.size() > kShort) {
            own = std::move(text);
            return;
        }
        if (used + text.size() > kBlock) {
            current.reset(new char[kBlock]);
            used = 0;
        }
        std::memcpy(current.get() + used, text.data(), text.size());
        block = current;
        data = current.get() + used;
        size = text.size();
        used += text.size();
    }
};

LineStatus StatusOf(FailureKind kind)
{
    switch (kind) {
    case FailureKind::BadInput: return LineStatus::Bad;
    case FailureKind::HostFailure:
    case FailureKind::Memory:
    case FailureKind::Time:
    case FailureKind::Internal: return LineStatus::HostFailure;
    }
    return LineStatus::HostFailure;
}

LineResult ErrorLine(const Failure& failure, std::size_t number)
{
    LineResult result;
    std::string text = "{\"error\":";
    WriteString(text, failure.message);
    text += ",\"line\":" + std::to_string(number) + "}\n";
    result.SetText(std::move(text));
    result.status = StatusOf(failure.kind);
    return result;
}

// One line's result, read and run within the line's memory limit and time
// limit, which start before the line is parsed.
LineResult EvaluateLine(const BatchOptions& options, Line& line, std::size_t number)
{
    if (line.kind == Line::Kind::TooLong)
        throw OutOfMemory("out of memory: the line is longer than the evaluation's memory limit");
    if (line.kind == Line::Kind::ReadTimedOut) throw TimeLimitExceeded("time limit exceeded");
    const auto started = Clock::now();
    const std::size_t length = line.text.size();
    RunSettings settings = options.settings;
    // The budget of reading is each worker's own, kept from line to line:
    // an evaluation costs more to make than a small line costs to run.
    thread_local std::unique_ptr<Evaluation> kept;
    if (!kept || kept->MemoryLimit() != settings.memoryLimit) kept = std::make_unique<Evaluation>(settings.memoryLimit);
    Evaluation& reading = *kept;
    struct Refund {
        Evaluation& budget;
        ~Refund() { budget.Refund(budget.BytesInUse()); }
    } refund{reading};
    reading.SetDeadline(DeadlineAfter(settings.timeLimit, started));
    reading.Charge(line.text.capacity());
    std::optional<RunResult> run;
    if (!options.graph) {
        Json document = ParseForRun(line.text, line.text.capacity(), &reading);
        reading.Refund(line.text.capacity());
        std::string().swap(line.text);
        settings.memoryLimit = LeftAfterReading(reading);
        SpendReadingTime(settings, started, reading);
        run.emplace(RunDocument(ReadGraph(std::move(document)), settings));
    } else {
        Json inputs = Parse(line.text, reading);
        reading.Refund(line.text.capacity());
        std::string().swap(line.text);
        if (!inputs.is_object()) throw BadDocument("a line gives the graph's inputs: an object from input name to values");
        for (auto& [name, values] : inputs.items()) settings.inputs[name] = std::move(values);
        settings.memoryLimit = LeftAfterReading(reading);
        SpendReadingTime(settings, started, reading);
        run.emplace(RunDocument(*options.graph, settings));
    }
    LineResult result;
    // Room for a result as long as the line and the newline: most take no
    // second allocation.
    std::string text = run->Text(std::max<std::size_t>(length, 64));
    text += '\n';
    result.SetText(std::move(text));
    if (run->HasErrors()) {
        result.status = LineStatus::NodeError;
        if (options.failOnError) result.errors = ErrorMessages(*run, "line " + std::to_string(number) + ": ");
    }
    return result;
}

// The progress line on standard error, from the delivery thread.
class Progress {
public:
    Progress(std::ostream& err, bool shown, std::size_t totalBytes, const std::atomic<std::size_t>& read)
        : err_(err), shown_(shown), totalBytes_(totalBytes), read_(read), started_(Clock::now())
    {
    }

    void Show(std::size_t done)
    {
        if (!shown_) return;
        const auto at = Clock::now();
        if (at - last_ < std::chrono::milliseconds(200)) return;
        last_ = at;
        BatchProgress p;
        p.done = done;
        p.bytesRead = read_.load(std::memory_order_relaxed);
        p.totalBytes = totalBytes_;
        p.seconds = std::chrono::duration<double>(at - started_).count();
        std::string line = FormatProgress(p);
        std::string text = "\r" + line;
        if (line.size() < width_) text += std::string(width_ - line.size(), ' ');
        width_ = std::max(width_, line.size());
        err_ << text << std::flush;
    }

    // Leaves the line blank, so that what follows starts clean.
    void Clear()
    {
        if (!shown_ || width_ == 0) return;
        err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
    }

private:
    std::ostream& err_;
    const bool shown_;
    const std::size_t totalBytes_;
    const std::atomic<std::size_t>& read_;
    const Clock::time_point started_;
    Clock::time_point last_{};
    std::size_t width_ = 0;
};

} // namespace

int RunBatch(const BatchOptions& options, std::FILE* in, std::ostream& out, std::ostream& err)
{
    // A line is held whole while it waits: no longer than an evaluation may hold.
    const std::size_t cap = Evaluation(options.settings.memoryLimit).MemoryLimit();
    BatchOptions each = options;
    each.settings.memoryLimit = cap; // worked out once, not once a line
    const int fd = ::fileno(in);
    struct stat info {};
    std::size_t totalBytes = 0;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        totalBytes = static_cast<std::size_t>(info.st_size - std::max<off_t>(at, 0));
    }
    LineReader reader(fd, cap, options.settings.timeLimit);
    Progress progress(err, options.progress.value_or(::isatty(STDERR_FILENO) == 1), totalBytes, reader.BytesRead());

    LineStatus worst = LineStatus::Evaluated;
    bool writeFailed = false;
    std::size_t delivered = 0;
    std::string pending; // written when nothing else is ready
    auto flush = [&] {
        if (!pending.empty()) {
            out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
            pending.clear();
        }
        out.flush();
        if (!out) writeFailed = true;
        return !writeFailed;
    };
    using Engine = OrderedBatch<Line, LineResult>;
    Engine::Steps steps;
    steps.evaluate = [&](Line& line, std::size_t index) { return EvaluateLine(each, line, index + 1); };
    steps.failed = [](std::exception_ptr error, std::size_t index) { return ErrorLine(Classify(error), index + 1); };
    steps.bytes = [](const LineResult& r) { return r.Bytes(); };
    steps.deliver = [&](LineResult&& r, std::size_t) {
        worst = std::max(worst, r.status);
        ++delivered;
        if (!r.errors.empty()) {
            // The reasons follow the result lines before them.
            if (!flush()) return false;
            progress.Clear();
            err << r.errors << std::flush;
        }
        const std::string_view text = r.Text();
        if (pending.size() + text.size() > (std::size_t(1) << 16) && !flush()) return false;
        if (pending.empty() && text.size() > (std::size_t(1) << 16)) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            if (!out) return writeFailed = true, false;
        } else {
            pending += text;
        }
        progress.Show(delivered);
        return true;
    };
    steps.idle = [&] {
        progress.Show(delivered);
        return flush();
    };
    BatchBounds bounds;
    bounds.threads = BatchThreads(options.jobs);
    bounds.maxBytes = BatchWindowBytes(cap);
    {
        Engine engine(std::move(steps), bounds);
        reader.beforeWait = [&] { engine.Publish(); };
        Line line;
        while (reader.Next(line)) {
            const std::size_t bytes = line.text.capacity();
            if (!engine.Add(std::move(line), bytes)) break;
        }
        engine.Finish();
    }
    progress.Clear();
    if (writeFailed || !out) {
        err << "ordwyn: cannot write the results\n";
        return kHostFailure;
    }
    if (reader.Failed()) {
        err << "ordwyn: cannot read the batch to its end\n";
        return kBadInput;
    }
    switch (worst) {
    case LineStatus::HostFailure: return kHostFailure;
    case LineStatus::Bad: return kBadInput;
    case LineStatus::NodeError: return options.failOnError ? kNodeError : kEvaluated;
    case LineStatus::Evaluated: return kEvaluated;
    }
    return kEvaluated;
}

} // namespace ordwyn
