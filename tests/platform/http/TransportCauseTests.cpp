// What a failed transfer is said to be: real failures against 127.0.0.1 (a refused port, a
// name that cannot resolve, a self-signed certificate, a server that never answers), and
// the codes that cannot be made here on demand (no route to the network).
#include "platform/http/HttpClient.h"
#include "platform/http/TransportCause.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "tests/support/FileDownloadServer.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TempDir.h"

namespace pelora::http {
namespace {

using namespace std::chrono_literals;
using Cause = HttpError::Cause;
using pelora::testing::FileDownloadServer;
using pelora::testing::LocalHttpServer;
using pelora::testing::TempDir;

// A port on 127.0.0.1 that accepts connections into its queue and never answers them.
class SilentListener {
public:
    SilentListener() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket_, 8) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(socket_); }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    int socket_;
    int port_ = 0;
};

struct Outcome {
    std::optional<HttpError::Kind> kind;
    std::optional<Cause> cause;
    std::string message;
};

Outcome attempt(const std::function<void()>& call) {
    try {
        call();
    } catch (const HttpError& error) {
        return {error.kind(), error.cause(), error.what()};
    }
    return {};
}

TEST(TransportCause, RealFailuresAgainstTheLoopbackAreToldApart) {
    TempDir certificates;
    const FileDownloadServer::Certificate certificate = FileDownloadServer::Certificate::makeIn(certificates.path());
    FileDownloadServer tls(certificate);
    tls.serve("/model.bin", "bytes");
    SilentListener silent;
    std::string refused;
    {
        LocalHttpServer gone;
        refused = gone.url("/model.bin");
    }
    HttpClient::Options quick;
    quick.connectTimeout = 10s;
    quick.totalTimeout = 400ms;

    struct Case {
        const char* name;
        std::string url;
        HttpClient::Options options;
        HttpError::Kind kind;
        Cause cause;
    };
    const Case cases[] = {
        {"nothing listens on the port", refused, {}, HttpError::Kind::transport, Cause::connectionRefused},
        // The .invalid domain never resolves (RFC 6761).
        {"a name that does not resolve", "http://pelora-model-server.invalid/model.bin", {}, HttpError::Kind::transport,
         Cause::hostNotFound},
        {"a self-signed certificate", tls.url("/model.bin"), {}, HttpError::Kind::transport, Cause::certificate},
        {"a server that never answers", silent.url("/model.bin"), quick, HttpError::Kind::timeout, Cause::timedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = attempt([&] { HttpClient::get(c.url, c.options); });
        ASSERT_TRUE(outcome.kind.has_value()) << "expected a failure";
        EXPECT_EQ(*outcome.kind, c.kind) << outcome.message;
        EXPECT_EQ(*outcome.cause, c.cause) << outcome.message;
        EXPECT_NE(outcome.message.find(c.url), std::string::npos) << outcome.message;
    }

    // Trusting the certificate makes the same server answer.
    HttpClient::Options trusted;
    trusted.certificateAuthorities = certificate.certificate.string();
    EXPECT_EQ(HttpClient::get(tls.url("/model.bin"), trusted).body, "bytes");
}

TEST(TransportCause, CodesAndSystemErrorsThatCannotBeMadeOnDemand) {
    struct Case {
        CURLcode code;
        long systemErrno;
        Cause cause;
    };
    const Case cases[] = {
        {CURLE_COULDNT_CONNECT, ENETUNREACH, Cause::noNetwork},
        {CURLE_COULDNT_CONNECT, ENETDOWN, Cause::noNetwork},
        {CURLE_COULDNT_CONNECT, EHOSTUNREACH, Cause::noNetwork},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, Cause::connectionRefused},
        {CURLE_COULDNT_CONNECT, ETIMEDOUT, Cause::timedOut},
        {CURLE_COULDNT_CONNECT, 0, Cause::other},
        {CURLE_COULDNT_RESOLVE_HOST, 0, Cause::hostNotFound},
        {CURLE_OPERATION_TIMEDOUT, 0, Cause::timedOut},
        {CURLE_PEER_FAILED_VERIFICATION, 0, Cause::certificate},
        {CURLE_SSL_CACERT_BADFILE, 0, Cause::certificate},
        {CURLE_RECV_ERROR, ECONNRESET, Cause::other},
        {CURLE_GOT_NOTHING, 0, Cause::other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(transportCause(c.code, c.systemErrno), c.cause) << curl_easy_strerror(c.code) << ", errno " << c.systemErrno;

    // A timeout is a timeout whatever code carried it.
    EXPECT_EQ(HttpError(HttpError::Kind::timeout, "no data received for 100 ms").cause(), Cause::timedOut);
    EXPECT_EQ(HttpError(HttpError::Kind::file, "cannot write x").cause(), Cause::other);
}

}  // namespace
}  // namespace pelora::http
