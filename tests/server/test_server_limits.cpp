// The playground's server against peers that do not play by the rules,
// spoken to over raw sockets on 127.0.0.1: lines and bodies without end,
// ranges, encodings, slow and idle connections, and stopping with such
// peers around.
#include "Korvel/Server/Server.h"

#include "Korvel/Runtime/Runtime.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// With frequency 3 the third and sixth items are dropped, so a successful run holds [1,2,4,5,7],
// the text the chunked-body test looks for. The document is 80 bytes long.
const char* const kCullN = R"({"node": "CullN", "inputs": {"listBase": [1, 2, 3, 4, 5, 6, 7], "frequency": 3}})";

// A client socket on 127.0.0.1 that sends what it is told, byte for byte.
class Peer {
public:
    // Connects before returning. A failure is not reported here but kept for Connected(); a test
    // that does not ask sees it as an answer with status 0.
    explicit Peer(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // Without Nagle's delay, small pieces such as the 12-byte drips leave at once instead of
        // waiting for the previous piece to be acknowledged.
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Peer()
    {
        // Closing is what gives up the connection on the client's side, so the scope a Peer lives
        // in decides how long the server sees it.
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice. Tests that need several peers therefore keep
    // them in vectors of unique_ptr.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool Connected() const { return connected_; }

    // False once the server has closed (or reset) the connection.
    bool Send(std::string_view data)
    {
        while (!data.empty()) {
            // send may take just a part of the data, hence the loop. The socket blocks, so a
            // server that stops reading holds the caller here. Without MSG_NOSIGNAL, writing to a
            // closed connection would raise SIGPIPE and end the whole test program.
            ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Also true when the server has closed or reset the connection, since poll reports that too;
    // the recv that follows then tells the two apart. A wait of 0 asks without blocking.
    bool Readable(std::chrono::milliseconds wait)
    {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
    }

    // What arrives until the server closes or `wait` passes (its first
    // `keep` bytes).
    std::string ReadUntilClosed(std::chrono::milliseconds wait = 3000ms, std::size_t keep = SIZE_MAX)
    {
        std::string out;
        auto end = Clock::now() + wait;
        while (Clock::now() < end) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            // The clock is read again after the loop's test, so `left` can come out zero or
            // negative, and poll takes a negative timeout as "wait for ever". The floor of 1 ms
            // prevents that.
            if (!Readable(std::max(left, 1ms))) continue;
            char buffer[65536];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative result a reset or another error; both count
            // as closed.
            if (n <= 0) {
                closed_ = true;
                break;
            }
            // Bytes past `keep` are still received, which lets the server finish sending, but they
            // are dropped. With keep 64 and a first read of 1000 bytes, 64 are stored; after that
            // 64 - min(64, 64) adds none. The inner min stops the unsigned subtraction from
            // wrapping.
            out.append(buffer, std::min(static_cast<std::size_t>(n), keep - std::min(keep, out.size())));
        }
        return out;
    }

    // One answer: its header and, by Content-Length, its body.
    std::string ReadAnswer(std::chrono::milliseconds wait = 3000ms)
    {
        // On a timeout or a close the caller gets whatever had arrived, possibly part of an answer
        // or nothing.
        std::string out;
        auto end = Clock::now() + wait;
        while (Clock::now() < end) {
            std::size_t head = out.find("\r\n\r\n");
            if (head != std::string::npos) {
                std::size_t length = 0;
                // The name is matched in this exact spelling, and before the blank line only, so
                // the same words in a body do not count. Without the field the length stays 0 and
                // the answer ends with its header, as a 204 does.
                std::size_t at = out.find("Content-Length: ");
                // "Content-Length: " is 16 characters long, and stoul stops at the carriage return
                // after the digits.
                if (at != std::string::npos && at < head) length = std::stoul(out.substr(at + 16));
                if (out.size() >= head + 4 + length) return out;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (!Readable(std::max(left, 1ms))) continue;
            char buffer[65536];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

    // True when the server closed the connection within `wait`.
    bool ClosedWithin(std::chrono::milliseconds wait)
    {
        // Anything that still arrives is read and thrown away, so read an answer you need before
        // calling this. closed_ is not reset: a close already seen by an earlier read gives true
        // as well.
        ReadUntilClosed(wait);
        return closed_;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
};

int Status(const std::string& answer)
{
    // "HTTP/1.1 " takes 9 characters, so the code is at 9 to 11 and the answer needs at least 12.
    // No answer, or a broken one, gives 0, which no test expects.
    return answer.starts_with("HTTP/1.1 ") && answer.size() >= 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

std::string Body(const std::string& answer)
{
    // Empty both for an answer without a body and for one whose header never ended, so check the
    // status as well.
    std::size_t head = answer.find("\r\n\r\n");
    return head == std::string::npos ? "" : answer.substr(head + 4);
}

// Runs a server inside the test process, on a thread of its own, over a small page directory. A
// test fills in the settings it cares about and calls Start itself; TearDown stops the server,
// waits for the thread and removes the directory. The plug-in with the nodes is loaded once and
// shared by the suite's tests.
class ServerLimitsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { plugin_ = new Korvel::Runtime::Plugin(ORDWYN_PLUGIN_PATH); }
    static void TearDownTestSuite() { delete plugin_; }

    void Start(ordwyn::ServerSettings settings = {})
    {
        // The process id keeps test programs running at the same time out of each other's
        // directory; what an earlier run with the same id left is removed first.
        root_ = fs::temp_directory_path() / ("ordwyn-server-limits-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "page");
        // The streams are temporaries, closed at the end of their statements, so both files are
        // complete before the server exists.
        std::ofstream(root_ / "page/index.html") << "<!doctype html><title>page</title>";
        std::ofstream(root_ / "page/app.js") << std::string(10000, 'x');
        settings.page = root_ / "page";
        server_ = std::make_unique<ordwyn::Server>(settings);
        // Bind runs on the test's thread, so port_ is set by the time Start returns and peers know
        // where to connect.
        port_ = server_->Bind();
        // Set before the thread starts: set afterwards, it could overwrite the false of a Run that
        // had already returned.
        running_ = true;
        thread_ = std::thread([this] {
            server_->Run();
            running_ = false;
        });
    }

    void TearDown() override
    {
        // server_ is null when the test did not get as far as creating it. The join must come
        // before the members are destroyed, because destroying a joinable std::thread terminates
        // the program. Tests that stopped the server themselves call Stop a second time here.
        if (server_) {
            server_->Stop();
            thread_.join();
        }
        fs::remove_all(root_);
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

    std::string Get(const std::string& path, const std::string& headers = "")
    {
        // `headers` must be empty or end in a line break of its own, as the blank line that closes
        // the header follows directly.
        return "GET " + path + " HTTP/1.1\r\nHost: " + Host() + "\r\n" + headers + "\r\n";
    }

    std::string Post(const std::string& path, const std::string& body, const std::string& headers = "")
    {
        return "POST " + path + " HTTP/1.1\r\nHost: " + Host() + "\r\nContent-Type: application/json\r\n" + headers +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    // Sends `head`, then `filler` again and again without an end, and
    // watches for an answer between the pieces. Returns the answer (empty
    // when none came before `most` bytes were sent) and how much was sent.
    std::pair<std::string, std::size_t> Flood(Peer& peer, const std::string& head, const std::string& filler,
                                              std::size_t most)
    {
        // Counts the head and the pieces sent in full; a piece whose sending failed is left out.
        std::size_t sent = head.size();
        if (!peer.Send(head)) return {"", sent};
        while (sent < most) {
            // Readable means an answer or a close, and either ends the flood. The answer may come
            // while the server still has unread input, so this is asked before each piece.
            if (peer.Readable(0ms)) break;
            if (!peer.Send(filler)) break;
            sent += filler.size();
        }
        return {peer.ReadAnswer(2000ms), sent};
    }

    static inline Korvel::Runtime::Plugin* plugin_ = nullptr;
    fs::path root_;
    std::unique_ptr<ordwyn::Server> server_;
    std::thread thread_;
    // Atomic because the server's thread writes it while the stop tests poll it.
    std::atomic<bool> running_{false};
    int port_ = 0;
};

TEST_F(ServerLimitsTest, RefusesLinesPast8KiBAndClosesTheConnection)
{
    Start();
    std::string longPath = "/" + std::string(9000, 'a');
    std::string longValue(9000, 'v');
    // 9000 characters go past 8 KiB (8192) by themselves, while 8000 stay below it with the rest
    // of their line. The near misses must get ordinary answers: 200 for the page and 404 for a
    // path that does not exist.
    struct Case {
        std::string request;
        int status;
    } cases[] = {
        {Get(longPath), 414},
        {Get("/", "X-Long: " + longValue + "\r\n"), 431},
        {Get("/", "X-Near: " + std::string(8000, 'v') + "\r\n"), 200},
        {Get("/" + std::string(8000, 'a')), 404},
    };
    for (const Case& c : cases) {
        Peer peer(port_);
        ASSERT_TRUE(peer.Connected());
        peer.Send(c.request);
        std::string answer = peer.ReadAnswer();
        EXPECT_EQ(Status(answer), c.status) << answer.substr(0, 200);
        // Just the two refusals for length have to close the connection; the 404 answers a request
        // that was within the limits.
        if (c.status >= 400 && c.status != 404) {
            EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer.substr(0, 200);
            EXPECT_TRUE(peer.ClosedWithin(2000ms));
        }
    }
    // Lines that never end: the answer comes while the peer still sends.
    struct Flooded {
        std::string head;
        int status;
    } floods[] = {{"GET /", 414}, {"GET / HTTP/1.1\r\nHost: " + Host() + "\r\nX-Endless: ", 431}};
    for (const Flooded& f : floods) {
        Peer peer(port_);
        auto [answer, sent] = Flood(peer, f.head, std::string(65536, 'a'), 256u << 20);
        EXPECT_EQ(Status(answer), f.status) << f.head << ": " << answer.substr(0, 200);
        // The flood gives up at 256 MiB, so a smaller count shows that it was cut short by the
        // server and did not simply run out.
        EXPECT_LT(sent, 256u << 20) << f.head;
    }
    // The server still answers.
    Peer peer(port_);
    peer.Send(Get("/api/nodes"));
    EXPECT_EQ(Status(peer.ReadAnswer()), 200);
}

TEST_F(ServerLimitsTest, AnswersRangesWithTheWholeFile)
{
    Start();
    // 2000 ranges make a value of 9 + 1999 * 4 = 8005 characters. With "Range: " in front the line
    // has 8012, still under 8 KiB, so the ranges are what is tested and not the line limit.
    std::string many = "bytes=0-0";
    for (int i = 1; i < 2000; ++i) many += ",0-0";
    for (const std::string& range : {many, std::string("bytes=0-3"), std::string("bytes=-5")}) {
        Peer peer(port_);
        peer.Send(Get("/app.js", "Range: " + range + "\r\n"));
        std::string answer = peer.ReadAnswer();
        EXPECT_EQ(Status(answer), 200) << range.substr(0, 20);
        // Compared inside EXPECT_TRUE so that a failure prints the start of the answer and not
        // 10,000 characters twice.
        EXPECT_TRUE(Body(answer) == std::string(10000, 'x')) << range.substr(0, 20) << ": " << answer.substr(0, 300);
        EXPECT_EQ(answer.find("Content-Range"), std::string::npos);
    }
}

TEST_F(ServerLimitsTest, CountsBodiesAsTheyArriveAndTakesThemUnencoded)
{
    ordwyn::ServerSettings settings;
    settings.bodyLimit = 1000;
    Start(settings);
    // Leaves out the body's length, so that each request below states its own framing and
    // encoding.
    auto head = [&](const std::string& headers) {
        return "POST /api/run HTTP/1.1\r\nHost: " + Host() + "\r\nContent-Type: application/json\r\n" + headers + "\r\n";
    };
    // Chunks without end: refused once past the limit, not at their end.
    {
        Peer peer(port_);
        // 3e8 is 1000 in hexadecimal. The first chunk fills the limit exactly and the second goes
        // past it.
        std::string chunk = "3e8\r\n" + std::string(1000, ' ') + "\r\n";
        auto [answer, sent] = Flood(peer, head("Transfer-Encoding: chunked\r\n"), chunk, 256u << 20);
        EXPECT_EQ(Status(answer), 413) << answer.substr(0, 300);
        EXPECT_NE(Body(answer).find("--max-body 1000"), std::string::npos) << answer.substr(0, 300);
        EXPECT_LT(sent, 256u << 20);
    }
    // A chunked body within the limit is read whole.
    {
        Peer peer(port_);
        std::string document = kCullN;
        char size[16];
        // Chunk sizes are hexadecimal: the 80-byte document goes out as 70 bytes (46) and then 10
        // (a), and a chunk of size 0 ends the body.
        std::snprintf(size, sizeof size, "%zx", document.size() - 10);
        peer.Send(head("Transfer-Encoding: chunked\r\n") + size + "\r\n" + document.substr(0, document.size() - 10) +
                  "\r\na\r\n" + document.substr(document.size() - 10) + "\r\n0\r\n\r\n");
        std::string answer = peer.ReadAnswer();
        EXPECT_EQ(Status(answer), 200) << answer;
        EXPECT_NE(answer.find("[1,2,4,5,7]"), std::string::npos) << answer;
    }
    // The first row sends no body at all, so its 413 has to come from the declared length. The
    // identity row stands for no encoding and must pass where gzip, deflate and br are refused.
    struct Case {
        std::string headers, body;
        int status;
    } cases[] = {
        {"Content-Length: 1000000000\r\n", "", 413},
        {"Content-Encoding: gzip\r\nContent-Length: 4\r\n", "abcd", 415},
        {"Content-Encoding: deflate\r\nContent-Length: 4\r\n", "abcd", 415},
        {"Content-Encoding: br\r\nContent-Length: 4\r\n", "abcd", 415},
        {"Transfer-Encoding: gzip, chunked\r\n", "4\r\nabcd\r\n0\r\n\r\n", 501},
        {"Content-Encoding: identity\r\nContent-Length: " + std::to_string(std::strlen(kCullN)) + "\r\n", kCullN, 200},
    };
    for (const Case& c : cases) {
        Peer peer(port_);
        peer.Send(head(c.headers) + c.body);
        std::string answer = peer.ReadAnswer();
        EXPECT_EQ(Status(answer), c.status) << c.headers << answer.substr(0, 300);
    }
}

TEST_F(ServerLimitsTest, DotIsReadAndPrintedWithinTheRequestsLimits)
{
    ordwyn::ServerSettings settings;
    settings.memoryLimit = 1 << 20;
    Start(settings);
    std::string values = "[0";
    // The numbers 0 to 299999 make about 2 MB of text: below the default body limit of 16M, so no
    // 413, but more than the 1 MiB of memory allowed here.
    for (int i = 1; i < 300000; ++i) values += "," + std::to_string(i);
    values += "]";
    std::string large = R"({"node": "CullN", "inputs": {"listBase": )" + values + R"(, "frequency": 3}})";
    Peer peer(port_);
    peer.Send(Post("/api/dot", large));
    std::string answer = peer.ReadAnswer(10000ms);
    EXPECT_EQ(Status(answer), 422) << answer.substr(0, 300);
    EXPECT_NE(Body(answer).find("out of memory"), std::string::npos) << answer.substr(0, 300);
    // What fits is printed.
    peer.Send(Post("/api/dot", kCullN));
    // Sent on the same connection, so this also shows that the 422 left it open.
    answer = peer.ReadAnswer();
    EXPECT_EQ(Status(answer), 200);
    EXPECT_TRUE(Body(answer).starts_with("digraph")) << answer;
}

TEST_F(ServerLimitsTest, DotStopsAtTheTimeLimit)
{
    ordwyn::ServerSettings settings;
    settings.timeLimit = 1ms;
    Start(settings);
    std::string values = "[0";
    // A million numbers are about 6.9 MB of text, which passes the default body limit but cannot
    // be dealt with in 1 ms.
    for (int i = 1; i < 1000000; ++i) values += "," + std::to_string(i);
    values += "]";
    Peer peer(port_);
    peer.Send(Post("/api/dot", R"({"node": "CullN", "inputs": {"listBase": )" + values + R"(, "frequency": 3}})"));
    std::string answer = peer.ReadAnswer(10000ms);
    EXPECT_EQ(Status(answer), 422) << answer.substr(0, 300);
    EXPECT_NE(Body(answer).find("time limit"), std::string::npos) << answer.substr(0, 300);
}

// Thirty peers that drip their header and thirty idle ones hold no thread:
// another client is served at once, and the drippers are cut at the
// deadline for reading a request, however steadily they drip.
TEST_F(ServerLimitsTest, SlowAndIdlePeersDoNotLockOthersOut)
{
    ordwyn::ServerSettings settings;
    settings.evaluations = 2;
    // The read deadline is short enough to strike during the test, while the idle one is long
    // enough to leave the idle peers alone. The peers share one address, so the cap per client
    // must exceed their 61 connections (30 + 30 + 1).
    settings.readTimeout = 800ms;
    settings.idleTimeout = 5000ms;
    settings.connectionsPerClient = 100;
    Start(settings);
    std::vector<std::unique_ptr<Peer>> drippers, idle;
    for (int i = 0; i < 30; ++i) {
        idle.push_back(std::make_unique<Peer>(port_));
        // A peer counts as idle here after one complete exchange; one that had sent nothing would
        // still owe its first request.
        idle.back()->Send(Get("/api/open"));
        ASSERT_EQ(Status(idle.back()->ReadAnswer()), 204);
        drippers.push_back(std::make_unique<Peer>(port_));
        // The blank line that ends a header is never sent, so the server keeps waiting for the
        // rest of this request.
        drippers.back()->Send("GET / HTTP/1.1\r\n");
    }
    std::atomic<bool> drip{true};
    std::thread dripping([&] {
        // Forty rounds with 50 ms between them last at least 2 seconds, well past the 800 ms
        // deadline. Send's result is ignored because cut peers are expected to fail.
        for (int round = 0; drip && round < 40; ++round) {
            for (auto& peer : drippers) peer->Send("X-Drip: 1\r\n");
            std::this_thread::sleep_for(50ms);
        }
    });
    auto start = Clock::now();
    {
        Peer peer(port_);
        for (int i = 0; i < 20; ++i) {
            peer.Send(Post("/api/run", kCullN));
            ASSERT_EQ(Status(peer.ReadAnswer(1000ms)), 200) << i;
        }
    }
    EXPECT_LT(Clock::now() - start, 1500ms);
    // The drippers were cut near the deadline, while they still dripped.
    int cut = 0;
    // Adds 1 for each peer that was closed. The other thread may still be sending on the same
    // sockets, which does not disturb reading from them.
    for (auto& peer : drippers) cut += peer->ClosedWithin(2000ms);
    drip = false;
    dripping.join();
    EXPECT_EQ(cut, 30);
    EXPECT_LT(Clock::now() - start, 3000ms);
}

TEST_F(ServerLimitsTest, CapsTheConnectionsOfAClientClosingIdleOnesFirst)
{
    ordwyn::ServerSettings settings;
    settings.connectionsPerClient = 4;
    Start(settings);
    {
        // Four that are reading a request: a fifth is refused.
        std::vector<std::unique_ptr<Peer>> reading;
        for (int i = 0; i < 4; ++i) {
            reading.push_back(std::make_unique<Peer>(port_));
            reading.back()->Send("GET / HTTP/1.1\r\n");
        }
        // Gives the server time to take in the four unfinished requests before the fifth
        // connection arrives.
        std::this_thread::sleep_for(100ms);
        Peer fifth(port_);
        fifth.Send(Get("/api/open"));
        std::string answer = fifth.ReadAnswer();
        EXPECT_EQ(Status(answer), 503) << answer;
        EXPECT_TRUE(fifth.ClosedWithin(1000ms));
    }
    // The four readers were closed at the end of the block. The server needs a moment to notice,
    // or they would still count against the cap.
    std::this_thread::sleep_for(100ms);
    // Four idle: the one idle longest makes room for a fifth.
    std::vector<std::unique_ptr<Peer>> idle;
    // Each peer gets its answer before the next one connects, so the front of the vector is the
    // one idle longest.
    for (int i = 0; i < 4; ++i) {
        idle.push_back(std::make_unique<Peer>(port_));
        idle.back()->Send(Get("/api/open"));
        ASSERT_EQ(Status(idle.back()->ReadAnswer()), 204) << i;
    }
    Peer fifth(port_);
    fifth.Send(Get("/api/open"));
    EXPECT_EQ(Status(fifth.ReadAnswer()), 204);
    EXPECT_TRUE(idle.front()->ClosedWithin(2000ms));
}

TEST_F(ServerLimitsTest, StopsAtOnceWithPeersDrippingOrIdle)
{
    ordwyn::ServerSettings settings;
    settings.grace = 300ms;
    Start(settings);
    Peer idle(port_);
    idle.Send(Get("/api/open"));
    ASSERT_EQ(Status(idle.ReadAnswer()), 204);
    Peer dripper(port_);
    dripper.Send("GET / HTTP/1.1\r\nX-A: 1\r\n");
    // Lets the server read the unfinished header, so that the stop meets a request half read.
    std::this_thread::sleep_for(50ms);
    auto start = Clock::now();
    server_->Stop();
    while (running_ && Clock::now() - start < 3s) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(running_);
    // The bound leaves room for the 300 ms of grace but not for waiting on either peer.
    EXPECT_LT(Clock::now() - start, 1000ms);
    EXPECT_TRUE(dripper.ClosedWithin(500ms));
    EXPECT_TRUE(idle.ClosedWithin(500ms));
}

// A large answer that its peer does not take holds the stop for the grace
// period, no longer.
TEST_F(ServerLimitsTest, StopsAfterTheGracePeriodWhenAnAnswerIsNotTaken)
{
    ordwyn::ServerSettings settings;
    settings.grace = 500ms;
    // Room for five million items, so that the evaluation succeeds and there is a large answer to
    // send.
    settings.memoryLimit = std::size_t(1) << 30;
    Start(settings);
    Peer peer(port_);
    peer.Send(Post("/api/run", R"({"node": "DuplicateData", "inputs": {"Data": ["aaaa"], "Number": 5000000, "Order": true}})"));
    // Time to evaluate and to start sending. The peer never reads, and at four characters an item
    // the answer is at least 20 MB, so sending stalls once the socket buffers are full.
    std::this_thread::sleep_for(1500ms);
    auto start = Clock::now();
    server_->Stop();
    while (running_ && Clock::now() - start < 5s) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(running_);
    // The lower bound shows that the stop did wait for the peer; it is set 100 ms under the grace
    // period as slack for timing.
    EXPECT_GE(Clock::now() - start, 400ms);
    EXPECT_LT(Clock::now() - start, 1500ms);
}

TEST_F(ServerLimitsTest, ErrorTextsNameTheLimitAndStayShort)
{
    Start();
    // A 4 MiB input name is within the body limit, so the request is read and refused for its
    // content. The error must not repeat the name in full.
    std::string port(4 << 20, 'p');
    Peer peer(port_);
    peer.Send(Post("/api/run", R"({"node": "CullN", "inputs": {")" + port + R"(": [1]}})"));
    std::string answer = peer.ReadAnswer(10000ms);
    EXPECT_EQ(Status(answer), 400);
    EXPECT_LT(Body(answer).size(), 4096u) << answer.size();
    Peer big(port_);
    // 17,000,000 is just above 16 MiB (16,777,216). No body follows, so the refusal rests on the
    // declared length.
    big.Send("POST /api/run HTTP/1.1\r\nHost: " + Host() + "\r\nContent-Length: 17000000\r\n\r\n");
    answer = big.ReadAnswer();
    EXPECT_EQ(Status(answer), 413);
    EXPECT_NE(Body(answer).find("--max-body 16M"), std::string::npos) << answer;
}

// Large bodies read or waiting are held to twice the evaluations' worth of
// --max-body: past that a request is refused before its body is read.
TEST_F(ServerLimitsTest, HoldsLargeBodiesToABudget)
{
    ordwyn::ServerSettings settings;
    settings.evaluations = 1;
    // One evaluation at 100 KiB gives a budget of 200 KiB, which two bodies of the full size use
    // up.
    settings.bodyLimit = 100 << 10;
    Start(settings);
    // Declares 102,400 bytes but sends one, so the request stays in reading and keeps its share of
    // the budget.
    std::string head = "POST /api/run HTTP/1.1\r\nHost: " + Host() + "\r\nContent-Length: " + std::to_string(100 << 10) + "\r\n\r\n{";
    Peer first(port_), second(port_), third(port_);
    first.Send(head);
    second.Send(head);
    std::this_thread::sleep_for(100ms);
    third.Send(head);
    std::string answer = third.ReadAnswer();
    EXPECT_EQ(Status(answer), 503) << answer;
    // Once one of them is done, there is room again.
    first.Send(std::string((100 << 10) - 1, ' '));
    // The body is now complete, but a brace followed by spaces is not valid JSON, hence 400. What
    // matters is that its share is given back.
    EXPECT_EQ(Status(first.ReadAnswer()), 400);
    Peer fourth(port_);
    // 80 bytes and 92,160 spaces make 92,240, under the body limit. With the 102,400 still held
    // for `second` that is 194,640 of 204,800. Spaces after a JSON document are allowed.
    fourth.Send(Post("/api/run", std::string(kCullN) + std::string(90 << 10, ' ')));
    EXPECT_EQ(Status(fourth.ReadAnswer()), 200);
}

TEST_F(ServerLimitsTest, AnswersOtherMethodsAndHead)
{
    Start();
    // `body` tells whether the answer carries one. Among the rows, a repeated Host is refused
    // although the first is right, and %2E must be decoded to a dot to find app.js.
    struct Case {
        std::string request;
        int status;
        bool body;
    } cases[] = {
        {"HEAD /app.js HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n", 200, false},
        {"GET /api/run HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n", 405, true},
        {"DELETE /api/nodes HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n", 405, true},
        {"GET / HTTP/1.1\r\nHost: " + Host() + "\r\nHost: evil.example\r\n\r\n", 403, true},
        {"GET /app%2Ejs HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n", 200, true},
        {"NOT HTTP\r\n\r\n", 400, true},
    };
    for (const Case& c : cases) {
        Peer peer(port_);
        peer.Send(c.request);
        // A HEAD answer gives the length of a body it does not send. ReadAnswer would wait for
        // those 10,000 bytes until its timeout, so this reads for a fixed 300 ms instead.
        std::string answer = c.body ? peer.ReadAnswer() : peer.ReadUntilClosed(300ms);
        EXPECT_EQ(Status(answer), c.status) << c.request << answer.substr(0, 200);
        if (!c.body) {
            EXPECT_NE(answer.find("Content-Length: 10000"), std::string::npos) << answer;
            EXPECT_EQ(Body(answer), "") << c.request;
        }
    }
}

// `ordwyn serve` in a process of its own, started with `options`.
class ServeCommand : public testing::Test {
protected:
    void Start(std::vector<std::string> options)
    {
        if (!fs::exists(fs::path(ORDWYN_COMMAND_PATH).parent_path() / "../share/ordwyn/web/index.html"))
            GTEST_SKIP() << "the page is not built (ORDWYN_WEB=OFF): the command does not serve without it";
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        // Port 0 lets the system choose a free port, which is then read from what the command
        // prints.
        std::vector<std::string> arguments = {ORDWYN_COMMAND_PATH, "serve", "--port", "0"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            // execv wants a null-terminated array of writable strings. The pointers lead into the
            // child's own copy of `arguments`, which stays alive until the program is replaced.
            std::vector<char*> argv;
            for (auto& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::execv(ORDWYN_COMMAND_PATH, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string printed;
        auto start = Clock::now();
        // Waits for the printed address, recognised by the slash at the end of its line. The
        // parent's write end is closed, so read returns 0 if the command exits early and the loop
        // need not run its 10 seconds.
        while (printed.find("/\n") == std::string::npos && Clock::now() - start < 10s) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buffer[512];
                ssize_t n = ::read(out[0], buffer, sizeof buffer);
                if (n <= 0) break;
                printed.append(buffer, static_cast<std::size_t>(n));
            }
        }
        ::close(out[0]);
        std::size_t at = printed.find("127.0.0.1:");
        ASSERT_NE(at, std::string::npos) << printed;
        port_ = std::stoi(printed.substr(at + 10));
    }

    void TearDown() override
    {
        // waitpid gives 0 while the command still runs. If it has just ended it is reaped here,
        // and if a test already reaped it the call fails; in both cases no signal is sent to a
        // process id that may have been reused.
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    std::string Post(const std::string& document, const std::string& headers = "") const
    {
        return "POST /api/run HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" + headers +
               "Content-Length: " + std::to_string(document.size()) + "\r\n\r\n" + document;
    }

    // VmRSS (now) or VmHWM (the peak) of the command, in KiB.
    long ResidentKiB(const std::string& field = "VmRSS:") const
    {
        // Linux gives these fields as a name, blanks and a number in kB, and stol skips the
        // blanks. The result is -1 when the field or the process is gone.
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with(field)) return std::stol(line.substr(field.size()));
        return -1;
    }

    pid_t pid_ = -1;
    int port_ = 0;
};

const char* const kLargeAnswer = R"({"node": "DuplicateData", "inputs": {"Data": ["aaaaaaaa"], "Number": 2000000, "Order": true}})";

// After a burst of large evaluations, what their threads kept goes back to
// the system once they are idle.
TEST_F(ServeCommand, HandsMemoryBackWhenIdle)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps memory its own way";
#endif
    Start({"--max-memory", "512M"});
    // A skip or a failed ASSERT inside Start returns from Start alone, so the test has to leave by
    // itself.
    if (IsSkipped() || HasFatalFailure()) return;
    long before = ResidentKiB();
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([&] {
            Peer peer(port_);
            peer.Send(Post(kLargeAnswer, "Connection: close\r\n"));
            // 64 bytes are enough for the status; the rest is received and dropped, so four large
            // answers do not pile up in the test. "Connection: close" lets the read end with the
            // answer and not after 20 seconds.
            EXPECT_EQ(Status(peer.ReadUntilClosed(20000ms, 64)), 200);
        });
    for (auto& client : clients) client.join();
    // The peak and not the present size, because some memory may already have gone back by the
    // time the clients are joined.
    long after = ResidentKiB("VmHWM:");
    std::this_thread::sleep_for(3000ms);
    long idle = ResidentKiB();
    // The figures are in KiB, so this asks for more than 50 MiB. Without it the next check would
    // pass even if the burst had used next to nothing.
    EXPECT_GT(after - before, 50 << 10) << "the burst took no memory: nothing to see";
    EXPECT_LT(idle - before, 24 << 10) << before << " KiB before, " << after << " at the peak, " << idle << " idle";
}

// A first signal stops it after the grace period, a second at once.
TEST_F(ServeCommand, ASecondSignalEndsItAtOnce)
{
    Start({"--max-memory", "1G"});
    if (IsSkipped() || HasFatalFailure()) return;
    int port = port_;
    pid_t pid = pid_;
    // A large answer not taken: a stop waits the grace period for it.
    std::string document = R"({"node": "DuplicateData", "inputs": {"Data": ["aaaa"], "Number": 5000000, "Order": true}})";
    // This peer never reads, so the answer stays partly unsent and keeps the first stop waiting.
    Peer peer(port);
    peer.Send("POST /api/run HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
              "\r\nContent-Length: " + std::to_string(document.size()) + "\r\n\r\n" + document);
    std::this_thread::sleep_for(1500ms);
    ::kill(pid, SIGTERM);
    std::this_thread::sleep_for(300ms);
    int status = 0;
    // Zero means that the command still runs 300 ms after the first signal. Had it ended, the
    // second signal would prove nothing.
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "stopped before the answer was taken or the grace period ended";
    auto second = Clock::now();
    ::kill(pid, SIGTERM);
    pid_t done = 0;
    // Polls so that a command that ignores the signal fails the test after 5 seconds instead of
    // hanging it. The successful call also reaps the process, which leaves TearDown nothing to
    // kill.
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() - second < 5s)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(done, pid);
    EXPECT_LT(Clock::now() - second, 1000ms);
}

} // namespace
