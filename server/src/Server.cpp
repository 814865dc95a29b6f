#include "Korvel/Server/Server.h"

#include "Evaluate.h"

#include "Korvel/Documents/Catalogue.h"
#include "Korvel/Runtime/Runtime.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sched.h>

namespace ordwyn {

namespace fs = std::filesystem;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct File {
    std::string content;
    std::string type;
};

// The page is a handful of bundled files; more than this is not a page.
constexpr std::size_t kPageLimit = 64 << 20;
// Applies to each example file by itself, with no cap on their sum.
constexpr std::size_t kExampleLimit = 4 << 20;

// The size is checked before anything is read, so an oversized file is refused without loading it.
std::string ReadFile(const fs::path& path, std::size_t limit)
{
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) throw ServerError("cannot read " + path.string() + ": " + ec.message());
    if (size > limit) throw ServerError(path.string() + " is larger than " + std::to_string(limit >> 20) + " MiB");
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that could not be opened has its fail bit set on in and throws here. An empty file
    // sets it on text instead, so it comes back as an empty string.
    if (!in && !in.eof()) throw ServerError("cannot read " + path.string());
    return text.str();
}

// Returns an empty string for an unknown extension, which ReadPage takes as a sign to skip the
// file. Extensions are compared as written, case included.
std::string ContentType(const fs::path& path)
{
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},   {".json", "application/json"},
        {".svg", "image/svg+xml"},             {".png", "image/png"},
        {".ico", "image/x-icon"},              {".woff2", "font/woff2"},
        {".map", "application/json"},          {".txt", "text/plain; charset=utf-8"}};
    auto it = types.find(path.extension().string());
    return it == types.end() ? "" : it->second;
}

// Every file of the page folder with a known type, by its URL path.
std::map<std::string, File> ReadPage(const fs::path& root)
{
    std::map<std::string, File> files;
    if (root.empty()) return files;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) throw ServerError("the page's folder " + root.string() + " does not exist");
    std::size_t total = 0;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string type = ContentType(it->path());
        if (type.empty()) continue;
        File file{ReadFile(it->path(), kPageLimit), type};
        total += file.content.size();
        // ReadFile caps each file alone; this caps the sum. Files of 10 MiB each stop the start at
        // the seventh, with 70 MiB.
        if (total > kPageLimit) throw ServerError("the page's folder " + root.string() + " holds more than 64 MiB");
        // Keys have the form of a request path, with forward slashes on every platform:
        // assets/app.js under the root becomes /assets/app.js. The last route can then find a file
        // by plain lookup.
        files["/" + fs::relative(it->path(), root).generic_string()] = std::move(file);
    }
    // The loop ends both after the last entry and on a failed step; ec tells the two apart.
    if (ec) throw ServerError("cannot list " + root.string() + ": " + ec.message());
    return files;
}

// Accepts 1 to 100 letters, digits, '-' or '_', so a name fits in one URL segment without
// escaping. The lambda takes unsigned char because isalnum is undefined for negative values.
bool IsExampleName(const std::string& name)
{
    return !name.empty() && name.size() <= 100 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_';
    });
}

// The example graphs, NAME.json beside their NAME.expected.json, by name.
std::map<std::string, std::string> ReadExamples(const fs::path& folder)
{
    std::map<std::string, std::string> examples;
    if (folder.empty()) return examples;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!name.ends_with(".json") || name.ends_with(".expected.json") || !it->is_regular_file(ec)) continue;
        // Drops the five characters of ".json", so sum.json is listed as sum. A file whose
        // remaining name is not allowed is skipped without an error.
        name.resize(name.size() - 5);
        if (IsExampleName(name)) examples[name] = ReadFile(it->path(), kExampleLimit);
    }
    if (ec) throw ServerError("cannot list the examples in " + folder.string() + ": " + ec.message());
    return examples;
}

std::string Lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsIPv4(std::string_view name)
{
    int parts = 0;
    std::size_t i = 0;
    while (i < name.size()) {
        std::size_t digits = 0;
        while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i, ++digits;
        if (digits == 0 || digits > 3) return false;
        ++parts;
        if (i == name.size()) break;
        if (name[i++] != '.' || i == name.size()) return false;
    }
    return parts == 4;
}

// Checks the brackets and the characters between them, not the address's structure. Only
// lower-case hex digits match, so the caller must lower the name first, as HostAllowed does.
bool IsIPv6Literal(std::string_view name)
{
    return name.size() > 2 && name.front() == '[' && name.back() == ']' &&
           name.substr(1, name.size() - 2).find_first_not_of("0123456789abcdef:.") == std::string_view::npos;
}

std::string JsonError(const std::string& text)
{
    std::string out = "{\"error\": ";
    WriteString(out, text);
    return out + "}";
}


