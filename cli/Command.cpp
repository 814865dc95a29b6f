#include "Command.h"
#include "Serve.h"

#include "Batch.h"

#include "Korvel/Documents/Catalogue.h"
#include "Korvel/Documents/Document.h"
#include "Korvel/Documents/Graph.h"
#include "Korvel/Documents/Runner.h"
#include "Korvel/Documents/Text.h"

#include "Korvel/Checking.h"
#include "Korvel/Runtime/Runtime.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>
#include <system_error>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ordwyn {

namespace fs = std::filesystem;
using Korvel::Runtime::Evaluation;
using Korvel::Runtime::Plugin;

const char* Version() { return ORDWYN_VERSION; }

namespace {
// A library of the command's own, beside it in the build and in its own
// folder once installed: found by the command's path, never by a search.
std::optional<std::string> FindBesideCommand(const char* name)
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    for (const fs::path& dir : {self.parent_path(), self.parent_path() / ORDWYN_INSTALLED_PLUGIN_DIR}) {
        fs::path candidate = dir / name;
        if (fs::exists(candidate, ec)) return candidate.lexically_normal().string();
    }
    return std::nullopt;
}
} // namespace

std::optional<std::string> FindPlugin() { return FindBesideCommand("libordwyn.so"); }

namespace {
// The serve module, loaded for the life of the process.
OrdwynServeEntry LoadServeModule()
{
    std::optional<std::string> module = FindBesideCommand("libordwyn-serve.so");
    if (!module) throw Korvel::Runtime::LoadError("cannot find libordwyn-serve.so beside the command");
    void* handle = ::dlopen(module->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw Korvel::Runtime::LoadError("cannot load " + Quote(*module) + ": " + ::dlerror());
    auto entry = reinterpret_cast<OrdwynServeEntry>(::dlsym(handle, "ordwyn_serve"));
    if (!entry) throw Korvel::Runtime::LoadError(Quote(*module) + " is not the serve module");
    return entry;
}
} // namespace

std::optional<std::size_t> ParseSize(const std::string& text)
{
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    if (digits == 0 || digits > 15) return std::nullopt;
    std::size_t value = std::stoull(text.substr(0, digits));
    std::string unit = text.substr(digits);
    int shift = 0;
    if (unit == "K" || unit == "KiB" || unit == "k") shift = 10;
    else if (unit == "M" || unit == "MiB") shift = 20;
    else if (unit == "G" || unit == "GiB") shift = 30;
    else if (!unit.empty()) return std::nullopt;
    if (value == 0 || value > (std::size_t(1) << (62 - shift))) return std::nullopt;
    return value << shift;
}

std::optional<double> ParseSeconds(const std::string& text)
{
    double seconds = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, seconds, std::chars_format::general);
    if (ec != std::errc() || stop != end || !std::isfinite(seconds) || !(seconds > 0)) return std::nullopt;
    return seconds;
}

