#include "Korvel/Server/Server.h"

#include "Evaluate.h"

#include "Korvel/Documents/Catalogue.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <semaphore>
#include <sstream>
#include <thread>
#include <vector>

namespace ordwyn {

namespace fs = std::filesystem;

namespace {

struct File {
    std::string content;
    std::string type;
};

// The page is a handful of bundled files; more than this is not a page.
constexpr std::size_t kPageLimit = 64 << 20;
constexpr std::size_t kExampleLimit = 4 << 20;

std::string ReadFile(const fs::path& path, std::size_t limit)
{
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) throw ServerError("cannot read " + path.string() + ": " + ec.message());
    if (size > limit) throw ServerError(path.string() + " is larger than " + std::to_string(limit >> 20) + " MiB");
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) throw ServerError("cannot read " + path.string());
    return text.str();
}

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
        if (total > kPageLimit) throw ServerError("the page's folder " + root.string() + " holds more than 64 MiB");
        files["/" + fs::relative(it->path(), root).generic_string()] = std::move(file);
    }
    if (ec) throw ServerError("cannot list " + root.string() + ": " + ec.message());
    return files;
}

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

} // namespace

struct Server::Impl {
    ServerSettings settings;
    std::map<std::string, File> page;
    std::map<std::string, std::string> examples;
    std::string examplesList;
    std::string catalogue;
    httplib::Server http;
    std::counting_semaphore<> evaluations{1};
    int port = 0;
    std::string bindName; // settings.host as a Host header names it

    explicit Impl(ServerSettings s, unsigned slots) : settings(std::move(s)), evaluations(slots) {}

    // The Host header must name this server by an address (a name that
    // resolves here by someone else's DNS is what rebinding attacks use):
    // an IP literal, localhost, or the --host name, with our port.
    bool HostAllowed(const httplib::Request& request) const
    {
        if (!request.has_header("Host")) return false;
        std::string host = Lower(request.get_header_value("Host"));
        std::string suffix = ":" + std::to_string(port);
        std::string name;
        if (host.ends_with(suffix)) name = host.substr(0, host.size() - suffix.size());
        else if (port == 80) name = host;
        else return false;
        return name == "localhost" || name == bindName || IsIPv4(name) || IsIPv6Literal(name);
    }

    // A browser names the page that sent a request in Origin (always on
    // POST) and Sec-Fetch-Site; only this server's own page may drive it.
    static bool OriginAllowed(const httplib::Request& request)
    {
        if (request.has_header("Sec-Fetch-Site")) {
            std::string site = request.get_header_value("Sec-Fetch-Site");
            if (site != "same-origin" && site != "none") return false;
        }
        if (!request.has_header("Origin")) return true;
        return Lower(request.get_header_value("Origin")) == "http://" + Lower(request.get_header_value("Host"));
    }

    void Routes();
};

Server::Server(ServerSettings settings)
{
    unsigned slots = settings.evaluations ? settings.evaluations : std::max(1u, std::thread::hardware_concurrency());
    impl_ = std::make_unique<Impl>(std::move(settings), slots);
    Impl& s = *impl_;
    s.page = ReadPage(s.settings.page);
    s.examples = ReadExamples(s.settings.examples);
    Json list = Json::array();
    for (const auto& [name, _] : s.examples) list.push_back({{"name", name}});
    s.examplesList = list.dump();
    s.catalogue = CatalogueText();
    std::string bind = Lower(s.settings.host);
    s.bindName = bind.find(':') != std::string::npos && !bind.starts_with('[') ? "[" + bind + "]" : bind;

    // Threads hold a connection each while it is kept alive (a browser opens
    // several), so there are more of them than evaluations at once.
    std::size_t threads = std::max<std::size_t>(16, 2 * slots);
    s.http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    s.http.set_payload_max_length(s.settings.bodyLimit);
    s.http.set_keep_alive_timeout(5);
    s.http.set_keep_alive_max_count(10000);
    // Small answers go out at once, not after the peer's delayed acknowledgement.
    s.http.set_tcp_nodelay(true);
    s.http.set_read_timeout(30);
    s.http.set_write_timeout(30);
    s.Routes();
}

