#include "Jobs.h"

#include "Korvel/Checking.h"
#include "Korvel/Memory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <new>
#include <exception>
#include <mutex>
#include <sched.h>
#include <thread>

namespace ordwyn::python {

using Korvel::Runtime::Evaluation;
using Korvel::Runtime::Outcome;

namespace {

} // namespace

Failure CaptureFailure() noexcept
{
    using K = Failure::Kind;
    try {
        throw;
    } catch (const BadDocument& e) {
        return {K::BadDocument, e.what()};
    } catch (const Korvel::Runtime::BadRequest& e) {
        return {K::BadDocument, e.what()};
    } catch (const Korvel::Memory::OutOfMemory& e) {
        return {K::Memory, e.what()};
    } catch (const Korvel::Runtime::Interrupted& e) {
        return {K::Timeout, e.what()};
    } catch (const std::bad_alloc&) {
        return {K::Memory, "out of memory"};
    } catch (const std::exception& e) {
        // Failed assertions, a plug-in that cannot load, anything else the host throws.
        return {K::Host, e.what()};
    } catch (...) {
        return {K::Host, "unknown error"};
    }
}

std::size_t Room(const Evaluation& evaluation) noexcept
{
    return evaluation.MemoryLimit() - std::min(evaluation.BytesInUse(), evaluation.MemoryLimit());
}

namespace {

void Answer1(Answer& answer, const Evaluation& evaluation, const Outcome& outcome, bool json)
{
    answer.nodeError = HasError(outcome);
    if (json) {
        PrintLimit limit(Room(evaluation));
        WriteOutcome(answer.data, outcome);
    } else {
        PackOutcome(answer.data, outcome, Room(evaluation));
    }
}

void AnswerGraph(Answer& answer, const Evaluation& evaluation, const std::vector<NodeResult>& results, bool single, bool json)
{
    if (single) {
        Answer1(answer, evaluation, results.front().outcome, json);
        return;
    }
    answer.perNode = true;
    for (const auto& r : results) answer.nodeError = answer.nodeError || HasError(r.outcome);
    if (json) {
        PrintLimit limit(Room(evaluation));
        WriteGraphResults(answer.data, results);
        return;
    }
    PackedWriter out(answer.data);
    out.U32(static_cast<std::uint32_t>(results.size()));
    for (const auto& r : results) {
        out.Text(r.id);
        PackOutcome(answer.data, r.outcome, Room(evaluation));
        out.U32(static_cast<std::uint32_t>(r.upstreamErrors.size()));
        for (const auto& id : r.upstreamErrors) out.Text(id);
    }
}

Json JsonValue(PackedReader& in)
{
    switch (Tag tag = in.Next()) {
    case Tag::Integer: return Json(in.I32());
    case Tag::Double: return Json(in.F64());
    case Tag::True: return Json(true);
    case Tag::False: return Json(false);
    case Tag::String: return Json(std::string(in.Text()));
    case Tag::Null: {
        static const char* const names[] = {"Object", "Integer", "Double", "Boolean", "String", "List"};
        std::uint8_t kind = in.Byte();
        if (kind == 0 || kind >= std::size(names)) return Json(nullptr);
        return Json{{"null", names[kind]}};
    }
    case Tag::Invalid: return Json{{"invalid", JsonValue(in)}};
    case Tag::List: {
        Json items = Json::array();
        for (std::uint32_t n = in.U32(); n > 0; --n) items.push_back(JsonValue(in));
        return items;
    }
    case Tag::Map: {
        Json map = Json::object();
        for (std::uint32_t n = in.U32(); n > 0; --n) {
            std::string key(in.Text());
            map[key] = JsonValue(in);
        }
        return map;
    }
    case Tag::Object:
    default: throw std::logic_error("unexpected packed tag " + std::to_string(static_cast<int>(tag)));
    }
}

} // namespace

Cancellable::Cancellable(Cancels* cancels, Evaluation& evaluation) : cancels_(cancels), evaluation_(evaluation)
{
    if (!cancels_) return;
    std::lock_guard<std::mutex> lock(cancels_->mutex_);
    next_ = cancels_->first_;
    if (next_) next_->previous_ = this;
    cancels_->first_ = this;
    if (cancels_->cancelled_.load()) evaluation_.Cancel();
}

Cancellable::~Cancellable()
{
    if (!cancels_) return;
    std::lock_guard<std::mutex> lock(cancels_->mutex_);
    (previous_ ? previous_->next_ : cancels_->first_) = next_;
    if (next_) next_->previous_ = previous_;
}

void Cancels::CancelAll() noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_.store(true);
    for (Cancellable* c = first_; c; c = c->next_) c->evaluation_.Cancel();
    for (Cancels* lane : lanes_) lane->CancelAll();
}

