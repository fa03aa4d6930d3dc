#include "platform/http/TransportCause.h"

#include <cerrno>

#include <curl/curl.h>

namespace pelora::http {

HttpError::Cause transportCause(int curlCode, long systemErrno) {
    using Cause = HttpError::Cause;
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_COULDNT_RESOLVE_HOST: return Cause::hostNotFound;
        case CURLE_OPERATION_TIMEDOUT: return Cause::timedOut;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS: return Cause::certificate;
        case CURLE_COULDNT_CONNECT:
            switch (systemErrno) {
                case ECONNREFUSED: return Cause::connectionRefused;
                case ENETUNREACH:
                case ENETDOWN:
                case EHOSTUNREACH:
                case EHOSTDOWN: return Cause::noNetwork;
                case ETIMEDOUT: return Cause::timedOut;
                default: return Cause::other;
            }
        default: return Cause::other;
    }
}

}  // namespace pelora::http