namespace {

// Thrown for problems with what the user gave us; exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown when standard output takes less than it was given; exit status 1.
struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The bytes of a --max-memory option.
std::size_t MemoryLimit(const std::string& text)
{
    auto size = ParseSize(text);
    if (!size) throw UsageError("--max-memory takes a size such as 512M or 2G, not " + Quote(text));
    if (*size < kMinimumMemoryLimit) throw UsageError("--max-memory must be at least 1M, not " + Quote(text));
    return *size;
}

std::string ErrnoText(int error) { return error ? std::generic_category().message(error) : "unknown error"; }

// The whole of `file` ("-": standard input), in blocks. A directory opens
// like a file but reads as an error, which is what the user needs to hear.
// With a budget, the text is charged to it as it grows (by its room, so
// that doubling cannot take twice the limit): reading /dev/zero stops at the
// limit. The caller refunds text.capacity() once it drops the text.
// Reading stops at `deadline` with the time-limit error, however long the
// input keeps its bytes back (a pipe that waits, a device that never ends).
std::string ReadAll(const std::string& file, Evaluation* budget = nullptr,
                    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max())
{
    using Clock = std::chrono::steady_clock;
    const bool timed = deadline != Clock::time_point::max();
    const bool standardInput = file == "-";
    const std::string name = standardInput ? "standard input" : Quote(file);
    int fd = standardInput ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw UsageError("cannot read " + name + ": " + ErrnoText(errno));
    struct Closer {
        int fd;
        bool own;
        ~Closer()
        {
            if (own) ::close(fd);
        }
    } closer{fd, !standardInput};
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) throw UsageError("cannot read " + name + ": is a directory");
    // One read, waiting no later than the deadline; EINTR retried here alone.
    auto readSome = [&](char* into, std::size_t size) -> std::size_t {
        for (;;) {
            if (timed) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0) throw TimeLimitExceeded("time limit exceeded");
                pollfd p{fd, POLLIN, 0};
                const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
                if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
            }
            const ssize_t got = ::read(fd, into, size);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == EAGAIN) {
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            if (got < 0) throw UsageError("cannot read " + name + ": " + ErrnoText(errno));
            return static_cast<std::size_t>(got);
        }
    };
    std::string all;
    // Room for the reader to work in place.
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        const std::size_t room = static_cast<std::size_t>(info.st_size) + kParsePadding;
        if (budget) budget->Charge(room);
        all.reserve(room);
        if (budget) budget->Charge(all.capacity() - room); // refunded by its capacity
        Korvel::Runtime::AdviseHugePages(all.data(), all.capacity());
        // Straight into the text, as long as the file is what fstat said:
        // the block below would be one more buffer to fault in and copy.
        all.resize(static_cast<std::size_t>(info.st_size));
        std::size_t filled = 0;
        while (filled < all.size()) {
            // In blocks of 64 MiB, so that the deadline is seen between them.
            const std::size_t got = readSome(all.data() + filled, std::min(all.size() - filled, std::size_t(64) << 20));
            if (got == 0) break;
            filled += got;
        }
        all.resize(filled);
        if (filled < room - kParsePadding) return all;
        // Most likely at its end; a file still growing goes on below.
        char probe[4096];
        const std::size_t got = readSome(probe, sizeof probe);
        if (got == 0) return all;
        if (budget && all.size() + static_cast<std::size_t>(got) > all.capacity()) {
            const std::size_t old = all.capacity(), grown = 2 * old;
            budget->Charge(grown);
            all.reserve(grown);
            budget->Refund(old);
        }
        all.append(probe, got);
    }
    std::vector<char> block(1 << 20);
    for (;;) {
        const std::size_t got = readSome(block.data(), block.size());
        if (got == 0) return all;
        const std::size_t size = all.size() + static_cast<std::size_t>(got);
        if (budget && size > all.capacity()) {
            const std::size_t old = all.capacity(), room = std::max({2 * old, size, std::size_t(1) << 16});
            budget->Charge(room);
            all.reserve(room);
            budget->Refund(old);
        }
        all.append(block.data(), static_cast<std::size_t>(got));
    }
}

// Writes `text` and flushes it: a full disk or a closed standard output is
// a failure, not a success with the output lost.
// The command's last result is left for the end of the process to take
// back: freeing a large result item by item costs time and gains nothing.
// A new result replaces the one before (the command runs in-process in
// tests), and it stays reachable, so no leak check counts it.
void KeepUntilExit(RunResult&& run)
{
    static RunResult* last = nullptr;
    delete last;
    last = new RunResult(std::move(run));
}

void WriteAll(std::ostream& out, const std::string& text)
{
    errno = 0;
    out << text;
    out.flush();
    if (!out) throw WriteError("cannot write the output: " + ErrnoText(errno));
}

// Plug-ins loaded side by side: their catalogues merge. Unloaded in the
// reverse order, as a later one may serve an earlier one's templates.
class Plugins {
public:
    void Load(const std::string& path)
    {
        loaded_.push_back(std::make_unique<Plugin>(path));
        bool registered = false;
        for (const std::string& event : Korvel::Runtime::LoadEvents()) registered |= event.starts_with("register ");
        if (!registered) throw Korvel::Runtime::LoadError("the plug-in " + Quote(path) + " registers no node logic");
    }
    ~Plugins()
    {
        while (!loaded_.empty()) loaded_.pop_back();
    }

private:
    std::vector<std::unique_ptr<Plugin>> loaded_;
};

