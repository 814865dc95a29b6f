// ordwyn: load the List Management plug-in and run its nodes on documents.
#include "Command.h"

#include "Korvel/Documents/Text.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>
#include <malloc.h>
#include <string>

namespace {
const char kPluginHelp[] =
    "Load this plug-in file (a path) instead of the library's own; repeat to load several side by side";

// Declares the subcommands, parses the arguments and hands the filled options to the one chosen;
// the return value is the exit status. The parser keeps references to the option structs and
// writes into them during parse, so they have to live in this scope, beside the app.
int Main(int argc, char** argv)
{
    CLI::App app{"Runs List Management nodes on JSON documents."};
    app.name("ordwyn");
    app.set_version_flag("--version", std::string("ordwyn ") + ordwyn::Version());
    // Exactly one subcommand must be given. The last return of this function relies on it: when
    // run, graph and serve are ruled out, nodes is what remains.
    app.require_subcommand(1);

    ordwyn::RunOptions run;
    CLI::App* runCommand = app.add_subcommand("run", "Evaluate a document and print its outputs and messages as JSON");
    // Not marked required, because a batch has no FILE; the check after parsing asks for one or
    // the other.
    runCommand->add_option("FILE", run.file, "The document, or - for standard input");
    runCommand->add_option("--messages", run.messages, "A JSON object from message key to text");
    runCommand->add_option("--checking-level", run.checkingLevel, "The host's checking level (0 turns assertions off)");
    runCommand->add_option("--max-memory", run.maxMemory,
                           "Stop an evaluation that needs more memory than this (512M, 2G; default a quarter of physical memory)");
    runCommand->add_option("--time-limit", run.timeLimit, "Stop an evaluation that takes longer than this many seconds (0.5, 30)");
    // A vector option would otherwise go on taking the arguments after it. With one value per
    // --plugin, "run --plugin a.so doc.json" leaves doc.json to FILE, and repeating the option
    // appends in load order.
    runCommand->add_option("--plugin", run.plugin, kPluginHelp)->allow_extra_args(false)->type_name("PATH");
    runCommand->add_option("--format", run.format, "json (default), or tree: an indented tree with each item's path and type");
    runCommand->add_option("--input", run.inputs, "NAME=JSON or NAME=@FILE: values for the graph's input NAME (repeatable)");
    runCommand->add_option("--select", run.select, "Print only this output's values as a JSON array: ID.PORT, or PORT for one node");
    runCommand->add_flag("--fail-on-error", run.failOnError, "Exit with 3 when a node reported an error (the result is still printed)");
    runCommand->add_flag("--exact", run.exact, "Print typed nulls as {\"null\": TYPE}, so that the result reads back as the same values");
    runCommand->add_flag("--trace", run.trace, "Add \"trace\": for each output value, the first place it was seen (typed, given or made)");
    runCommand->add_option("--batch", run.batch, "JSON Lines (a file, or - for standard input): one document per line, one result line each");
    runCommand->add_option("--graph", run.graph, "With --batch: each line is an object of this graph document's inputs");
    runCommand->add_option("-j,--jobs", run.jobs, "With --batch: threads to evaluate on (default: the cores available)");
    // Two plain flags stand for the three states of run.progress: with neither given it stays
    // nullopt, and the terminal decides.
    bool progress = false, noProgress = false;
    runCommand->add_flag("--progress", progress, "With --batch: show the progress line on standard error even when it is not a terminal");
    // Giving both flags is a parse error, so the two assignments after parsing can't override each
    // other.
    runCommand->add_flag("--no-progress", noProgress, "With --batch: never show the progress line")->excludes("--progress");

    ordwyn::GraphOptions graph;
    bool dot = false;
    CLI::App* graphCommand = app.add_subcommand("graph", "Show a document's graph");
    graphCommand->add_option("FILE", graph.file, "The document, or - for standard input")->required();
    graphCommand->add_flag("--dot", dot, "Print it as Graphviz DOT (the default, and for now the only form)");
    graphCommand->add_option("--plugin", graph.plugin, kPluginHelp)->allow_extra_args(false)->type_name("PATH");
    graphCommand->add_option("--max-memory", graph.maxMemory,
                             "A limit for reading the document, such as 512M (default: a quarter of physical memory)");
    graphCommand->add_option("--time-limit", graph.timeLimit, "A time limit for reading the document, in seconds (0.5, 30)");

    ordwyn::NodesOptions nodes;
    CLI::App* nodesCommand = app.add_subcommand("nodes", "List every node template and whether a node logic serves it");
    nodesCommand->add_flag("--json", nodes.json, "Print the list as JSON");
    nodesCommand->add_option("--plugin", nodes.plugin, kPluginHelp)->allow_extra_args(false)->type_name("PATH");

    ordwyn::ServeOptions serve;
    CLI::App* serveCommand = app.add_subcommand("serve", "Serve the playground: a page to build graphs and see their outputs");
    // The default shown in the help is read from the variable at this moment, so the struct's
    // initial value, 8765 here, is the single place to change it.
    serveCommand->add_option("--port", serve.port, "The port to listen on (0: any free one)")->capture_default_str();
    serveCommand->add_option("--host", serve.host, "The address to listen on; other than loopback, anyone who reaches it may run documents")
        ->capture_default_str();
    serveCommand->add_option("--open", serve.open, "A graph document the page opens at start");
    serveCommand->add_option("--max-memory", serve.maxMemory, "The memory limit of each evaluation (default 256M)");
    // This limit is a double, so the parser itself refuses text that is not a number; run and
    // graph keep theirs as text, to be read after parsing.
    serveCommand->add_option("--time-limit", serve.timeLimit, "The time limit of each evaluation, in seconds")->capture_default_str();
    serveCommand->add_option("--max-body", serve.maxBody, "Refuse request bodies larger than this (default 16M)");
    serveCommand->add_option("--plugin", serve.plugin, kPluginHelp)->allow_extra_args(false);

    // Catches a mistyped command before the parser sees it, so that "ordwyn rnu doc.json" is
    // answered with the list of commands and status 2. Arguments that begin with a dash, such as
    // --version, go on to the parser. The names are repeated here by hand: a new subcommand has to
    // be added to this condition too, or it is refused before parsing.
    if (argc > 1 && argv[1][0] != '-' && std::string(argv[1]) != "run" && std::string(argv[1]) != "nodes" &&
        std::string(argv[1]) != "graph" && std::string(argv[1]) != "serve") {
        std::cerr << "ordwyn: unknown command " << ordwyn::Quote(argv[1], '\'') << " (use run, graph, nodes or serve; see ordwyn --help)\n";
        return ordwyn::kBadInput;
    }
    try {
        // The parser reports help and version requests by throwing, and those exceptions derive
        // from ParseError. Their handlers must therefore stay ahead of the ParseError one, which
        // would otherwise turn --help into an error with status 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << "ordwyn " << ordwyn::Version() << '\n';
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << "ordwyn: " << ordwyn::EscapeControls(e.what()) << " (see ordwyn --help)\n";
        return ordwyn::kBadInput;
    }
    // A subcommand tests true once it was parsed, so graph, serve and nodes pass this check
    // although run.file is empty for them.
    if (*runCommand && run.file.empty() && !run.batch) {
        std::cerr << "ordwyn: run: FILE is required, or --batch (see ordwyn --help)\n";
        return ordwyn::kBadInput;
    }
    if (progress) run.progress = true;
    if (noProgress) run.progress = false;
    // Checked after parsing, since the outcome depends on whether --batch was given, wherever it
    // stands among the arguments.
    if ((progress || noProgress) && !run.batch) {
        std::cerr << "ordwyn: --progress and --no-progress go with --batch\n";
        return ordwyn::kBadInput;
    }
    if (*runCommand) return ordwyn::Run(run, std::cout, std::cerr);
    if (*graphCommand) return ordwyn::Dot(graph, std::cout, std::cerr);
    if (*serveCommand) return ordwyn::Serve(serve, std::cout, std::cerr);
    return ordwyn::Nodes(nodes, std::cout, std::cerr);
}
} // namespace

int main(int argc, char** argv)
{
    // Large blocks are mapped and unmapped, never kept in the heap after
    // their free: a document's text and parser are gone before its result
    // is printed, and the peak stays the larger of the two, not the sum.
    mallopt(M_MMAP_THRESHOLD, 256 << 10);
    // A closed standard output is a failed write, reported with exit status
    // 1 by whoever writes, not a silent death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Main returns before the output is closed, so every way out of it, help and version included,
    // has its writes checked here.
    return ordwyn::CloseStandardOutput(Main(argc, argv), std::cerr);
}
