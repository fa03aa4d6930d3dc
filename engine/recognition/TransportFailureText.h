#pragma once

#include "platform/http/HttpError.h"

#include <string>

namespace pelora::transport_failure_text {

// A failed transfer as the user reads it: what went wrong in Japanese for the common
// failures (no network, host not found, connection refused, timed out, certificate not
// accepted), then the transfer's own technical text in parentheses, e.g.
// "サーバーが見つかりません (Couldn't resolve host name: https://…)".
std::string describe(const http::HttpError& error);

// Whether `error` is a failure on the way to or from the server (not a local file, a
// size limit or a cancellation), which `describe` is for.
bool isNetworkFailure(const http::HttpError& error);

}  // namespace pelora::transport_failure_text