std::unique_ptr<Plugins> LoadPlugin(const std::vector<std::string>& paths)
{
    auto plugins = std::make_unique<Plugins>();
    if (paths.empty()) {
        std::optional<std::string> file = FindPlugin();
        if (!file) throw Korvel::Runtime::LoadError("cannot find libordwyn.so beside the command; give --plugin PATH");
        plugins->Load(*file);
        return plugins;
    }
    // The loader hands out one library once, however it is named: a second
    // mention would load nothing.
    for (std::size_t i = 0; i < paths.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) {
            std::error_code ec;
            if (paths[i] == paths[j] || fs::equivalent(paths[i], paths[j], ec))
                throw UsageError("the plug-in " + Quote(paths[i]) + " is given twice");
        }
    for (const std::string& path : paths) plugins->Load(path);
    return plugins;
}

// Runs `body` with the plug-ins loaded. Whatever it throws is classified
// before they are unloaded: the type and the text of a plug-in's own
// exception are gone with the plug-in.
template <class Body> auto WithPlugins(const std::vector<std::string>& paths, Body&& body) -> decltype(body())
{
    auto plugins = LoadPlugin(paths);
    try {
        return body();
    } catch (const UsageError&) {
        throw;
    } catch (const WriteError&) {
        throw;
    } catch (...) {
        throw ClassifiedFailure(Classify(std::current_exception()));
    }
}

// Reading the file counts against `budget` while it lasts.
void LoadMessages(const std::string& file, Evaluation& budget, std::chrono::steady_clock::time_point deadline)
{
    const std::size_t before = budget.BytesInUse();
    struct Refund {
        Evaluation& budget;
        std::size_t before;
        ~Refund() { budget.Refund(budget.BytesInUse() - std::min(before, budget.BytesInUse())); }
    } refund{budget, before};
    Json messages;
    try {
        messages = Parse(ReadAll(file, &budget, deadline), budget);
    } catch (const BadDocument& e) {
        throw UsageError(Quote(file) + ": " + e.what());
    }
    if (!messages.is_object()) throw UsageError(Quote(file) + ": the messages must be a JSON object from key to text");
    std::map<std::string, std::string> texts;
    for (const auto& [key, text] : messages.items()) {
        if (!text.is_string()) throw UsageError(Quote(file) + ": the text of " + Quote(key) + " is not a string");
        texts[key] = text.get<std::string>();
    }
    Korvel::Runtime::SetMessages(std::move(texts));
}

template <class Body> int Handle(std::ostream& err, Body&& body)
{
    try {
        return body();
    } catch (const WriteError& e) {
        err << "ordwyn: " << e.what() << '\n';
        return kHostFailure;
    } catch (const UsageError& e) {
        err << "ordwyn: " << e.what() << '\n';
        return kBadInput;
    } catch (...) {
        // Whatever a node or a plug-in threw, a std::exception or not.
        const Failure failure = Classify(std::current_exception());
        err << "ordwyn: " << failure.message << '\n';
        return ExitStatus(failure.kind);
    }
}

// One line on standard error for every failure, whatever text the failure
// carries: pieces of documents are quoted where they are put in a message,
// and anything else is escaped here.
template <class Body> int Guard(std::ostream& errors, Body&& body)
{
    std::ostringstream err;
    int status = kHostFailure;
    try {
        status = Handle(err, body);
    } catch (...) {
        err << "ordwyn: internal error\n";
    }
    std::string text = err.str();
    if (!text.empty()) {
        text.pop_back();
        errors << EscapeControls(text) << '\n';
    }
    return status;
}

} // namespace