// A request line or a header line past this is refused (414 / 431); the
// whole header is held to kHeaderLimit while it is read.
constexpr std::size_t kLineLimit = 8 << 10;
constexpr std::size_t kHeaderLimit = 64 << 10;
// Bodies and answers up to this size are not counted against the budgets
// below: the connection cap bounds them.
constexpr std::size_t kSmallBytes = 64 << 10;
// What is read and dropped after an answer that closes the connection, so
// that the peer sees the answer and not a reset.
constexpr std::size_t kLingerBytes = 1 << 20;
constexpr auto kLinger = std::chrono::seconds(1);
// A worker that waited this long for work hands back what its thread keeps.
constexpr auto kIdleRelease = std::chrono::seconds(1);
// How often deadlines are looked at: they hold to this much.
constexpr auto kSweep = std::chrono::milliseconds(100);

unsigned UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// A size as the options write it: 16M, 2G, 512K, else bytes.
std::string SizeText(std::size_t bytes)
{
    if (bytes != 0 && bytes % (std::size_t(1) << 30) == 0) return std::to_string(bytes >> 30) + "G";
    if (bytes != 0 && bytes % (std::size_t(1) << 20) == 0) return std::to_string(bytes >> 20) + "M";
    if (bytes != 0 && bytes % (std::size_t(1) << 10) == 0) return std::to_string(bytes >> 10) + "K";
    return std::to_string(bytes);
}

const char* Reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 417: return "Expectation Failed";
    case 422: return "Unprocessable Content";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "";
    }
}

int Hex(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX decoded; anything else (a lone %, a + in a path) kept as it is.
std::string Decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
            out += char(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The value of `name` in a query string (k=v&k2=v2), if it is there.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name)
{
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        std::size_t eq = pair.find('=');
        if (Decode(pair.substr(0, eq)) == name)
            return eq == std::string_view::npos ? std::string() : Decode(pair.substr(eq + 1));
    }
    return std::nullopt;
}

// Which client a peer is, for the cap on connections: its IPv4 address, its
// IPv6 /64, and loopback as one (any 127.x address reaches it).
std::string ClientOf(const tcp::endpoint& peer)
{
    net::ip::address address = peer.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    if (address.is_loopback()) return "loopback";
    if (address.is_v4()) return address.to_string();
    auto bytes = address.to_v6().to_bytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), 8);
}

// An answer: its body made for it or one of the files read at start.
struct Answer {
    int status = 200;
    std::string type;
    std::string owned;
    const std::string* shared = nullptr;
    const char* extra = ""; // more header lines, each ending in \r\n
    bool close = false;     // close the connection after it

    std::string_view Body() const { return shared ? std::string_view(*shared) : std::string_view(owned); }
};

Answer JsonAnswer(int status, std::string body)
{
    Answer answer;
    answer.status = status;
    answer.type = "application/json";
    answer.owned = std::move(body);
    return answer;
}

Answer ErrorAnswer(int status, const std::string& text, bool close = false)
{
    Answer answer = JsonAnswer(status, JsonError(text));
    answer.close = close;
    return answer;
}

// An error of the HTTP parser (what the peer sent), not of the socket.
bool IsHttpError(const beast::error_code& ec)
{
    return ec.category() == beast::error_code(http::error::header_limit).category();
}

// Nobody left to answer: the peer went, the deadline passed, or we closed.
bool IsGone(const beast::error_code& ec)
{
    return !IsHttpError(ec) || ec == http::error::end_of_stream || ec == http::error::partial_message;
}

const char* const kPageSecurity =
    "Content-Security-Policy: default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "frame-ancestors 'none'; form-action 'none'; base-uri 'none'\r\n";

class Connection;

} // namespace

// What the server holds and does, behind Server::Impl.
struct Serving {
    ServerSettings settings;
    unsigned slots = 1;
    std::map<std::string, File> page;
    std::map<std::string, std::string> examples;
    std::string examplesList;
    std::string catalogue;
    std::string openBody;
    // Stays 0 until Bind sets it; HostAllowed and Url both depend on it.
    int port = 0;
    std::string bindName; // settings.host as a Host header names it

    std::atomic<bool> stopping{false};
    std::atomic<bool> ioDone{false};

    // Connections by client, for the caps and for Stop().
    std::mutex connectionsMutex;
    std::map<Connection*, std::weak_ptr<Connection>> connections;
    std::map<std::string, unsigned> perClient;

    // Large bodies (past kSmallBytes) held at once: read, or waiting for
    // an evaluation.
    std::mutex budgetMutex;
    std::size_t bodyBudget = 0;
    std::size_t bodyHeld = 0;

