// Network failures as the user reads them: the common ones in Japanese, libcurl's text kept
// after it in parentheses, in the speech model download's message (what the model banner
// and the status line show), from real failures against 127.0.0.1.
#include "engine/recognition/TransportFailureText.h"

#include "engine/recognition/SpeechModelDownload.h"
#include "tests/support/FileDownloadServer.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace pelora {
namespace {

using Cause = http::HttpError::Cause;
using Kind = http::HttpError::Kind;
using pelora::testing::FileDownloadServer;
using pelora::testing::LocalHttpServer;
using pelora::testing::TempDir;

TEST(TransportFailureText, SaysTheCommonFailuresInJapaneseAndKeepsTheTechnicalText) {
    struct Case {
        Kind kind;
        Cause cause;
        const char* technical;
        const char* expected;
    };
    const Case cases[] = {
        {Kind::transport, Cause::noNetwork, "Couldn't connect to server: https://h/m", "ネットワークに接続されていません (Couldn't connect to server: https://h/m)"},
        {Kind::transport, Cause::hostNotFound, "Couldn't resolve host name: https://h/m", "サーバーが見つかりません (Couldn't resolve host name: https://h/m)"},
        {Kind::transport, Cause::connectionRefused, "Couldn't connect to server: https://h/m", "サーバーに接続を拒否されました (Couldn't connect to server: https://h/m)"},
        {Kind::timeout, Cause::other, "Timeout was reached: https://h/m", "サーバーの応答がタイムアウトしました (Timeout was reached: https://h/m)"},
        {Kind::transport, Cause::certificate, "SSL peer certificate or SSH remote key was not OK: https://h/m",
         "サーバーの証明書を確認できませんでした (SSL peer certificate or SSH remote key was not OK: https://h/m)"},
        {Kind::transport, Cause::other, "Failure when receiving data from the peer: https://h/m",
         "サーバーとの通信に失敗しました (Failure when receiving data from the peer: https://h/m)"},
    };
    for (const Case& c : cases) {
        const http::HttpError error(c.kind, c.technical, c.cause);
        EXPECT_EQ(transport_failure_text::describe(error), c.expected) << c.technical;
        EXPECT_TRUE(transport_failure_text::isNetworkFailure(error));
    }
    for (const Kind local : {Kind::file, Kind::tooLarge, Kind::cancelled})
        EXPECT_FALSE(transport_failure_text::isNetworkFailure(http::HttpError(local, "x")));
}

TEST(TransportFailureText, TheSpeechModelDownloadSaysWhyInJapanese) {
    TempDir certificates;
    FileDownloadServer tls(FileDownloadServer::Certificate::makeIn(certificates.path()));
    tls.serve("/ggml-tiny.bin", "bytes");
    std::string refused;
    {
        LocalHttpServer gone;
        refused = gone.url("/ggml-tiny.bin");
    }
    struct Case {
        const char* name;
        std::string url;
        const char* japanese;
        const char* technical;
    };
    const Case cases[] = {
        {"refused", refused, "サーバーに接続を拒否されました", "Couldn't connect to server"},
        {"no such host", "https://pelora-model-server.invalid/ggml-tiny.bin", "サーバーが見つかりません",
         "Couldn't resolve host name"},
        {"self-signed certificate", tls.url("/ggml-tiny.bin"), "サーバーの証明書を確認できませんでした", "certificate"},
    };
    const SpeechModelCatalogueEntry entry{"tiny", 5, std::string(40, '0')};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        try {
            SpeechModelDownload::install(folder.path(), entry, c.url, {});
            ADD_FAILURE() << "expected a failure";
        } catch (const std::exception& error) {
            const std::string message = error.what();
            const std::string opening =
                std::string("日本語音声認識モデルをダウンロードできませんでした。") + c.japanese + " (";
            EXPECT_EQ(message.rfind(opening, 0), 0u) << message;
            const std::size_t technical = message.find(c.technical);
            EXPECT_NE(technical, std::string::npos) << message;
            EXPECT_NE(message.find(c.url + ")。ネットワークにつながらない場合は " + c.url), std::string::npos) << message;
        }
    }
}

}  // namespace
}  // namespace pelora
