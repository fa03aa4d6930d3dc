#include "engine/recognition/TransportFailureText.h"

namespace pelora::transport_failure_text {

namespace {

const char* summary(http::HttpError::Cause cause) {
    using Cause = http::HttpError::Cause;
    switch (cause) {
        case Cause::noNetwork: return "ネットワークに接続されていません";
        case Cause::hostNotFound: return "サーバーが見つかりません";
        case Cause::connectionRefused: return "サーバーに接続を拒否されました";
        case Cause::timedOut: return "サーバーの応答がタイムアウトしました";
        case Cause::certificate: return "サーバーの証明書を確認できませんでした";
        case Cause::other: break;
    }
    return "サーバーとの通信に失敗しました";
}

}  // namespace

bool isNetworkFailure(const http::HttpError& error) {
    return error.kind() == http::HttpError::Kind::transport || error.kind() == http::HttpError::Kind::timeout;
}

std::string describe(const http::HttpError& error) {
    return std::string(summary(error.cause())) + " (" + error.what() + ")";
}

}  // namespace pelora::transport_failure_text
