// The playground's server over real HTTP on 127.0.0.1: what it serves and
// refuses, the limits of each evaluation, and requests at once.
#include "Korvel/Server/Server.h"

#include "Korvel/Runtime/Runtime.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Creates the parent folders first, so callers need not prepare them. The temporary stream closes
// at the end of its statement, so the file is complete on return.
void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Frequency 3 drops the items at places 3 and 6 and leaves [1,2,4,5,7]. The limit tests also send
// it as the small request that must still succeed.
const char* const kCullN = R"({"node": "CullN", "inputs": {"listBase": [1, 2, 3, 4, 5, 6, 7], "frequency": 3}})";

// A server on a free port with a small page and examples folder, running
// on a thread of its own while the fixture lives.
class ServerTest : public testing::Test {
protected:
    // One plug-in serves the whole suite, since its registrations are shared by the process. It is
    // deleted explicitly when the suite ends, not during static destruction.
    static void SetUpTestSuite() { plugin_ = new Korvel::Runtime::Plugin(ORDWYN_PLUGIN_PATH); }
    static void TearDownTestSuite() { delete plugin_; }

    // Called by each test and not from SetUp, so that a test can choose its limits first. The page
    // and examples paths are overwritten here whatever the caller set.
    void Start(ordwyn::ServerSettings settings = {})
    {
        // The process id keeps test processes that run side by side apart. Tests within one
        // process reuse the folder, so it is emptied first.
        root_ = fs::temp_directory_path() / ("ordwyn-server-test-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        Write(root_ / "page/index.html", "<!doctype html><title>page</title>");
        Write(root_ / "page/app.js", "console.log(1)");
        // This file and the next lie within reach of a careless path lookup: one has an extension
        // the server does not serve, the other sits one level above the page folder.
        Write(root_ / "page/notes.unknown", "not a page file");
        Write(root_ / "outside.html", "outside the page");
        Write(root_ / "examples/tiny.json", R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": [1, 2]}}}})");
        // Sits next to the example but must neither appear in the list nor be served, and the same
        // goes for the name with a space.
        Write(root_ / "examples/tiny.expected.json", "{}");
        Write(root_ / "examples/not ok.json", "{}");
        settings.page = root_ / "page";
        settings.examples = root_ / "examples";
        server_ = std::make_unique<ordwyn::Server>(settings);
        // Bind comes before the thread starts, so port_ is set before Run begins and before a test
        // builds a client.
        port_ = server_->Bind();
        thread_ = std::thread([this] { server_->Run(); });
    }

    void TearDown() override
    {
        // Null when a test did not get as far as creating the server; then there is no thread to
        // join either.
        if (server_) {
            // Stop has to come first, because it makes Run return and join waits for that.
            // Destroying a thread that is still joinable would terminate the program.
            server_->Stop();
            thread_.join();
        }
        fs::remove_all(root_);
    }

    httplib::Client Client() const
    {
        httplib::Client client("127.0.0.1", port_);
        // Twenty seconds leaves room for a slow evaluation, yet a server that hangs fails the test
        // instead of blocking it for good.
        client.set_read_timeout(20);
        return client;
    }

    // The Host value of an ordinary request, port included; the origin test builds its accepted
    // and refused variants from it.
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

    static inline Korvel::Runtime::Plugin* plugin_ = nullptr;
    fs::path root_;
    std::unique_ptr<ordwyn::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

// Sends plain and percent-encoded paths and checks the status of each. The header check stands
// outside the branch on 200, so it applies to refusals too.
TEST_F(ServerTest, ServesThePageTheCatalogueAndTheExamplesOnly)
{
    Start();
    auto client = Client();
    struct Case {
        std::string path;
        int status;
        std::string body; // a part of the body, when 200
    } cases[] = {
        {"/", 200, "<title>page</title>"},
        {"/index.html", 200, "<title>page</title>"},
        {"/app.js", 200, "console.log"},
        {"/notes.unknown", 404, ""},
        {"/../outside.html", 404, ""},
        {"/%2e%2e/outside.html", 404, ""},
        {"/api/examples", 200, R"([{"name":"tiny"}])"},
        {"/api/examples/tiny", 200, R"("ListLength")"},
        {"/api/examples/tiny.json", 200, R"("ListLength")"},
        {"/api/examples/tiny.expected", 404, ""},
        {"/api/examples/not%20ok", 404, ""},
        {"/api/examples/..%2F..%2Foutside.html", 404, ""},
        {"/api/examples/%2E%2E", 404, ""},
        {"/api/open", 204, ""},
        {"/api/nodes", 200, R"("name": "CullN")"},
    };
    for (const Case& c : cases) {
        auto response = client.Get(c.path);
        // A result without a response converts to false, and dereferencing it would be an error,
        // so the test stops here.
        ASSERT_TRUE(response) << c.path;
        EXPECT_EQ(response->status, c.status) << c.path;
        if (c.status == 200) {
            EXPECT_NE(response->body.find(c.body), std::string::npos) << c.path << ": " << response->body;
        }
        EXPECT_EQ(response->get_header_value("X-Content-Type-Options"), "nosniff") << c.path;
    }
    auto page = client.Get("/");
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
    // One entry per node, the same number as the rows in the registration test's table. Adding a
    // node changes it.
    EXPECT_EQ(json::parse(client.Get("/api/nodes")->body).size(), 47u);
}

// Separates two kinds of failure. A node that reports an error, such as a negative frequency, is
// still a result with status 200, while a document that cannot be evaluated gets 400 and an
// "error" member.
TEST_F(ServerTest, RunAnswersAsTheCommandDoes)
{
    Start();
    auto client = Client();
    struct Case {
        std::string path, document;
        int status;
        std::string body;
    } cases[] = {
        {"/api/run", kCullN, 200, R"({"outputs":[{"port":"outputList","values":[1,2,4,5,7]}],"messages":[]})"},
        {"/api/run", R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": [1]}}, "b": {"node": "ListLength", "inputs": {"List": {"from": "a.Length"}}}}})",
         200, R"({"nodes":{"a":{"outputs":[{"port":"Length","values":[1]}],"messages":[]},"b":{"outputs":[{"port":"Length","values":[1]}],"messages":[]}}})"},
        // What the page sends: graph inputs, positions in "ui", typed nulls asked for.
        {"/api/run?exact=1", R"({"inputs": {"xs": [{"null": "Integer"}, 2]}, "nodes": {"a": {"node": "RemoveDuplicates", "inputs": {"ListInput": {"input": "xs"}}, "ui": {"x": 1, "y": 2}}}, "ui": {}})",
         200, R"("values":[{"null":"Integer"},2])"},
        {"/api/run", R"({"inputs": {"xs": [{"null": "Integer"}, 2]}, "nodes": {"a": {"node": "RemoveDuplicates", "inputs": {"ListInput": {"input": "xs"}}}}})",
         200, R"("values":[null,2])"},
        {"/api/run", R"({"node": "CullN", "inputs": {"listBase": [1], "frequency": -1}})", 200, "The cull frequency cannot be negative!"},
        {"/api/run", "{\"node\": ", 400, "bad document"},
        {"/api/run", R"({"node": "NoSuchNode"})", 400, "unknown node 'NoSuchNode'"},
        {"/api/run", R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": {"from": "a.Length"}}}}})", 400, "cycle"},
        {"/api/run", R"({"inputs": {"xs": {"required": true}}, "nodes": {"a": {"node": "ListLength", "inputs": {"List": {"input": "xs"}}}}})",
         400, "xs"},
        {"/api/dot", "[1]", 400, "bad document"},
    };
    for (const Case& c : cases) {
        auto response = client.Post(c.path, c.document, "application/json");
        ASSERT_TRUE(response) << c.document;
        EXPECT_EQ(response->status, c.status) << c.document << ": " << response->body;
        // Looks for a part of the body, so a case may give the complete answer or just the telling
        // piece.
        EXPECT_NE(response->body.find(c.body), std::string::npos) << c.document << ": " << response->body;
        if (c.status != 200) {
            EXPECT_TRUE(json::parse(response->body).contains("error")) << response->body;
        }
    }
    auto dot = client.Post("/api/dot", kCullN, "application/json");
    EXPECT_EQ(dot->status, 200);
    // The answer is Graphviz text and not JSON, so only its opening word is checked.
    EXPECT_TRUE(dot->body.starts_with("digraph")) << dot->body;
}

// A page elsewhere, or a name that resolves here by someone else's DNS,
// cannot reach the API; the server's own page and tools without a browser can.
TEST_F(ServerTest, RefusesOtherOriginsAndHosts)
{
    Start();
    auto client = Client();
    // An origin is scheme, host and port together, which is why the https variant and the one on
    // port 1 are refused below.
    std::string own = "http://" + Host();
    std::string port = std::to_string(port_);
    // An empty origin or fetchSite means the header is left out.
    struct Case {
        std::string host, origin, fetchSite;
        int status;
    } cases[] = {
        {Host(), "", "", 200},
        {Host(), own, "same-origin", 200},
        {"localhost:" + port, "http://localhost:" + port, "same-origin", 200},
        {"[::1]:" + port, "", "", 200},
        {Host(), "", "none", 200},
        {Host(), "http://evil.example", "", 403},
        {Host(), "null", "", 403},
        {Host(), "http://localhost:" + port, "", 403}, // another origin than the request's own
        {Host(), "http://127.0.0.1:1", "", 403},
        {Host(), "https://" + Host(), "", 403},
        {Host(), "", "cross-site", 403},
        {Host(), "", "same-site", 403},
        {"evil.example:" + port, "", "", 403},
        {"evil.example:" + port, "http://evil.example:" + port, "same-origin", 403},
        {"127.0.0.1", "", "", 403},
        {"127.0.0.1:1", "", "", 403},
        {"", "", "", 403},
    };
    for (const Case& c : cases) {
        // Every case runs as a GET and as a POST, so a check made for just one of the two would
        // show.
        for (bool post : {false, true}) {
            httplib::Headers headers;
            // Set even when empty, so that the last case sends an empty name and the client
            // library does not fill in its own.
            headers.emplace("Host", c.host);
            if (!c.origin.empty()) headers.emplace("Origin", c.origin);
            if (!c.fetchSite.empty()) headers.emplace("Sec-Fetch-Site", c.fetchSite);
            auto response = post ? client.Post("/api/run", headers, kCullN, "application/json")
                                 : client.Get("/api/nodes", headers);
            ASSERT_TRUE(response);
            EXPECT_EQ(response->status, c.status)
                << (post ? "POST" : "GET") << " Host: " << c.host << " Origin: " << c.origin << " Sec-Fetch-Site: " << c.fetchSite;
        }
    }
}

// Tests the limit from both sides: 1000 bytes pass, 1001 do not.
TEST_F(ServerTest, RefusesBodiesPastTheLimit)
{
    ordwyn::ServerSettings settings;
    settings.bodyLimit = 1000;
    Start(settings);
    auto client = Client();
    // Spaces after a JSON value are legal, so the padding changes the length and leaves the
    // document valid.
    std::string padded = std::string(kCullN) + std::string(1000 - std::strlen(kCullN), ' ');
    EXPECT_EQ(client.Post("/api/run", padded, "application/json")->status, 200);
    padded += ' ';
    EXPECT_EQ(client.Post("/api/run", padded, "application/json")->status, 413);
    EXPECT_EQ(client.Post("/api/dot", padded, "application/json")->status, 413);
    // Without a length given ahead: a chunked body is counted as it comes.
    auto chunked = client.Post(
        "/api/run",
        [&](std::size_t offset, httplib::DataSink& sink) {
            // Offers 1000 spaces per call until 100000 have gone out, a hundred times the limit,
            // and then ends the body.
            if (offset < 100000) sink.write(std::string(1000, ' ').data(), 1000);
            else sink.done();
            // True tells the client to go on; false would cancel the request on this side.
            return true;
        },
        "application/json");
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->status, 413);
}

TEST_F(ServerTest, StopsAnEvaluationPastItsMemoryLimitAndServesTheNext)
{
    ordwyn::ServerSettings settings;
    // 16 << 20 is 16777216 bytes, or 16 MiB.
    settings.memoryLimit = 16 << 20;
    Start(settings);
    auto client = Client();
    // Short documents with huge results. Even at one byte per item, 2147483647 items would need
    // about 128 times the limit.
    for (const char* document : {R"({"node": "ResizeList", "inputs": {"List": [1], "NewSize": 2147483647}})",
                                 R"({"node": "DuplicateData", "inputs": {"Data": ["a", "b"], "Number": 3000000, "Order": true}})"}) {
        auto response = client.Post("/api/run", document, "application/json");
        ASSERT_TRUE(response);
        // 422 sets a stopped evaluation apart from a malformed document, which gets 400.
        EXPECT_EQ(response->status, 422) << document;
        EXPECT_NE(json::parse(response->body)["error"].get<std::string>().find("out of memory"), std::string::npos)
            << response->body.substr(0, 200);
    }
    // The same server must still answer, so the stopped evaluation may not take the process down
    // or use up the allowance of the next one.
    EXPECT_EQ(client.Post("/api/run", kCullN, "application/json")->status, 200);
}

TEST_F(ServerTest, StopsAnEvaluationPastItsTimeLimitAndServesTheNext)
{
    ordwyn::ServerSettings settings;
    // Short enough to stop the large sort below, but the small request at the end has to finish
    // within it too.
    settings.timeLimit = std::chrono::milliseconds(10);
    Start(settings);
    auto client = Client();
    json items = json::array();
    // 7919 shares no factor with 400000, so each value from 0 to 399999 appears once, in scattered
    // order: 0, 7919, 15838 and so on. The product passes three thousand million, too much for a
    // 32-bit int, hence long long.
    for (long long i = 0; i < 400000; ++i) items.push_back((i * 7919) % 400000);
    json slow = {{"node", "SortList"}, {"inputs", {{"keysList", items}, {"values", items}}}};
    auto response = client.Post("/api/run", slow.dump(), "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 422);
    EXPECT_EQ(json::parse(response->body)["error"], "time limit exceeded");
    EXPECT_EQ(client.Post("/api/run", kCullN, "application/json")->status, 200);
}

// Eight client threads against a setting of four evaluations, with 320 requests in all, so
// requests overlap and compete.
TEST_F(ServerTest, EvaluatesRequestsAtOnceEachWithItsOwnResult)
{
    ordwyn::ServerSettings settings;
    settings.evaluations = 4;
    Start(settings);
    constexpr int kThreads = 8, kRequests = 40;
    // Atomic because all the threads add to it. It is compared once, after they have been joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own client, so no connection is shared between them.
            auto client = Client();
            for (int r = 0; r < kRequests; ++r) {
                // Each request its own list, so that a mixed-up answer shows.
                int n = 1 + (t * kRequests + r) % 50;
                // n lies between 1 and 50: thread 1, request 15 gives 1 + 55 % 50 = 6. The node
                // must answer with exactly this length.
                json list = json::array();
                for (int i = 0; i < n; ++i) list.push_back(i);
                json document = {{"node", "ListLength"}, {"inputs", {{"List", list}}}};
                auto response = client.Post("/api/run", document.dump(), "application/json");
                // The order matters: the response is checked before its status is read, and the
                // body is parsed only for status 200.
                if (!response || response->status != 200 ||
                    json::parse(response->body)["outputs"][0]["values"][0] != n)
                    ++wrong;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