// The run settings the options ask for, the graph inputs read.
static RunSettings Settings(const RunOptions& options)
{
    RunSettings settings;
    if (options.format != "json" && options.format != "tree")
        throw UsageError("unknown --format " + Quote(options.format) + " (use json or tree)");
    settings.format = options.format == "tree" ? Format::Tree : Format::JSON;
    if (options.checkingLevel < 0)
        throw UsageError("--checking-level takes 0 or more, not " + std::to_string(options.checkingLevel));
    if (options.timeLimit) {
        std::optional<double> seconds = ParseSeconds(*options.timeLimit);
        if (!seconds)
            throw UsageError("--time-limit takes a number of seconds above 0, such as 30 or 0.5, not " +
                             Quote(*options.timeLimit));
        settings.timeLimit = std::chrono::duration<double>(*seconds);
    }
    if (options.maxMemory) settings.memoryLimit = MemoryLimit(*options.maxMemory);
    if (options.select) {
        if (options.select->empty()) throw UsageError("--select takes ID.PORT, or PORT for a single-node document");
        if (settings.format == Format::Tree) throw UsageError("--select prints JSON; leave out --format tree");
        settings.select = *options.select;
    }
    settings.exact = options.exact;
    if (options.trace && (settings.format == Format::Tree || options.select))
        throw UsageError("--trace prints with the whole JSON result; leave out --format tree and --select");
    settings.trace = options.trace;
    settings.checkingLevel = options.checkingLevel;
    return settings;
}

// The --input values, read and parsed within `reading`'s memory limit and
// deadline, where their trees stay charged: the run gets what they leave.
static void ReadInputs(const RunOptions& options, RunSettings& settings, Evaluation& reading,
                       std::chrono::steady_clock::time_point deadline)
{
    for (const std::string& input : options.inputs) {
        auto equals = input.find('=');
        if (equals == std::string::npos || equals == 0)
            throw UsageError("--input takes NAME=JSON or NAME=@FILE, not " + Quote(input));
        std::string name = input.substr(0, equals);
        std::string value = input.substr(equals + 1);
        if (settings.inputs.contains(name)) throw UsageError("--input " + Name(name) + " is given twice");
        std::string where = "--input " + Name(name);
        std::size_t charged = 0;
        if (value.starts_with('@')) {
            where += " (" + Quote(value.substr(1)) + ")";
            // Within the memory limit, as the document is: @/dev/zero stops there.
            value = ReadAll(value.substr(1), &reading, deadline);
            charged = value.capacity();
        }
        try {
            settings.inputs.emplace(name, Parse(value, reading));
        } catch (const BadDocument& e) {
            throw BadDocument(where + ": " + e.what());
        }
        reading.Refund(charged);
    }
}

int ExitStatus(FailureKind kind)
{
    switch (kind) {
    case FailureKind::BadInput: return kBadInput;
    case FailureKind::HostFailure:
    case FailureKind::Memory:
    case FailureKind::Time:
    case FailureKind::Internal: return kHostFailure;
    }
    return kHostFailure;
}

std::string ErrorMessages(const RunResult& run, const std::string& prefix)
{
    std::string lines;
    for (const NodeResult& node : run.nodes)
        for (const auto& message : node.outcome.messages) {
            if (message.severity != Korvel::Runtime::Message::Severity::Error) continue;
            std::string where;
            if (!run.single) where = Name(node.id);
            if (message.port) {
                if (!where.empty()) where += '.';
                where += Name(message.port->str());
            }
            lines += "ordwyn: " + EscapeControls(prefix + (where.empty() ? "" : where + ": ") + message.text.str()) + '\n';
        }
    return lines;
}

std::size_t LeftAfterReading(Evaluation& reading)
{
    if (reading.BytesInUse() >= reading.MemoryLimit()) reading.Charge(1); // nothing left: the host's error
    return reading.MemoryLimit() - reading.BytesInUse();
}

void SpendReadingTime(RunSettings& settings, std::chrono::steady_clock::time_point started, Evaluation& reading)
{
    if (!(settings.timeLimit.count() > 0)) return;
    reading.CheckInterrupted();
    settings.timeLimit -= std::chrono::steady_clock::now() - started;
    // Zero would be no limit at all.
    settings.timeLimit = std::max(settings.timeLimit, std::chrono::duration<double>(1e-9));
}

