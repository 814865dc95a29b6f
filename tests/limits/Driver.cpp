// The document library's entry points as a program, for the limits test:
//     ordwyn_limits_driver run|graph|dot FILE MEMORY_BYTES SECONDS
// runs RunDocument, ReadGraph or ToDot on the file's text within the limits. Prints "ok" or "ordwyn: " and the failure; exits 0, 2 for
// bad input, 1 for any other failure.
#include "Korvel/Documents/Failure.h"
#include "Korvel/Documents/Graph.h"
#include "Korvel/Documents/Runner.h"

#include "Korvel/Runtime/Runtime.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: ordwyn_limits_driver run|graph|dot FILE MEMORY_BYTES SECONDS\n";
        return 2;
    }
    const std::string mode = argv[1];
    try {
        Korvel::Runtime::Plugin plugin(ORDWYN_PLUGIN_PATH);
        // The text as an embedder holds it: one string of the file's size.
        std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
        std::string text(static_cast<std::size_t>(in.tellg()), '\0');
        in.seekg(0);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        ordwyn::RunSettings settings;
        settings.memoryLimit = std::strtoull(argv[3], nullptr, 10);
        settings.timeLimit = std::chrono::duration<double>(std::atof(argv[4]));
        if (mode == "run") {
            ordwyn::RunResult result = ordwyn::RunDocument(std::string_view(text), settings);
            std::string printed = result.Text();
        } else if (mode == "graph") {
            ordwyn::Graph graph = ordwyn::ReadGraph(std::string_view(text), settings);
        } else {
            std::string dot = ordwyn::ToDot(std::string_view(text), settings);
        }
        std::cout << "ok\n";
        return 0;
    } catch (...) {
        const ordwyn::Failure failure = ordwyn::Classify(std::current_exception());
        std::cout << "ordwyn: " << failure.message << '\n';
        return failure.kind == ordwyn::FailureKind::BadInput ? 2 : 1;
    }
}