    struct Job {
        std::shared_ptr<Connection> connection;
        std::string body;
        std::size_t reserved = 0;
        bool dot = false;
        bool exact = false;
        bool trace = false;
    };

    // One thread each: its connections' reading and writing, and their
    // evaluations, one at a time. While a large answer of it is written, it
    // starts no evaluation (the jobs wait), so that at most `slots`
    // evaluations and large answers are held at once.
    struct Context {
        std::atomic<unsigned> connections{0};
        std::atomic<bool> evaluating{false};
        std::vector<Connection*> open; // on its thread only
        std::deque<Job> waiting;
        bool largeOut = false;
        bool evaluated = false; // since the idle timer last looked
        bool keeps = false;
        bool ending = false;
        std::thread thread;
        // Last, so that they go first: what the loop holds refers to the above.
        net::io_context io{1};
        net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};
        net::steady_timer idle{io};
    };
    std::vector<std::unique_ptr<Context>> contexts;
    std::atomic<int> keeping{0}; // threads that keep memory of an evaluation

    // Declared last, so that they go first: what the loops still hold
    // refers to the members above. The acceptor, the sweep and the grace
    // period run on the thread of Run().
    net::io_context io{1};
    tcp::acceptor acceptor{io};
    net::steady_timer grace{io};
    net::steady_timer sweep{io};

    Serving(ServerSettings s, unsigned n) : settings(std::move(s)), slots(n) {}
    virtual ~Serving() = default;

    bool HostAllowed(const http::request<http::string_body>& request) const;
    static bool OriginAllowed(const http::request<http::string_body>& request);
    Answer Route(const http::request<http::string_body>& request, std::string_view path, bool& isPost);

    void Accept();
    void OnAccept(Context& context, tcp::socket socket);
    void Sweep();
    void BeginStop();
    void CloseAll();
    void Forget(Connection* connection, const std::string& client);
    bool Reserve(std::size_t bytes);
    void Refund(std::size_t bytes);
    void Submit(Context& context, Job job);
    void EvaluateNext(Context& context);
    void AnswerOut(Context& context);
    void WatchIdle(Context& context);
};

struct Server::Impl : Serving {
    using Serving::Serving;
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    enum State { Idle, Reading, Busy };

    Connection(Serving& server, Serving::Context& context, tcp::socket socket, std::string client)
        : s_(server), context_(context), stream_(std::move(socket)), buffer_(kHeaderLimit + (8 << 10)),
          client_(std::move(client))
    {
        ++context_.connections;
    }
    ~Connection()
    {
        s_.Refund(reserved_);
        --context_.connections;
        s_.Forget(this, client_);
    }

    // On its context's thread, once the context could not run it for
    // `stalled` (an evaluation of another connection): its deadline moves
    // by as much, the time being no fault of the peer.
    void Postpone(Clock::duration stalled)
    {
        Clock::rep deadline = deadline_.load(std::memory_order_relaxed);
        if (deadline != kNoDeadline) deadline_.store(deadline + stalled.count(), std::memory_order_relaxed);
    }

    const std::string& Client() const { return client_; }
    bool Closed() const { return closed_; } // on its thread
    State GetState() const { return state_.load(std::memory_order_acquire); }
    Clock::time_point IdleSince() const { return idleSince_.load(std::memory_order_acquire); }
    auto Executor() { return stream_.get_executor(); }

    void Start()
    {
        context_.open.push_back(this);
        Next();
    }

    // From the server's sweep: closes the connection once its deadline
    // (for what it reads or writes now) has passed, unless its thread is
    // evaluating (then the deadline moves when it is done).
    void Expire(Clock::rep now)
    {
        if (deadline_.load(std::memory_order_relaxed) > now || context_.evaluating.load()) return;
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->deadline_.load(std::memory_order_relaxed) <= Clock::now().time_since_epoch().count()) self->Close();
        });
    }

    // From any thread: closes the connection if it is idle, if no request
    // of it is being answered, or in any case.
    enum Drop { IfIdle, IfNotBusy, Always };
    void Close(Drop when)
    {
        net::post(stream_.get_executor(), [self = shared_from_this(), when] {
            State state = self->GetState();
            if (when == Always || state == Idle || (when == IfNotBusy && state != Busy)) self->Close();
        });
    }

    // On its thread: the answer to its evaluated request; with `large`,
    // the context is told once it is written or dropped.
    void Deliver(Answer answer, bool large)
    {
        large_ = large;
        if (closed_) return Close();
        Send(std::move(answer));
    }

