#include "Command.h"

#include "Korvel/Documents/Catalogue.h"
#include "Korvel/Documents/Document.h"
#include "Korvel/Documents/Graph.h"

#include "Korvel/Checking.h"
#include "Korvel/Runtime/Runtime.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

namespace ordwyn {

namespace fs = std::filesystem;
using Korvel::Runtime::Evaluation;
using Korvel::Runtime::Plugin;

const char* Version() { return ORDWYN_VERSION; }

std::optional<std::string> FindPlugin()
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    for (const fs::path& dir : {self.parent_path(), self.parent_path() / ORDWYN_INSTALLED_PLUGIN_DIR}) {
        fs::path candidate = dir / "libordwyn.so";
        if (fs::exists(candidate, ec)) return candidate.lexically_normal().string();
    }
    return std::nullopt;
}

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

namespace {

// Thrown for problems with what the user gave us; exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string ReadAll(const std::string& file)
{
    if (file == "-") {
        // In blocks: the standard stream reads standard input a character at a time.
        std::string all;
        std::vector<char> block(1 << 20);
        while (std::size_t got = std::fread(block.data(), 1, block.size(), stdin)) all.append(block.data(), got);
        if (std::ferror(stdin)) throw UsageError("cannot read standard input");
        return all;
    }
    std::ostringstream text;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw UsageError("cannot read " + file + ": " + std::generic_category().message(errno));
    text << in.rdbuf();
    return text.str();
}

std::unique_ptr<Plugin> LoadPlugin(const std::optional<std::string>& path)
{
    std::optional<std::string> file = path ? path : FindPlugin();
    if (!file) throw Korvel::Runtime::LoadError("cannot find libordwyn.so beside the command; give --plugin PATH");
    return std::make_unique<Plugin>(*file);
}

void LoadMessages(const std::string& file)
{
    Json messages;
    try {
        messages = Parse(ReadAll(file));
    } catch (const BadDocument& e) {
        throw UsageError(file + ": " + e.what());
    }
    if (!messages.is_object()) throw UsageError(file + ": the messages must be a JSON object from key to text");
    std::map<std::string, std::string> texts;
    for (const auto& [key, text] : messages.items()) {
        if (!text.is_string()) throw UsageError(file + ": the text of \"" + key + "\" is not a string");
        texts[key] = text.get<std::string>();
    }
    Korvel::Runtime::SetMessages(std::move(texts));
}

template <class Body> int Guard(std::ostream& err, Body&& body)
{
    try {
        return body();
    } catch (const UsageError& e) {
        err << "ordwyn: " << e.what() << '\n';
        return kBadInput;
    } catch (const BadDocument& e) {
        err << "ordwyn: bad document: " << e.what() << '\n';
        return kBadInput;
    } catch (const Korvel::Runtime::BadRequest& e) {
        err << "ordwyn: bad document: " << e.what() << '\n';
        return kBadInput;
    } catch (const Korvel::AssertionFailed& e) {
        err << "ordwyn: " << e.what() << '\n';
        return kHostFailure;
    } catch (const Korvel::Memory::OutOfMemory& e) {
        err << "ordwyn: " << e.what() << '\n';
        return kHostFailure;
    } catch (const std::bad_alloc&) {
        err << "ordwyn: out of memory\n";
        return kHostFailure;
    } catch (const Korvel::Runtime::LoadError& e) {
        err << "ordwyn: " << e.what() << '\n';
        return kHostFailure;
    } catch (const std::exception& e) {
        err << "ordwyn: internal error: " << e.what() << '\n';
        return kHostFailure;
    }
}

} // namespace

int Run(const RunOptions& options, std::ostream& out, std::ostream& err)
{
    return Guard(err, [&] {
        if (options.format != "json" && options.format != "tree")
            throw UsageError("unknown --format " + options.format + " (use json or tree)");
        std::string text = ReadAll(options.file);
        if (options.messages) LoadMessages(*options.messages);
        Json document = Parse(text);
        std::size_t limit = 0;
        if (options.maxMemory) {
            auto size = ParseSize(*options.maxMemory);
            if (!size) throw UsageError("--max-memory takes a size such as 512M or 2G, not " + *options.maxMemory);
            limit = *size;
        }
        MACH__checking_level = options.checkingLevel;
        auto plugin = LoadPlugin(options.plugin);
        Graph graph = ReadGraph(document);
        std::string result;
        {
            Evaluation evaluation(limit);
            std::vector<NodeResult> results = RunGraph(evaluation, graph);
            bool tree = options.format == "tree";
            PrintLimit printLimit(evaluation.MemoryLimit() - std::min(evaluation.BytesInUse(), evaluation.MemoryLimit()));
            if (graph.single && tree) WriteTree(result, results.front().outcome);
            else if (graph.single) WriteOutcome(result, results.front().outcome);
            else if (tree) WriteGraphTree(result, results);
            else WriteGraphResults(result, results);
        }
        if (!result.ends_with('\n')) result += '\n';
        out << result;
        out.flush();
        return kEvaluated;
    });
}

int Dot(const GraphOptions& options, std::ostream& out, std::ostream& err)
{
    return Guard(err, [&] {
        Json document = Parse(ReadAll(options.file));
        auto plugin = LoadPlugin(options.plugin);
        out << ToDot(ReadGraph(document));
        return kEvaluated;
    });
}

int Nodes(const NodesOptions& options, std::ostream& out, std::ostream& err)
{
    return Guard(err, [&] {
        auto plugin = LoadPlugin(options.plugin);
        if (options.json) {
            out << CatalogueText();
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
        out << result;
        return kEvaluated;
    });
}

} // namespace ordwyn
