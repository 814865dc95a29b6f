#pragma once
// The playground's HTTP server: the page's static files and a JSON API over
// the document library, for one user on this machine.
//
//   GET  /api/nodes            the node catalogue (as `ordwyn nodes --json`)
//   GET  /api/examples         [{"name": NAME}...] of the example graphs
//   GET  /api/examples/NAME    one example graph, as its file holds it
//   GET  /api/open             {"name", "text"} of the graph given at start, 204 without one
//   POST /api/run[?exact=1]    a document in, its result out (as `ordwyn run [--exact]`)
//   POST /api/dot              a document in, its graph as Graphviz DOT out
//
// Every file it serves is read when it starts: no path taken from a request
// ever reaches the file system. Requests must name this server in Host (a
// page elsewhere cannot reach it by a name of its own that points here), and
// a request with an Origin or a Sec-Fetch-Site of another site is refused,
// so that a page elsewhere cannot drive it.
//
// Every request is bounded before anything in it is believed: lines of its
// header, its body (chunked or not; no Content-Encoding), the time to read
// it, the connections one client holds. Connections wait for input without
// a thread; evaluations run on a fixed set of threads.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace ordwyn {

struct ServerSettings {
    std::string host = "127.0.0.1"; // the address to listen on
    int port = 0;                   // 0: a free port the system picks
    std::size_t bodyLimit = 16 << 20; // larger request bodies get 413
    std::size_t memoryLimit = 0;      // per evaluation; 0: the document library's default
    std::chrono::duration<double> timeLimit{0}; // per evaluation; zero: none
    unsigned evaluations = 0;         // evaluated at once; 0: the cores this process may use
    // A request must arrive whole (header and body) within readTimeout of
    // its first byte; a connection waits idleTimeout for the next request's
    // first byte; an answer must be taken within writeTimeout. Past any of
    // them the connection is closed.
    std::chrono::milliseconds readTimeout{10000};
    std::chrono::milliseconds idleTimeout{5000};
    std::chrono::milliseconds writeTimeout{30000};
    // Connections open at once: from one client address (all of loopback is
    // one client) and in all. At the cap an idle connection is closed to make
    // room, else the new one is answered 503.
    unsigned connectionsPerClient = 32;
    unsigned connections = 256;
    // After Stop(): how long the evaluations under way and their answers get.
    std::chrono::milliseconds grace{5000};
    std::filesystem::path page;       // folder of the page's files; empty: no page
    std::filesystem::path examples;   // folder of the example graphs; empty: none
    std::optional<std::string> openName, openText; // a graph the page opens at start
};

// The server could not start: a folder it must read, or an address it cannot bind.
class ServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Server {
public:
    // Reads the page and the examples. Throws ServerError.
    explicit Server(ServerSettings settings);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the address; returns the port. Throws ServerError.
    int Bind();
    // Serves until Stop() (from any thread). Bind() first.
    void Run();
    // Stops listening and closes every connection that has no request being
    // answered; those get `grace` to finish, then Run() closes them too and
    // returns (once the evaluations under way end: each within its limits).
    void Stop();
    // http://HOST:PORT/ once bound.
    std::string Url() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace ordwyn