private:
    static constexpr Clock::rep kNoDeadline = std::numeric_limits<Clock::rep>::max();

    // Deadlines are looked at by a sweep of all connections a few times a
    // second, not by a timer of each read and write.
    template <class Duration> void Deadline(Duration after)
    {
        deadline_.store((Clock::now() + after).time_since_epoch().count(), std::memory_order_relaxed);
    }

    void SetState(State state)
    {
        if (state == Idle) idleSince_.store(Clock::now(), std::memory_order_release);
        state_.store(state, std::memory_order_release);
    }

    // Waits for the next request's first byte without a deadline on it
    // beyond the idle one.
    void Next()
    {
        SetState(Idle);
        if (s_.stopping.load()) return Close();
        if (buffer_.size() > 0) return ReadHeader();
        Deadline(s_.settings.idleTimeout);
        stream_.async_read_some(buffer_.prepare(4096),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->buffer_.commit(n);
                                    if (ec) return self->Close();
                                    self->ReadHeader();
                                });
    }

    void ReadHeader()
    {
        SetState(Reading);
        // One deadline for the whole request, header and body, however it
        // drips; the time limit covers reading, as the command's does, but
        // leaves a request at least a second to arrive (a limit of a few
        // milliseconds is meant for the evaluation).
        auto limit = s_.settings.readTimeout;
        if (s_.settings.timeLimit.count() > 0)
            limit = std::min(limit, std::max(std::chrono::milliseconds(1000),
                                             std::chrono::ceil<std::chrono::milliseconds>(s_.settings.timeLimit)));
        Deadline(limit);
        ReadRequestLine();
    }

    // The request line first, so that one too long is told from a header
    // line too long.
    void ReadRequestLine()
    {
        std::string_view data(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        std::size_t end = data.find('\n');
        if (end == std::string_view::npos ? data.size() > kLineLimit : end > kLineLimit)
            return Refuse(414, "the request line is longer than 8 KiB");
        if (end == std::string_view::npos) {
            return stream_.async_read_some(buffer_.prepare(4096),
                                           [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                               self->buffer_.commit(n);
                                               if (ec) return self->Close();
                                               self->ReadRequestLine();
                                           });
        }
        parser_.emplace();
        parser_->header_limit(std::uint32_t(kHeaderLimit));
        parser_->body_limit(std::uint64_t(s_.settings.bodyLimit));
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
    }

    void OnHeader(beast::error_code ec)
    {
        if (ec == http::error::header_limit) return Refuse(431, "the request's header is longer than 64 KiB");
        if (ec == http::error::body_limit) return Refuse(413, TooLarge());
        if (ec && IsGone(ec)) return Close();
        if (ec) return Refuse(400, "the request is not well-formed HTTP");

        const auto& request = parser_->get();
        if (request.target().size() > kLineLimit) return Refuse(414, "the request line is longer than 8 KiB");
        for (const auto& field : request)
            if (field.name_string().size() + 2 + field.value().size() > kLineLimit)
                return Refuse(431, "a header line is longer than 8 KiB");
        keepAlive_ = request.keep_alive();
        head_ = request.method() == http::verb::head;
        bool hasBody = parser_->chunked() || (parser_->content_length() && *parser_->content_length() > 0);

        std::string_view target(request.target().data(), request.target().size());
        std::string_view path = target.substr(0, target.find('?'));
        bool isPost = false;
        Answer answer = s_.Route(request, path, isPost);
        if (!isPost) {
            // Nothing here takes a body: what one sends is not read.
            if (hasBody) answer.close = true;
            return Send(std::move(answer));
        }
        // A chunked body may be as large as the limit; one without a length
        // or chunks has none.
        std::size_t expected = parser_->chunked() ? s_.settings.bodyLimit : parser_->content_length().value_or(0);
        std::size_t reserve = expected > kSmallBytes ? expected : 0;
        if (!s_.Reserve(reserve))
            return Refuse(503, "the server holds as many documents as it takes at once: try again");
        reserved_ = reserve;
        query_ = target.find('?') == std::string_view::npos ? std::string() : std::string(target.substr(target.find('?') + 1));
        dot_ = path == "/api/dot";
        if (request[http::field::expect].size() > 0) {
            if (!beast::iequals(request[http::field::expect], "100-continue"))
                return Refuse(417, "only Expect: 100-continue is understood");
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            return net::async_write(stream_, net::buffer(kContinue),
                                    [self = shared_from_this()](beast::error_code error, std::size_t) {
                                        if (error) return self->Close();
                                        self->ReadBody();
                                    });
        }
        ReadBody();
    }

    std::string TooLarge() const
    {
        return "the document is larger than the server takes (--max-body " + SizeText(s_.settings.bodyLimit) + ")";
    }

    void ReadBody()
    {
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->OnBody(ec);
        });
    }

    void OnBody(beast::error_code ec)
    {
        if (ec == http::error::body_limit) return Refuse(413, TooLarge());
        if (ec && IsGone(ec)) return Close();
        if (ec) return Refuse(400, "the request's body is not well-formed HTTP");
        SetState(Busy);
        deadline_.store(kNoDeadline, std::memory_order_relaxed);
        Serving::Job job;
        job.connection = shared_from_this();
        job.body = std::move(parser_->get().body());
        // What was held for a body of unknown length, beyond what came.
        std::size_t keep = job.body.size() > kSmallBytes ? job.body.size() : 0;
        if (keep < reserved_) s_.Refund(reserved_ - keep), reserved_ = keep;
        job.reserved = reserved_;
        reserved_ = 0;
        auto exact = QueryValue(query_, "exact");
        job.exact = exact && *exact != "0";
        auto trace = QueryValue(query_, "trace");
        job.trace = trace && *trace != "0";
        job.dot = dot_;
        parser_.reset();
        s_.Submit(context_, std::move(job));
    }

    void Refuse(int status, const std::string& text) { Send(ErrorAnswer(status, text, true)); }

    void Send(Answer answer)
    {
        SetState(Busy);
        answer_ = std::move(answer);
        bool close = answer_.close || !keepAlive_ || s_.stopping.load();
        close_ = close;
        linger_ = answer_.close; // a refusal: the peer may still be sending
        head_text_.clear();
        head_text_ += "HTTP/1.1 ";
        head_text_ += std::to_string(answer_.status);
        head_text_ += ' ';
        head_text_ += Reason(answer_.status);
        head_text_ += "\r\n";
        if (!answer_.type.empty()) head_text_ += "Content-Type: " + answer_.type + "\r\n";
        if (answer_.status != 204) head_text_ += "Content-Length: " + std::to_string(answer_.Body().size()) + "\r\n";
        head_text_ += "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\nCache-Control: no-store\r\n";
        head_text_ += answer_.extra;
        head_text_ += close ? "Connection: close\r\n\r\n" : "\r\n";
        std::array<net::const_buffer, 2> buffers{net::buffer(head_text_),
                                                 head_ || answer_.status == 204 ? net::const_buffer()
                                                                                : net::buffer(answer_.Body())};
        Deadline(s_.settings.writeTimeout);
        net::async_write(stream_, buffers, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->OnWritten(ec);
        });
    }

    void OnWritten(beast::error_code ec)
    {
        answer_ = {};
        Notify();
        if (ec) return Close();
        if (close_) return linger_ ? Linger() : Close();
        parser_.reset();
        Next();
    }

    // A large answer is out (or never will be): the context may go on.
    void Notify()
    {
        if (!large_) return;
        large_ = false;
        s_.AnswerOut(context_);
    }

    // Closes for writing, then reads what the peer still sends for a while.
    void Linger()
    {
        SetState(Idle); // nothing more to answer: the first to make room for another
        beast::error_code ignored;
        stream_.shutdown(tcp::socket::shutdown_send, ignored);
        Deadline(kLinger);
        lingered_ = 0;
        Drain();
    }

    void Drain()
    {
        buffer_.clear();
        stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->lingered_ += n;
            if (ec || self->lingered_ > kLingerBytes) return self->Close();
            self->Drain();
        });
    }

    void Close()
    {
        Notify();
        if (closed_) return;
        closed_ = true;
        std::erase(context_.open, this);
        beast::error_code ignored;
        stream_.shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close(ignored);
    }

    Serving& s_;
    Serving::Context& context_;
    tcp::socket stream_;
    std::atomic<Clock::rep> deadline_{kNoDeadline};
    beast::flat_buffer buffer_;
    std::string client_;
    std::atomic<State> state_{Idle};
    std::atomic<Clock::time_point> idleSince_{Clock::now()};
    std::optional<http::request_parser<http::string_body>> parser_;
    std::size_t reserved_ = 0;
    std::string query_;
    bool dot_ = false;
    bool keepAlive_ = true;
    bool head_ = false;
    bool close_ = false;
    bool linger_ = false;
    bool closed_ = false;
    std::size_t lingered_ = 0;
    Answer answer_;
    std::string head_text_;
    bool large_ = false;
};

} // namespace

