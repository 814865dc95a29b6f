#include "Evaluate.h"

#include "Korvel/Documents/Graph.h"
#include "Korvel/Documents/Runner.h"

#include "Korvel/Checking.h"

#include "Korvel/Runtime/Runtime.h"

#include <new>

namespace ordwyn {

namespace {

Reply Error(int status, const std::string& text)
{
    Reply reply{status, "{\"error\": ", "application/json"};
    WriteString(reply.body, CutText(text, kErrorTextLimit));
    reply.body += "}";
    return reply;
}

template <class Body> Reply Guard(Body&& body)
{
    try {
        return body();
    } catch (const BadDocument& e) {
        return Error(400, std::string("bad document: ") + e.what());
    } catch (const Korvel::Runtime::BadRequest& e) {
        return Error(400, std::string("bad document: ") + e.what());
    } catch (const HostFailure& e) {
        // The node the host stopped in, for the page to mark.
        Reply reply = Error(422, e.what());
        if (!e.node.empty()) {
            reply.body.pop_back();
            reply.body += ", \"node\": ";
            WriteString(reply.body, e.node);
            reply.body += "}";
        }
        return reply;
    } catch (const Korvel::Runtime::Interrupted& e) {
        return Error(422, e.what());
    } catch (const Korvel::AssertionFailed& e) {
        return Error(422, e.what());
    } catch (const Korvel::Memory::OutOfMemory& e) {
        return Error(422, e.what());
    } catch (const std::bad_alloc&) {
        return Error(422, "out of memory");
    } catch (const std::exception& e) {
        return Error(500, "internal error: " + CutText(e.what(), 300));
    } catch (...) {
        return Error(500, "internal error: an exception of an unknown type");
    }
}

} // namespace

std::string CutText(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit) return std::string(text);
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end)) + "...";
}

Reply Evaluate(const std::string& text, const Limits& limits, bool exact, bool trace)
{
    return Guard([&] {
        RunSettings settings;
        settings.memoryLimit = limits.memory;
        settings.timeLimit = limits.time;
        settings.exact = exact;
        settings.trace = trace;
        return Reply{200, RunDocument(std::string_view(text), settings).Text(), "application/json"};
    });
}

Reply GraphDot(const std::string& text, const Limits& limits)
{
    return Guard([&] {
        RunSettings settings;
        settings.memoryLimit = limits.memory;
        settings.timeLimit = limits.time;
        return Reply{200, ToDot(std::string_view(text), settings), "text/vnd.graphviz; charset=utf-8"};
    });
}

} // namespace ordwyn