Server::~Server() = default;

void Server::Impl::Routes()
{
    http.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Referrer-Policy", "no-referrer");
        response.set_header("Cache-Control", "no-store");
        if (!HostAllowed(request)) {
            response.status = 403;
            response.set_content(JsonError("this server answers only to its own address"), "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!OriginAllowed(request)) {
            response.status = 403;
            response.set_content(JsonError("requests from other sites are refused"), "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    http.Get("/api/nodes", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(catalogue, "application/json");
    });
    http.Get("/api/examples", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(examplesList, "application/json");
    });
    http.Get(R"(/api/examples/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
        std::string name = request.matches[1];
        if (name.ends_with(".json")) name.resize(name.size() - 5);
        auto it = examples.find(name);
        if (it == examples.end()) {
            response.status = 404;
            response.set_content(JsonError("no example graph of that name"), "application/json");
            return;
        }
        response.set_content(it->second, "application/json");
    });
    http.Get("/api/open", [this](const httplib::Request&, httplib::Response& response) {
        if (!settings.openText) {
            response.status = 204;
            return;
        }
        std::string body = "{\"name\": ";
        WriteString(body, settings.openName.value_or(""));
        body += ", \"text\": ";
        WriteString(body, *settings.openText);
        response.set_content(body + "}", "application/json");
    });

    auto evaluate = [this](const httplib::Request& request, httplib::Response& response, bool dot) {
        if (request.body.size() > settings.bodyLimit) {
            response.status = 413;
            response.set_content(JsonError("the document is larger than the server takes"), "application/json");
            return;
        }
        Limits limits{settings.memoryLimit, settings.timeLimit};
        bool exact = request.has_param("exact") && request.get_param_value("exact") != "0";
        bool trace = request.has_param("trace") && request.get_param_value("trace") != "0";
        Reply reply;
        {
            // A slot per evaluation: the cores stay busy and the memory the
            // evaluations may take at once stays bounded.
            evaluations.acquire();
            struct Release {
                std::counting_semaphore<>& s;
                ~Release() { s.release(); }
            } release{evaluations};
            reply = dot ? GraphDot(request.body) : Evaluate(request.body, limits, exact, trace);
        }
        response.status = reply.status;
        response.set_content(std::move(reply.body), reply.type);
    };
    http.Post("/api/run", [evaluate](const httplib::Request& request, httplib::Response& response) {
        evaluate(request, response, false);
    });
    http.Post("/api/dot", [evaluate](const httplib::Request& request, httplib::Response& response) {
        evaluate(request, response, true);
    });

    http.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        auto it = page.find(request.path == "/" ? "/index.html" : request.path);
        if (it == page.end()) {
            response.status = 404;
            response.set_content("not found\n", "text/plain");
            return;
        }
        if (it->second.type.starts_with("text/html")) {
            // Nothing but this server's own files, no frames around it.
            response.set_header("Content-Security-Policy",
                                "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
                                "frame-ancestors 'none'; form-action 'none'; base-uri 'none'");
        }
        response.set_content(it->second.content, it->second.type);
    });
}

int Server::Bind()
{
    Impl& s = *impl_;
    if (s.settings.port == 0) s.port = s.http.bind_to_any_port(s.settings.host);
    else s.port = s.http.bind_to_port(s.settings.host, s.settings.port) ? s.settings.port : -1;
    if (s.port <= 0) throw ServerError("cannot listen on " + s.settings.host + " port " + std::to_string(s.settings.port));
    return s.port;
}

void Server::Run()
{
    impl_->http.listen_after_bind();
}

void Server::Stop()
{
    impl_->http.stop();
}

std::string Server::Url() const
{
    return "http://" + impl_->bindName + ":" + std::to_string(impl_->port) + "/";
}

} // namespace ordwyn