// The Host header must name this server by an address (a name that
// resolves here by someone else's DNS is what rebinding attacks use):
// an IP literal, localhost, or the --host name, with our port.
bool Serving::HostAllowed(const http::request<http::string_body>& request) const
{
    if (request.count(http::field::host) != 1) return false;
    std::string host = Lower(std::string(request[http::field::host]));
    std::string suffix = ":" + std::to_string(port);
    std::string name;
    if (host.ends_with(suffix)) name = host.substr(0, host.size() - suffix.size());
    else if (port == 80) name = host;
    else return false;
    return name == "localhost" || name == bindName || IsIPv4(name) || IsIPv6Literal(name);
}

// A browser names the page that sent a request in Origin (always on
// POST) and Sec-Fetch-Site; only this server's own page may drive it.
bool Serving::OriginAllowed(const http::request<http::string_body>& request)
{
    if (request.count("Sec-Fetch-Site") > 1 || request.count(http::field::origin) > 1) return false;
    if (request.count("Sec-Fetch-Site")) {
        auto site = request["Sec-Fetch-Site"];
        if (site != "same-origin" && site != "none") return false;
    }
    if (!request.count(http::field::origin)) return true;
    return Lower(std::string(request[http::field::origin])) == "http://" + Lower(std::string(request[http::field::host]));
}