void Cancels::Adopt(Cancels& lane)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lanes_.push_back(&lane);
    if (cancelled_.load()) lane.CancelAll();
}

void Cancels::Release(Cancels& lane) noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    lanes_.erase(std::remove(lanes_.begin(), lanes_.end(), &lane), lanes_.end());
}

void StartClock(Evaluation& evaluation, double seconds) noexcept
{
    if (seconds <= 0) return;
    auto span = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    evaluation.SetDeadline(std::chrono::steady_clock::now() + span);
}

Json PackedToJson(std::string_view packed)
{
    PackedReader in(packed);
    return JsonValue(in);
}

Answer Evaluate(const Job& job, Cancels* cancels) noexcept
{
    Answer answer;
    try {
        Evaluation evaluation(job.memoryLimit);
        const auto started = std::chrono::steady_clock::now();
        // What reading the job took counts against its time limit.
        const double left = job.timeLimit > 0 ? std::max(job.timeLimit - job.spent, 1e-9) : 0;
        StartClock(evaluation, left);
        Cancellable cancellable(cancels, evaluation);
        // The document library's own working memory counts too.
        Evaluation::Active active(evaluation);
        switch (job.kind) {
        case Job::Kind::Node: {
            auto ports = UnpackPorts(evaluation, job.Ports());
            Answer1(answer, evaluation, evaluation.Run(Korvel::UString(job.node), ports), job.json);
            break;
        }
        case Job::Kind::Text:
        case Job::Kind::Document: {
            // Parsed within the job's own limits, as the command reads a batch line.
            Graph graph = ReadGraph(job.kind == Job::Kind::Text ? Parse(job.Text(), evaluation) : PackedToJson(job.Text()));
            AnswerGraph(answer, evaluation, RunGraph(evaluation, graph), graph.single, job.json);
            break;
        }
        case Job::Kind::Graph: {
            InputValues inputs;
            for (auto& port : UnpackPorts(evaluation, job.Ports())) inputs[port.name.str()] = std::move(port.values);
            AnswerGraph(answer, evaluation, RunGraph(evaluation, *job.graph, inputs), false, job.json);
            break;
        }
        }
        answer.room = Room(evaluation);
        if (left > 0)
            answer.timeLeft = std::max(
                left - std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 1e-9);
    } catch (...) {
        answer.failure = CaptureFailure();
        answer.data.clear();
        answer.data.shrink_to_fit();
    }
    return answer;
}

unsigned AvailableCores() noexcept
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

namespace {

// Room for `size` objects made and ended one by one, by whichever thread
// gets to each (each slot by one thread at a time), so that nobody has to
// make them all up front or end them all at the end. Those still alive when
// it goes are ended then.
template <class T> class Slots {
public:
    explicit Slots(std::size_t size)
        : room_(static_cast<T*>(::operator new(size * sizeof(T), std::align_val_t{alignof(T)}))),
          alive_(new std::uint8_t[size]()), size_(size)
    {
    }
    ~Slots()
    {
        for (std::size_t i = 0; i < size_; ++i) End(i);
        ::operator delete(room_, std::align_val_t{alignof(T)});
    }
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;
    template <class... A> T& Make(std::size_t i, A&&... args)
    {
        End(i);
        T* made = new (room_ + i) T(std::forward<A>(args)...);
        alive_[i] = 1;
        return *made;
    }
    void End(std::size_t i) noexcept
    {
        if (!alive_[i]) return;
        alive_[i] = 0;
        std::destroy_at(room_ + i);
    }
    T& operator[](std::size_t i) noexcept { return room_[i]; }

private:
    T* room_;
    std::unique_ptr<std::uint8_t[]> alive_;
    std::size_t size_;
};

// The jobs read so far, and the item of each.
struct Reading {
    Slots<Job> jobs;
    std::size_t items;
    std::vector<std::size_t> item;
    std::size_t next = 0;  // the next item to read
    std::size_t count = 0; // jobs made
    std::exception_ptr failed;
    Store store; // the jobs' packed documents and ports
    Job scratch; // read into, so that its buffers serve every job

