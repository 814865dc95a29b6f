#include "Jobs.h"

#include "Korvel/Checking.h"
#include "Korvel/Memory.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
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

Answer Evaluate(const Job& job) noexcept
{
    Answer answer;
    try {
        Evaluation evaluation(job.memoryLimit);
        StartClock(evaluation, job.timeLimit);
        // The document library's own working memory counts too.
        Evaluation::Active active(evaluation);
        switch (job.kind) {
        case Job::Kind::Node: {
            auto ports = UnpackPorts(evaluation, job.ports);
            Answer1(answer, evaluation, evaluation.Run(Korvel::UString(job.node), ports), job.json);
            break;
        }
        case Job::Kind::Text:
        case Job::Kind::Document: {
            Graph graph = ReadGraph(job.kind == Job::Kind::Text ? Parse(job.text) : PackedToJson(job.text));
            AnswerGraph(answer, evaluation, RunGraph(evaluation, graph), graph.single, job.json);
            break;
        }
        case Job::Kind::Graph: {
            InputValues inputs;
            for (auto& port : UnpackPorts(evaluation, job.ports)) inputs[port.name.str()] = std::move(port.values);
            AnswerGraph(answer, evaluation, RunGraph(evaluation, *job.graph, inputs), false, job.json);
            break;
        }
        }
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

void RunJobs(std::vector<Job>& jobs, unsigned threads, const std::function<void(std::size_t, Answer&)>& deliver,
             const std::function<void(const std::function<void()>&)>& unlocked, const std::function<void()>& poll)
{
    const std::size_t n = jobs.size();
    if (threads <= 1 || n <= 1) {
        for (std::size_t i = 0; i < n; ++i) {
            Answer answer;
            unlocked([&] {
                answer = Evaluate(jobs[i]);
                jobs[i] = Job();
            });
            deliver(i, answer);
            if (i + 1 < n) poll();
        }
        return;
    }

    std::vector<Answer> answers(n);
    std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[n]);
    for (std::size_t i = 0; i < n; ++i) ready[i].store(false, std::memory_order_relaxed);
    std::atomic<std::size_t> next{0}, expected{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable wake;

    auto work = [&] {
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) return;
            std::size_t i = next.fetch_add(1);
            if (i >= n) return;
            answers[i] = Evaluate(jobs[i]);
            jobs[i] = Job(); // freed here, in parallel, rather than by the caller at the end
            ready[i].store(true, std::memory_order_release);
            // Wake the caller only when it waits for this one.
            if (expected.load() == i) {
                std::lock_guard<std::mutex> lock(mutex);
                wake.notify_one();
            }
        }
    };
    std::vector<std::thread> workers;
    auto join = [&] {
        stop = true;
        unlocked([&] {
            for (auto& t : workers) t.join();
        });
        workers.clear();
    };
    try {
        unsigned count = static_cast<unsigned>(std::min<std::size_t>(threads, n));
        workers.reserve(count);
        for (unsigned t = 0; t < count; ++t) workers.emplace_back(work);
        for (std::size_t i = 0; i < n; ++i) {
            expected = i;
            while (!ready[i].load(std::memory_order_acquire)) {
                unlocked([&] {
                    std::unique_lock<std::mutex> lock(mutex);
                    wake.wait_for(lock, std::chrono::milliseconds(100),
                                  [&] { return ready[i].load(std::memory_order_acquire); });
                });
                if (!ready[i].load(std::memory_order_acquire)) poll();
            }
            deliver(i, answers[i]);
            answers[i] = Answer();
        }
    } catch (...) {
        join();
        throw;
    }
    join();
}

} // namespace ordwyn::python
