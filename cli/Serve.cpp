/*
 * Runs the playground server in the calling thread until a signal or a listening failure ends it.
 * Settings left empty are filled from the share folder beside the executable, then the server is
 * bound, its address printed and its loop entered. A watcher thread takes the stop signals and
 * shares one atomic flag with the serving thread, which tells it whether the loop has already
 * ended. The exported entry turns a server error into a line on the error stream and a failure
 * status.
 */
#include "Serve.h"
#include "Command.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <thread>

namespace ordwyn {

namespace fs = std::filesystem;

fs::path ShareFolder()
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (self.parent_path() / ".." / "share" / "ordwyn").lexically_normal();
}

namespace {

bool IsLoopback(const std::string& host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]" || host.starts_with("127.");
}

} // namespace

int ServeUntilSignal(ServerSettings settings, std::ostream& out, std::ostream& err)
{
    fs::path share = ShareFolder();
    std::error_code ec;
    if (settings.page.empty()) settings.page = share / "web";
    if (settings.examples.empty()) settings.examples = share / "examples" / "graphs";
    if (!fs::exists(settings.page / "index.html", ec))
        throw ServerError("the playground's page is not in " + settings.page.string() +
                          " (build it: tools/setup installs its packages, then tools/build)");
    // Unlike the page, the examples are optional: a folder that is not there clears the setting
    // and serving goes on.
    if (!fs::is_directory(settings.examples, ec)) settings.examples.clear();
    if (!IsLoopback(settings.host))
        err << "ordwyn: warning: serving on " << settings.host
            << ", not only on this machine: anyone who reaches that address can run documents here\n";

    // SIGINT and SIGTERM go to one thread that stops the server; every
    // other thread, the server's included, has them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit the mask of the thread that creates them, so this must come before the
    // server and the watcher exist. A thread started earlier could take SIGINT with its default
    // action and end the process at once.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Server server(std::move(settings));
    server.Bind();
    out << "ordwyn: the playground is at " << server.Url() << std::endl;
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        if (done) return;
        server.Stop(); // the requests being answered get a grace period
        sigwait(&stopSignals, &signal);
        if (!done) std::_Exit(128 + signal); // a second signal: at once
    });
    server.Run();
    // Set before the wake-up signal, so that the watcher returns from either sigwait without
    // stopping the server again or exiting with 128 + 15 = 143.
    done = true;
    // Run also ends when listening fails; wake the watcher if it still waits.
    pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();
    return 0;
}

} // namespace ordwyn

extern "C" __attribute__((visibility("default"))) int ordwyn_serve(ordwyn::ServerSettings* settings, std::ostream* out,
                                                                   std::ostream* err)
{
    try {
        return ordwyn::ServeUntilSignal(std::move(*settings), *out, *err);
    } catch (const ordwyn::ServerError& e) {
        *err << "ordwyn: " << e.what() << '\n';
        return int(ordwyn::kHostFailure);
    }
}