Answer Serving::Route(const http::request<http::string_body>& request, std::string_view rawPath, bool& isPost)
{
    if (!HostAllowed(request)) return ErrorAnswer(403, "this server answers only to its own address");
    if (!OriginAllowed(request)) return ErrorAnswer(403, "requests from other sites are refused");
    std::string path = Decode(rawPath);
    http::verb method = request.method();
    bool get = method == http::verb::get || method == http::verb::head;
    if (path == "/api/run" || path == "/api/dot") {
        if (method != http::verb::post) {
            Answer answer = ErrorAnswer(405, "send the document with POST");
            answer.extra = "Allow: POST\r\n";
            return answer;
        }
        // A body is taken as it is sent: nothing here inflates one.
        auto encoding = request[http::field::content_encoding];
        if (!encoding.empty() && !beast::iequals(encoding, "identity"))
            return ErrorAnswer(415, "send the document without Content-Encoding", true);
        if (request.count(http::field::transfer_encoding) &&
            !beast::iequals(request[http::field::transfer_encoding], "chunked"))
            return ErrorAnswer(501, "only Transfer-Encoding: chunked is understood", true);
        if (auto length = request.payload_size(); length && *length > settings.bodyLimit)
            return ErrorAnswer(413, "the document is larger than the server takes (--max-body " +
                                        SizeText(settings.bodyLimit) + ")", true);
        isPost = true;
        return {};
    }
    if (!get) {
        Answer answer = ErrorAnswer(405, "this address takes GET");
        answer.extra = "Allow: GET, HEAD\r\n";
        return answer;
    }
    if (path == "/api/nodes") {
        Answer answer = JsonAnswer(200, "");
        answer.shared = &catalogue;
        return answer;
    }
    if (path == "/api/examples") {
        Answer answer = JsonAnswer(200, "");
        answer.shared = &examplesList;
        return answer;
    }
    if (path.starts_with("/api/examples/")) {
        std::string name = path.substr(14);
        if (name.ends_with(".json")) name.resize(name.size() - 5);
        auto it = name.find('/') == std::string::npos ? examples.find(name) : examples.end();
        if (it == examples.end()) return ErrorAnswer(404, "no example graph of that name");
        Answer answer = JsonAnswer(200, "");
        answer.shared = &it->second;
        return answer;
    }
    if (path == "/api/open") {
        if (!settings.openText) {
            Answer answer;
            answer.status = 204;
            return answer;
        }
        Answer answer = JsonAnswer(200, "");
        answer.shared = &openBody;
        return answer;
    }
    auto it = page.find(path == "/" ? "/index.html" : path);
    if (it == page.end()) {
        Answer answer;
        answer.status = 404;
        answer.type = "text/plain";
        answer.owned = "not found\n";
        return answer;
    }
    Answer answer;
    answer.type = it->second.type;
    answer.shared = &it->second.content;
    // Nothing but this server's own files, no frames around it.
    if (it->second.type.starts_with("text/html")) answer.extra = kPageSecurity;
    return answer;
}

bool Serving::Reserve(std::size_t bytes)
{
    if (bytes == 0) return true;
    std::lock_guard lock(budgetMutex);
    if (bodyHeld + bytes > bodyBudget) return false;
    bodyHeld += bytes;
    return true;
}

void Serving::Refund(std::size_t bytes)
{
    if (bytes == 0) return;
    std::lock_guard lock(budgetMutex);
    bodyHeld -= bytes;
}

void Serving::Forget(Connection* connection, const std::string& client)
{
    bool last = false;
    {
        std::lock_guard lock(connectionsMutex);
        connections.erase(connection);
        if (--perClient[client] == 0) perClient.erase(client);
        last = connections.empty();
    }
    if (last && stopping.load() && !ioDone.load()) net::post(io, [this] {
        grace.cancel();
        sweep.cancel();
    });
}

