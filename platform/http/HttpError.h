#pragma once

#include <stdexcept>
#include <string>

namespace pelora::http {

// A transfer that did not produce a complete response. HTTP error statuses are not
// errors at this level: they arrive as a response with that status.
class HttpError : public std::runtime_error {
public:
    enum class Kind {
        transport,  // connection, DNS, TLS, protocol or a connection dropped mid-body
        timeout,    // the total budget, the connect timeout or the stall timeout ran out
        cancelled,  // the caller's stop token was triggered
        tooLarge,   // the body grew beyond the caller's maximum
        file,       // the destination file could not be written
    };

    // What a user would be told went wrong on the way to the server, for the failures
    // people meet every day; `other` for the rest (protocol errors, a dropped body, ...).
    enum class Cause {
        other,
        noNetwork,          // no route to the server's network: offline, or the link is down
        hostNotFound,       // the name did not resolve
        connectionRefused,  // nothing listens at the address
        timedOut,           // the connection or the answer took too long
        certificate,        // the server's TLS certificate was not accepted
    };

    HttpError(Kind kind, const std::string& message, Cause cause = Cause::other)
        : std::runtime_error(message), kind_(kind), cause_(kind == Kind::timeout ? Cause::timedOut : cause) {}

    Kind kind() const { return kind_; }
    Cause cause() const { return cause_; }

private:
    Kind kind_;
    Cause cause_;
};

}  // namespace pelora::http