int Run(const RunOptions& options, std::ostream& out, std::ostream& err)
{
    return Guard(err, [&] {
        const auto started = std::chrono::steady_clock::now();
        RunSettings settings = Settings(options);
        const auto deadline = DeadlineAfter(settings.timeLimit, started);
        if (options.graph && !options.batch) throw UsageError("--graph goes with --batch; run a graph as FILE");
        if (options.jobs && !options.batch) throw UsageError("--jobs goes with --batch");
        if (options.batch) {
            if (!options.file.empty()) throw UsageError("give FILE or --batch, not both");
            if (options.trace) throw UsageError("--trace goes with one document, not --batch");
            if (settings.format == Format::Tree) throw UsageError("--batch prints one JSON line per document; leave out --format tree");
            if (options.jobs > kMaxJobs) throw UsageError("--jobs takes 1 to " + std::to_string(kMaxJobs) + ", not " + std::to_string(options.jobs));
            // The messages, the inputs and the graph are read within the
            // memory limit and the time limit: --graph /dev/zero stops there.
            Evaluation reading(settings.memoryLimit);
            reading.SetDeadline(deadline);
            if (options.messages) LoadMessages(*options.messages, reading, deadline);
            ReadInputs(options, settings, reading, deadline);
            std::optional<Json> graph;
            if (options.graph) {
                std::string text = ReadAll(*options.graph, &reading, deadline);
                graph = Parse(text, reading);
            }
            reading.CheckInterrupted();
            reading.Refund(reading.BytesInUse());
            return WithPlugins(options.plugin, [&] {
                BatchOptions batch{settings, options.failOnError, options.jobs, std::nullopt, options.progress};
                if (graph) batch.graph = ReadGraph(*graph);
                FILE* in = *options.batch == "-" ? stdin : std::fopen(options.batch->c_str(), "rb");
                if (!in) throw UsageError("cannot read " + Quote(*options.batch) + ": " + ErrnoText(errno));
                struct Closer {
                    FILE* in;
                    ~Closer()
                    {
                        if (in != stdin) std::fclose(in);
                    }
                } closer{in};
                return RunBatch(batch, in, out, err);
            });
        }
        // The document's text and tree count against the memory limit and
        // the time limit: read within a budget of their own, which leaves
        // the evaluation the rest.
        Evaluation reading(settings.memoryLimit);
        reading.SetDeadline(deadline);
        std::string text = ReadAll(options.file, &reading, deadline);
        if (options.messages) LoadMessages(*options.messages, reading, deadline);
        ReadInputs(options, settings, reading, deadline);
        Json document = ParseForRun(text, text.capacity(), &reading);
        reading.Refund(text.capacity());
        std::string().swap(text); // assigning "" would keep the buffer, refunded above
        settings.memoryLimit = LeftAfterReading(reading);
        SpendReadingTime(settings, started, reading);
        return WithPlugins(options.plugin, [&] {
            std::string result, reasons;
            bool errors = false;
            {
                RunResult run = RunDocument(ReadGraph(std::move(document)), settings);
                // Room for all the limit leaves, taken once: the text never
                // grows by copies (old and new at once), and room not
                // written costs no memory.
                result = run.Text(std::numeric_limits<std::size_t>::max() - 1);
                errors = run.HasErrors();
                if (errors && options.failOnError) reasons = ErrorMessages(run);
                KeepUntilExit(std::move(run));
            }
            if (!result.ends_with('\n')) result += '\n';
            WriteAll(out, result);
            // Whatever --select printed, a script sees why it failed.
            err << reasons << std::flush;
            return static_cast<int>(options.failOnError && errors ? kNodeError : kEvaluated);
        });
    });
}

