#pragma once

#include "platform/http/HttpError.h"

namespace pelora::http {

// The cause of a failed transfer from libcurl's result code and the system error number of
// its last socket call (CURLINFO_OS_ERRNO; 0 when none).
HttpError::Cause transportCause(int curlCode, long systemErrno);

}  // namespace pelora::http