void Serving::Accept()
{
    // The next connection goes to the thread that has the fewest.
    Context* least = contexts.front().get();
    for (auto& context : contexts)
        if (context->connections.load() < least->connections.load()) least = context.get();
    acceptor.async_accept(least->io, [this, least](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
        if (!ec) OnAccept(*least, std::move(socket));
        else std::this_thread::sleep_for(std::chrono::milliseconds(10)); // out of descriptors: let some close
        Accept();
    });
}

void Serving::OnAccept(Context& context, tcp::socket socket)
{
    beast::error_code ec;
    tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec) return;
    socket.set_option(tcp::no_delay(true), ec); // small answers go out at once
    std::string client = ClientOf(peer);
    std::shared_ptr<Connection> connection;
    std::shared_ptr<Connection> evict;
    {
        std::lock_guard lock(connectionsMutex);
        bool clientFull = perClient[client] >= settings.connectionsPerClient;
        bool full = connections.size() >= settings.connections;
        if (clientFull || full) {
            // Make room by the connection idle longest (of this client when
            // it is the client's cap that is reached).
            Clock::time_point oldest = Clock::time_point::max();
            for (auto& [raw, weak] : connections) {
                auto candidate = weak.lock();
                if (!candidate || candidate->GetState() != Connection::Idle) continue;
                if (clientFull && candidate->Client() != client) continue;
                if (candidate->IdleSince() < oldest) oldest = candidate->IdleSince(), evict = candidate;
            }
        }
        if ((clientFull || full) && !evict) {
            if (perClient[client] == 0) perClient.erase(client);
        } else {
            connection = std::make_shared<Connection>(*this, context, std::move(socket), client);
            connections[connection.get()] = connection;
            ++perClient[client];
        }
    }
    if (evict) evict->Close(Connection::IfIdle);
    if (!connection) {
        // Told at once, without a thread or a read: the answer fits the
        // socket's buffer.
        static const std::string kBusy = [] {
            std::string body = JsonError("this client has as many connections open as the server takes");
            return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        }();
        socket.non_blocking(true, ec);
        socket.send(net::buffer(kBusy), 0, ec);
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
        return;
    }
    net::dispatch(connection->Executor(), [connection] { connection->Start(); });
}

// A few times a second: connections past their deadline are closed.
void Serving::Sweep()
{
    sweep.expires_after(kSweep);
    sweep.async_wait([this](beast::error_code ec) {
        if (ec) return;
        std::vector<std::shared_ptr<Connection>> open;
        {
            std::lock_guard lock(connectionsMutex);
            open.reserve(connections.size());
            for (auto& [raw, weak] : connections)
                if (auto connection = weak.lock()) open.push_back(std::move(connection));
        }
        Clock::rep now = Clock::now().time_since_epoch().count();
        for (auto& connection : open) connection->Expire(now);
        if (!stopping.load() || !open.empty()) Sweep();
    });
}

void Serving::BeginStop()
{
    if (stopping.exchange(true)) return;
    beast::error_code ignored;
    acceptor.close(ignored);
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(connectionsMutex);
        for (auto& [raw, weak] : connections)
            if (auto connection = weak.lock()) open.push_back(std::move(connection));
    }
    for (auto& connection : open) connection->Close(Connection::IfNotBusy);
    if (open.empty()) return;
    grace.expires_after(settings.grace);
    grace.async_wait([this](beast::error_code ec) {
        if (!ec) CloseAll();
    });
}

void Serving::CloseAll()
{
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(connectionsMutex);
        for (auto& [raw, weak] : connections)
            if (auto connection = weak.lock()) open.push_back(std::move(connection));
    }
    for (auto& connection : open) connection->Close(Connection::Always);
}

void Serving::Submit(Context& context, Job job)
{
    context.waiting.push_back(std::move(job));
    if (context.waiting.size() == 1 && !context.largeOut) EvaluateNext(context);
}

// On the context's thread: evaluates what waits, while the answers are small.
void Serving::EvaluateNext(Context& context)
{
    while (!context.waiting.empty() && !context.largeOut) {
        Job job = std::move(context.waiting.front());
        context.waiting.pop_front();
        Answer answer;
        if (job.connection->Closed()) {
            // The peer went while it waited: nobody to answer.
        } else if (stopping.load()) {
            answer = ErrorAnswer(503, "the server is stopping", true);
        } else {
            context.evaluated = true;
            context.evaluating = true;
            Clock::time_point start = Clock::now();
            Limits limits{settings.memoryLimit, settings.timeLimit};
            Reply reply = job.dot ? GraphDot(job.body, limits) : Evaluate(job.body, limits, job.exact, job.trace);
            Clock::duration took = Clock::now() - start;
            context.evaluating = false;
            if (took > kSweep)
                for (Connection* other : context.open)
                    if (other != job.connection.get()) other->Postpone(took);
            answer.status = reply.status;
            answer.type = std::move(reply.type);
            answer.owned = std::move(reply.body);
        }
        std::string().swap(job.body);
        Refund(job.reserved);
        bool large = answer.owned.size() > kSmallBytes;
        context.largeOut = large;
        job.connection->Deliver(std::move(answer), large);
    }
}