    explicit Reading(std::size_t count) : jobs(count), items(count), item(count) {}
    // Reads items until `stop` jobs are made or the items end; false once
    // there is nothing left to read (or reading failed).
    bool More(std::size_t stop, const std::function<bool(std::size_t, Job&)>& read)
    {
        while (next < items && count < stop && !failed) {
            scratch.text.clear();
            scratch.ports.clear();
            try {
                if (read(next, scratch)) {
                    Take(jobs.Make(count));
                    item[count++] = next;
                }
            } catch (...) {
                failed = std::current_exception();
            }
            ++next;
        }
        return next < items && !failed;
    }

private:
    void Take(Job& job)
    {
        job.kind = scratch.kind;
        job.node = std::move(scratch.node);
        job.graph = std::move(scratch.graph);
        job.memoryLimit = scratch.memoryLimit;
        job.timeLimit = scratch.timeLimit;
        job.json = scratch.json;
        const bool ports = job.kind == Job::Kind::Node || job.kind == Job::Kind::Graph;
        std::string& bytes = ports ? scratch.ports : scratch.text;
        if (bytes.size() <= Store::kSmall) {
            job.kept = store.Keep(bytes);
            job.stored = true;
        } else {
            (ports ? job.ports : job.text) = std::move(bytes);
        }
    }
};

// An answer's data into `store` when it is small.
void Keep(Answer& answer, Store& store)
{
    if (answer.data.size() > Store::kSmall) return;
    // On a worker thread, where nothing may escape: an answer that finds no
    // room in the shared blocks keeps its own buffer.
    try {
        answer.kept = store.Keep(answer.data);
    } catch (const std::bad_alloc&) {
        return;
    }
    answer.stored = true;
    // Freed here: assigning an empty string would keep the buffer, and the
    // caller would free it, at the cost of taking this thread's arena.
    std::string().swap(answer.data);
}

} // namespace

