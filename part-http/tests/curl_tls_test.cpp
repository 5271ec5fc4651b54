// TLS through the libcurl backend: certificates made with openssl when the
// test runs, Python's TLS server on loopback, and a CONNECT proxy of the
// test's own. libcurl keeps its default trust store, so the one success case
// runs in a private mount namespace with the test certificate mounted over
// the bundle libcurl reads.
#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "linux/curl_library.h"
#include "loopback_servers.h"
#include "vesk/part_http/linux/curl_backend.h"

namespace vesk_part_http {
namespace {

using namespace std::chrono_literals;
using testing::Collector;
using testing::ScriptedServer;

constexpr const char* kTrustedUrl = "VESK_TEST_TRUSTED_URL";
// The bundle this libcurl was built with (`curl-config --ca`).
constexpr const char* kCaBundle = "/etc/ssl/certs/ca-certificates.crt";

PreparedRequest get(std::string url) {
    PreparedRequest request;
    request.method = "GET";
    request.url = std::move(url);
    request.connect_timeout = 5s;
    return request;
}

std::shared_ptr<Collector> fetch(HttpBackend& backend, std::string url) {
    auto collector = Collector::create();
    backend.start_exchange(get(std::move(url)), collector->sink())->grant_credits(64);
    return collector;
}

std::string curl_text(CURLcode code) { return detail::curl_error_text(detail::curl_library(), code); }

void remove_proxy_variables() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        ::unsetenv(name);
}

int connect_loopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A CONNECT proxy for loopback targets: answers the tunnel request, then
// relays bytes both ways until either side closes.
void proxy_connection(int client, std::atomic<int>& tunnels) {
    std::string request;
    char buffer[65536];
    while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    auto colon = request.find(':', request.find(' '));
    // The target is named by a host only this proxy knows: this machine's
    // own addresses never go through a proxy.
    if (request.rfind("CONNECT tunnel.vesk.invalid:", 0) != 0 || colon == std::string::npos) {
        testing::write_all(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    int target = connect_loopback(std::atoi(request.c_str() + colon + 1));
    if (target < 0) return;
    ++tunnels;
    testing::write_all(client, "HTTP/1.1 200 Connection established\r\nProxy-Agent: test\r\n\r\n");
    pollfd fds[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, 10000) <= 0) break;
        bool open = true;
        for (int i = 0; i < 2 && open; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            open = n > 0 && testing::write_all(fds[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        if (!open) break;
    }
    ::close(target);
}

class CurlTls : public ::testing::Test {
protected:
    void SetUp() override {
        remove_proxy_variables();
        ASSERT_TRUE(testing::make_certificate(folder)) << "openssl could not make a certificate";
        server = std::make_unique<testing::PythonTlsServer>(folder);
        ASSERT_GT(server->port(), 0) << "the Python TLS server did not start";
    }
    void TearDown() override { remove_proxy_variables(); }

    testing::TempFolder folder;
    std::unique_ptr<testing::PythonTlsServer> server;
};

TEST_F(CurlTls, AnUntrustedCertificateFailsWithLibcurlsText) {
    auto backend = curl_backend_new({});
    auto result = fetch(*backend, server->url());
    ASSERT_TRUE(result->wait_end());
    EXPECT_EQ(result->error(), HttpError::tls(curl_text(CURLE_PEER_FAILED_VERIFICATION)));
    EXPECT_FALSE(result->head());
}

TEST_F(CurlTls, ACorruptClientCertificateFailsWithLibcurlsText) {
    BackendOptions options;
    options.client_certificate = ClientCertificate{"pass", std::make_shared<const Bytes>(Bytes(64, 0x30))};
    auto backend = curl_backend_new(options);
    auto result = fetch(*backend, server->url());
    ASSERT_TRUE(result->wait_end());
    EXPECT_EQ(result->error(), HttpError::tls(curl_text(CURLE_SSL_CERTPROBLEM)));
}

TEST_F(CurlTls, AProxyTunnelDeliversNoHeadOfItsOwn) {
    std::atomic<int> tunnels{0};
    ScriptedServer proxy([&tunnels](int fd) { proxy_connection(fd, tunnels); });
    ::setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
    auto backend = curl_backend_new({});
    auto result = fetch(*backend, "https://tunnel.vesk.invalid:" + std::to_string(server->port()) + "/");
    ASSERT_TRUE(result->wait_end());
    EXPECT_EQ(tunnels, 1);
    // The tunnel's "200 Connection established" is not the response: the
    // origin's certificate is checked and refused, and no head arrives.
    EXPECT_EQ(result->head_count(), 0);
    EXPECT_EQ(result->error(), HttpError::tls(curl_text(CURLE_PEER_FAILED_VERIFICATION)));
}

// Runs the fetch below in a private mount namespace where the test
// certificate stands in for the system's bundle.
TEST_F(CurlTls, ATrustedCertificateSucceeds) {
    testing::ChildProcess probe({"/usr/bin/unshare", "-m", "/bin/true"}, true);
    if (!probe.started() || probe.wait() != 0)
        GTEST_SKIP() << "needs to bind-mount over " << kCaBundle << " in a mount namespace (root only)";
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ::setenv(kTrustedUrl, server->url("/trusted").c_str(), 1);
    testing::ChildProcess child({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                                 "mount --bind \"$0\" \"$1\" && exec \"$2\" --gtest_also_run_disabled_tests "
                                 "--gtest_filter=CurlTlsInNamespace.DISABLED_FetchesOverTrustedTls",
                                 folder.file("cert.pem"), kCaBundle, self});
    ::unsetenv(kTrustedUrl);
    ASSERT_TRUE(child.started());
    std::string output = child.read_all();
    int status = child.wait();
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Only run by the test above, inside its namespace.
TEST(CurlTlsInNamespace, DISABLED_FetchesOverTrustedTls) {
    const char* url = std::getenv(kTrustedUrl);
    ASSERT_NE(url, nullptr);
    remove_proxy_variables();
    auto backend = curl_backend_new({});
    auto result = fetch(*backend, url);
    ASSERT_TRUE(result->wait_end());
    ASSERT_TRUE(result->completed()) << result->error()->display();
    EXPECT_EQ(result->head()->status, 200);
    EXPECT_EQ(result->body(), "secure");
    ASSERT_TRUE(result->metrics());
    EXPECT_TRUE(result->metrics()->tls_handshake.has_value());
}

}  // namespace
}  // namespace vesk_part_http