int Dot(const GraphOptions& options, std::ostream& out, std::ostream& err)
{
    return Guard(err, [&] {
        // Within a memory limit (a quarter of physical memory unless given)
        // and the time limit, as a run reads: /dev/zero stops there.
        const auto started = std::chrono::steady_clock::now();
        Evaluation reading(options.maxMemory ? MemoryLimit(*options.maxMemory) : 0);
        std::chrono::duration<double> limit{0};
        if (options.timeLimit) {
            std::optional<double> seconds = ParseSeconds(*options.timeLimit);
            if (!seconds)
                throw UsageError("--time-limit takes a number of seconds above 0, such as 30 or 0.5, not " +
                                 Quote(*options.timeLimit));
            limit = std::chrono::duration<double>(*seconds);
        }
        const auto deadline = DeadlineAfter(limit, started);
        reading.SetDeadline(deadline);
        std::string text = ReadAll(options.file, &reading, deadline);
        Json document = Parse(text, reading);
        reading.Refund(text.capacity());
        std::string().swap(text);
        reading.CheckInterrupted();
        return WithPlugins(options.plugin, [&] {
            WriteAll(out, ToDot(ReadGraph(document)));
            return kEvaluated;
        });
    });
}

int Nodes(const NodesOptions& options, std::ostream& out, std::ostream& err)
{
    return Guard(err, [&] { return WithPlugins(options.plugin, [&] {
        if (options.json) {
            WriteAll(out, CatalogueText());
            return kEvaluated;
        }
        std::string result;
        std::vector<CatalogueNode> catalogue = Catalogue();
        std::size_t registered = 0;
        for (const CatalogueNode& node : catalogue) {
            registered += node.registered;
            std::string line = node.name;
            line.resize(std::max<std::size_t>(line.size() + 1, 26), ' ');
            line += node.registered ? "registered    " : "no logic      ";
            line += "in:";
            for (const auto& p : node.inputs) line += " " + p.name;
            if (!node.families.empty()) line += " (+ added ports)";
            line += "   out:";
            for (const auto& p : node.outputs) line += " " + p.name;
            result += line + "\n";
        }
        result += std::to_string(catalogue.size()) + " templates, " + std::to_string(registered) + " with a node logic\n";
        WriteAll(out, result);
        return kEvaluated;
    }); });
}

int CloseStandardOutput(int status, std::ostream& err)
{
    errno = 0;
    std::cout.flush();
    const bool written = static_cast<bool>(std::cout);
    const int flushError = errno;
    errno = 0;
    const bool closed = std::fclose(stdout) == 0;
    if ((written && closed) || status != kEvaluated) return status;
    err << "ordwyn: cannot write the output: " << ErrnoText(written ? errno : flushError) << '\n';
    return kHostFailure;
}

} // namespace ordwyn

namespace ordwyn {

int Serve(const ServeOptions& options, std::ostream& out, std::ostream& err)
{
    return Guard(err, [&] {
        ServerSettings settings;
        settings.host = options.host;
        if (options.port < 0 || options.port > 65535) throw UsageError("--port takes 0 to 65535");
        settings.port = options.port;
        auto size = [](const std::optional<std::string>& text, const char* option) -> std::size_t {
            if (!text) return 0;
            auto bytes = ParseSize(*text);
            if (!bytes) throw UsageError(std::string(option) + " takes a size such as 512M or 2G, not " + *text);
            return *bytes;
        };
        settings.memoryLimit = options.maxMemory ? size(options.maxMemory, "--max-memory") : std::size_t(256) << 20;
        if (options.maxBody) settings.bodyLimit = size(options.maxBody, "--max-body");
        if (!(options.timeLimit > 0) || options.timeLimit > 1e6) throw UsageError("--time-limit takes seconds above 0");
        settings.timeLimit = std::chrono::duration<double>(options.timeLimit);
        if (options.open) {
            settings.openName = fs::path(*options.open).filename().string();
            // Within the limit every evaluation of the page has: /dev/zero
            // or a runaway pipe stops there, before the server starts.
            Evaluation reading(settings.memoryLimit);
            settings.openText = ReadAll(*options.open, &reading);
        }
        auto plugin = LoadPlugin(options.plugin);
        OrdwynServeEntry serve = LoadServeModule();
        return serve(&settings, &out, &err);
    });
}

} // namespace ordwyn