std::string_view Store::Keep(std::string_view bytes)
{
    if (bytes.size() > left_) {
        const std::size_t size = std::max(kBlock, bytes.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        next_ = blocks_.back().get();
        left_ = size;
    }
    if (!bytes.empty()) std::memcpy(next_, bytes.data(), bytes.size());
    std::string_view kept(next_, bytes.size());
    next_ += bytes.size();
    left_ -= bytes.size();
    return kept;
}

void RunJobs(std::size_t items, unsigned threads, const std::function<bool(std::size_t, Job&)>& read,
             const std::function<void(std::size_t, Answer&)>& deliver,
             const std::function<void(const std::function<void()>&)>& unlocked, const std::function<void()>& poll,
             std::size_t heldBytes, Cancels& cancels)
{
    Reading r(items);
    if (threads <= 1 || items <= 1) {
        // One job read, evaluated and delivered at a time: nothing piles up.
        for (bool more = true; more;) {
            const std::size_t j = r.count;
            more = r.More(j + 1, read);
            poll();
            if (r.count == j) continue;
            Answer answer;
            unlocked([&] {
                answer = Evaluate(r.jobs[j], &cancels);
                r.jobs.End(j);
            });
            poll(); // before delivering what an interrupt cut short
            deliver(r.item[j], answer);
        }
        if (r.failed) std::rethrow_exception(r.failed);
        return;
    }

    // Jobs are handed to the workers in groups: a worker that finds its job
    // not read yet waits for the next group (or for the end of reading).
    // Reading is slower than the workers, so they wait often: each group
    // wakes them, and a wake costs the reader a system call.
    constexpr std::size_t kFirst = 32, kGroup = 256;
    // Each worker takes a run of jobs at a time: one count that every worker
    // moves on for every job would pass its cache line between them, and so
    // would the flags of neighbouring jobs (a byte each) when neighbours go
    // to different workers. Long batches take runs of up to a cache line's
    // worth of flags; short ones take single jobs, so that a few long jobs
    // still spread over the threads.
    const std::size_t take = std::clamp<std::size_t>(items / (16 * static_cast<std::size_t>(threads)), 1, 64);
    // How far the workers may run ahead of delivery, in jobs (room for a
    // few runs per worker, so that they seldom wait for it), and reading
    // ahead of it.
    const std::size_t ahead = std::max<std::size_t>(1024, 4 * take * threads);
    const std::size_t readAhead = 2 * ahead + kGroup;
    Slots<Answer> answers(items);
    std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[items]);
    for (std::size_t i = 0; i < items; ++i) ready[i].store(false, std::memory_order_relaxed);
    std::atomic<std::size_t> next{0}, expected{0}, published{0}, delivered{0}, held{0};
    std::atomic<bool> stop{false}, closed{false};
    std::mutex mutex;
    std::condition_variable wake, more, room;
    std::size_t waiting = 0;          // workers waiting for jobs, under `mutex`
    std::atomic<std::size_t> blocked{0}; // workers waiting for room, changed under `mutex`
    std::vector<Store> stores(std::min<std::size_t>(threads, items)); // one per worker, for its answers
    // Whether job i must wait for delivery to catch up: never the next one
    // to deliver, so the batch always moves on.
    auto full = [&](std::size_t i) {
        const std::size_t d = delivered.load();
        return i != d && (i >= d + ahead || held.load() > heldBytes);
    };
    // A worker that found no room waits until there is room for many jobs
    // (or its job is the next to deliver), so that it is woken seldom.
    auto roomy = [&](std::size_t i) {
        const std::size_t d = delivered.load();
        return i == d || (i < d + ahead / 2 && held.load() <= heldBytes / 2);
    };
    // One lane of cancels per worker, adopted by `cancels` while the batch runs.
    std::vector<std::unique_ptr<Cancels>> lanes;
    for (std::size_t t = 0; t < stores.size(); ++t) lanes.push_back(std::make_unique<Cancels>());
    struct Adopted {
        Cancels& cancels;
        std::vector<std::unique_ptr<Cancels>>& lanes;
        ~Adopted()
        {
            for (auto& lane : lanes) cancels.Release(*lane);
        }
    } adopted{cancels, lanes};
    for (auto& lane : lanes) cancels.Adopt(*lane);
    auto work = [&](Store& store, Cancels& lane) {
        for (;;) {
            const std::size_t first = next.fetch_add(take);
            for (std::size_t i = first; i < first + take; ++i) {
                if (i >= items || stop.load(std::memory_order_relaxed)) return;
                if (i >= published.load(std::memory_order_acquire)) {
                    std::unique_lock<std::mutex> lock(mutex);
                    ++waiting;
                    more.wait(lock, [&] {
                        return stop.load() || i < published.load(std::memory_order_acquire) || closed.load();
                    });
                    --waiting;
                    if (stop.load() || i >= published.load(std::memory_order_acquire)) return;
                }
                if (full(i)) {
                    std::unique_lock<std::mutex> lock(mutex);
                    ++blocked;
                    room.wait(lock, [&] { return stop.load() || roomy(i); });
                    --blocked;
                    if (stop.load()) return;
                }
                Answer& answer = answers.Make(i, Evaluate(r.jobs[i], &lane));
                Keep(answer, store);
                // Small answers go to the store (and are bounded by count):
                // only large ones touch the shared count.
                if (!answer.stored) held.fetch_add(answer.data.size());
                r.jobs.End(i); // freed here, in parallel, rather than by the caller at the end
                // Sequentially consistent, as is the caller's waiting side
                // (it sets `expected`, then reads `ready`): one of the two
                // sees the other, so the caller is never left asleep.
                ready[i].store(true);
                // Wake the caller only when it waits for this one.
                if (expected.load() == i) {
                    std::lock_guard<std::mutex> lock(mutex);
                    wake.notify_one();
                }
            }
        }
    };
    auto publish = [&](bool last) {
        std::lock_guard<std::mutex> lock(mutex);
        published.store(r.count, std::memory_order_release);
        if (last) closed = true;
        if (waiting > 0) more.notify_all();
    };
    std::vector<std::thread> workers;
    auto join = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            more.notify_all();
            room.notify_all();
        }
        unlocked([&] {
            for (auto& t : workers) t.join();
        });
        workers.clear();
    };
    // Sequentially consistent, as the workers' count of themselves and
    // their test of room are: either this sees a worker blocked, or the
    // worker sees the delivery before it.
    auto wakeBlocked = [&] {
        if (blocked.load() > 0) {
            std::lock_guard<std::mutex> lock(mutex);
            room.notify_all();
        }
    };
    auto hand = [&](std::size_t j) {
        if (!answers[j].stored) held.fetch_sub(answers[j].data.size());
        deliver(r.item[j], answers[j]);
        answers.End(j);
        delivered.store(j + 1);
        // Blocked workers are woken every few deliveries, and whenever the
        // caller is about to wait (see wakeBlocked): a wake for each would
        // cost more than the jobs.
        if ((j + 1) % 256 == 0) wakeBlocked();
    };
    try {
        // The first group is read before any thread starts: a short batch
        // starts no more threads than it has jobs.
        bool reading = r.More(kFirst, read);
        const unsigned count = static_cast<unsigned>(std::min<std::size_t>(threads, reading ? items : r.count));
        publish(!reading);
        workers.reserve(count);
        for (unsigned t = 0; t < count; ++t) workers.emplace_back(work, std::ref(stores[t]), std::ref(*lanes[t]));
        // Reading the rest, handing over what is done meanwhile; every wake
        // checks for signals and reports progress, whether it came from a
        // result or from the wait running out.
        std::size_t d = 0;
        while (reading || d < r.count) {
            if (reading && r.count - d < readAhead) {
                reading = r.More(r.count + kGroup, read);
                publish(!reading);
                poll();
            } else if (!ready[d].load()) {
                // The job awaited may be blocked, waiting for room that
                // deliveries since the last wake made.
                wakeBlocked();
                expected = d;
                if (!ready[d].load())
                    unlocked([&] {
                        std::unique_lock<std::mutex> lock(mutex);
                        wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return ready[d].load(); });
                    });
            }
            poll();
            while (d < r.count && ready[d].load(std::memory_order_acquire)) {
                poll(); // before handing over what an interrupt cut short
                hand(d++);
            }
        }
    } catch (...) {
        cancels.CancelAll();
        join();
        throw;
    }
    join();
    if (r.failed) std::rethrow_exception(r.failed);
}

} // namespace ordwyn::python