void Serving::AnswerOut(Context& context)
{
    context.largeOut = false;
    if (!context.waiting.empty()) net::post(context.io, [this, &context] { EvaluateNext(context); });
}

// Once a second: a thread that evaluated nothing since hands back what it
// keeps for the next evaluation, and the C library its free memory to the
// system once no thread keeps any.
void Serving::WatchIdle(Context& context)
{
    context.idle.expires_after(kIdleRelease);
    context.idle.async_wait([this, &context](beast::error_code ec) {
        if (ec || context.ending) return;
        if (context.evaluated) {
            context.evaluated = false;
            if (!context.keeps) context.keeps = true, keeping.fetch_add(1);
        } else if (context.keeps) {
            Korvel::Runtime::ReleaseKeptMemory();
            context.keeps = false;
            if (keeping.fetch_sub(1) == 1) malloc_trim(0);
        }
        WatchIdle(context);
    });
}

Server::Server(ServerSettings settings)
{
    unsigned slots = settings.evaluations ? settings.evaluations : UsableCores();
    impl_ = std::make_unique<Impl>(std::move(settings), slots);
    Impl& s = *impl_;
    s.page = ReadPage(s.settings.page);
    s.examples = ReadExamples(s.settings.examples);
    Json list = Json::array();
    for (const auto& [name, _] : s.examples) list.push_back({{"name", name}});
    s.examplesList = list.dump();
    s.catalogue = CatalogueText();
    if (s.settings.openText) {
        s.openBody = "{\"name\": ";
        WriteString(s.openBody, s.settings.openName.value_or(""));
        s.openBody += ", \"text\": ";
        WriteString(s.openBody, *s.settings.openText);
        s.openBody += "}";
    }
    std::string bind = Lower(s.settings.host);
    s.bindName = bind.find(':') != std::string::npos && !bind.starts_with('[') ? "[" + bind + "]" : bind;
    // Large bodies: as many as evaluations at once, and as many waiting.
    s.bodyBudget = 2 * std::size_t(slots) * std::max(s.settings.bodyLimit, kSmallBytes);
    if (s.settings.connectionsPerClient == 0) s.settings.connectionsPerClient = 1;
    if (s.settings.connections == 0) s.settings.connections = 1;
}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
Server::~Server() = default;

int Server::Bind()
{
    Impl& s = *impl_;
    std::string host = s.settings.host;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    beast::error_code ec;
    tcp::resolver resolver(s.io);
    auto found = resolver.resolve(host, std::to_string(s.settings.port),
                                  tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (!ec && !found.empty()) {
        tcp::endpoint endpoint = found.begin()->endpoint();
        s.acceptor.open(endpoint.protocol(), ec);
        if (!ec) s.acceptor.set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) s.acceptor.bind(endpoint, ec);
        if (!ec) s.acceptor.listen(net::socket_base::max_listen_connections, ec);
        if (!ec) s.port = s.acceptor.local_endpoint(ec).port();
    }
    if (ec || found.empty()) {
        s.acceptor.close(ec);
        throw ServerError("cannot listen on " + s.settings.host + " port " + std::to_string(s.settings.port));
    }
    return s.port;
}

void Server::Run()
{
    Impl& s = *impl_;
    for (unsigned i = 0; i < s.slots; ++i) {
        auto& context = *s.contexts.emplace_back(std::make_unique<Serving::Context>());
        s.WatchIdle(context);
        context.thread = std::thread([&context] { context.io.run(); });
    }
    net::post(s.io, [&s] {
        if (s.stopping.load()) return;
        s.Accept();
        s.Sweep();
    });
    s.io.run();
    // Stopped, and every connection closed.
    for (auto& context : s.contexts) {
        net::post(context->io, [&context = *context] {
            context.ending = true;
            context.idle.cancel();
            context.work.reset();
        });
    }
    for (auto& context : s.contexts) context->thread.join();
    s.ioDone = true;
    for (auto& context : s.contexts) context->waiting.clear();
    s.contexts.clear();
}

void Server::Stop()
{
    Impl& s = *impl_;
    net::post(s.io, [&s] { s.BeginStop(); });
}

// Uses bindName, so a client following this address sends a Host that HostAllowed accepts. Before
// Bind the port in it would be 0.
std::string Server::Url() const
{
    return "http://" + impl_->bindName + ":" + std::to_string(impl_->port) + "/";
}

} // namespace ordwyn
