#pragma once
// Every failure of a run as one of five kinds, so that each front end maps
// them to its own answers (exit statuses, HTTP statuses, exceptions) with
// one switch; and the one place where a time limit in seconds becomes a
// deadline.
#include <chrono>
#include <exception>
#include <string>

namespace ordwyn {

enum class FailureKind {
    BadInput,    // the document, an input or a setting is wrong; nothing ran
    HostFailure, // the host failed: a failed assertion, a plug-in that would not load
    Memory,      // the memory limit was reached
    Time,        // the time limit was reached, or the run was cancelled
    Internal,    // anything else: a fault of this program or of a plug-in's node
};

struct Failure {
    FailureKind kind = FailureKind::Internal;
    // One line for a person, in the command's words ("bad document: ...",
    // "out of memory: ...", "time limit exceeded", "internal error: ...").
    // Text from documents in it is quoted where it was put in; the caller
    // escapes the rest for a terminal.
    std::string message;
    // The node that failed, when the failure says so; empty otherwise.
    std::string node;
};

// Thrown around a node's failure to say which node it was: the classifier
// names `node` and classifies the exception it carries.
class NodeFailure : public std::exception {
public:
    NodeFailure(std::string node, std::exception_ptr cause) : node_(std::move(node)), cause_(std::move(cause)) {}
    const char* what() const noexcept override { return node_.c_str(); }
    const std::string& Node() const noexcept { return node_; }
    const std::exception_ptr& Cause() const noexcept { return cause_; }

private:
    std::string node_;
    std::exception_ptr cause_;
};

// A failure already classified, thrown in place of the exception it was
// made from: a plug-in's own exception must be classified while the
// plug-in is loaded, since its type and its what() live in the plug-in.
class ClassifiedFailure : public std::exception {
public:
    explicit ClassifiedFailure(Failure failure) : failure_(std::move(failure)) {}
    const char* what() const noexcept override { return failure_.message.c_str(); }
    const Failure& Get() const noexcept { return failure_; }

private:
    Failure failure_;
};

// What `error` was. Never throws, whatever `error` holds (an exception that
// is not a std::exception is an Internal failure, so is a null pointer).
Failure Classify(std::exception_ptr error) noexcept;

// The deadline `limit` after `start`; a limit of zero or less, or beyond a
// century, is none (time_point::max()).
std::chrono::steady_clock::time_point DeadlineAfter(std::chrono::duration<double> limit,
                                                    std::chrono::steady_clock::time_point start);
inline std::chrono::steady_clock::time_point DeadlineAfter(std::chrono::duration<double> limit)
{
    return DeadlineAfter(limit, std::chrono::steady_clock::now());
}

} // namespace ordwyn
