// The whole client over the real libcurl backend, against a Python server
// on loopback that checks what arrives on the wire.
#include <filesystem>
#include <fstream>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "loopback_server.h"
#include "loopback_servers.h"
#include "vesk/testing/child_process.h"
#include "vesk/async/local_executor.h"
#include "vesk/async/task.h"
#include "vesk/part_http/client/http_client.h"
#include "vesk/part_http/linux/curl_backend.h"

namespace vesk_part_http {
namespace {

using namespace std::chrono_literals;

// googletest builds a fresh fixture for each test, so no test sees the cookies, connections or
// server state of another. Clients made through client() share the fixture's network environment.
class Loopback : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion in SetUp keeps the test body from running, so the bodies below use the
        // server without checking it again.
        ASSERT_TRUE(curl_capabilities().client_redirects) << "libcurl could not be loaded";
        ASSERT_TRUE(server.running()) << "the loopback server did not start";
    }

    HttpClient client(ClientConfig config = {}) {
        // These two lines overwrite what the caller put in the config. A test that needs another
        // total timeout has to call HttpClient::build itself, as the timeout test near the end
        // does.
        config.environment = environment;
        config.total_timeout = 30s;  // a broken test fails instead of hanging
        return HttpClient::build(std::move(config));
    }

    // Blocks the calling thread until the exchange is over. The executor lives for one call, but
    // the client is the caller's, so cookies and kept-alive connections carry over between two
    // calls with the same client.
    ResponseResult get(const HttpClient& c, HttpRequest request) {
        vesk_async::LocalExecutor executor;
        return executor.block_on(c.send(std::move(request)));
    }

    // Flattens status and body, or the error, into one string such as "200 clean". A single
    // comparison then covers both, and a failed one prints the reason.
    std::string body_of(ResponseResult result) {
        if (!result) return "error: " + result.error().display();
        return std::to_string(result->status) + " " + result->text();
    }

    testing::LoopbackServer server;
    std::shared_ptr<NetworkEnvironment> environment = NetworkEnvironment::create();
};

TEST_F(Loopback, RedirectAcrossPortsDropsCredentials) {
    // Both headers are set by the caller, so this is about dropping what the caller attached, not
    // what the client adds itself. The server judges the result at the end of the chain.
    HttpClient c = client();
    auto result = get(c, HttpRequest(server.a("/chain/start"))
                             .header("Authorization", "Bearer secret-token")
                             .header("Cookie", "k=v"));
    ASSERT_EQ(body_of(std::move(result)), "200 clean");
}

// Proxy variables belong to a process's environment, so each case runs in a child process and
// leaves this one's environment alone. Names under .invalid are reserved and do not resolve: an
// answer can come only by way of server a, which plays the proxy.
TEST_F(Loopback, AProxyFromTheEnvironmentCarriesTheRequestOrSaysItRefusedTheTunnel) {
    struct Case {
        const char* variable;
        const char* url;
        const char* line;
    };
    // A plain http request is handed to the proxy with its whole URL, which the answer repeats.
    // For https the proxy is first asked for a tunnel, and its refusal must surface as an error:
    // the 302 is neither followed nor returned as if the target had sent it.
    const Case cases[] = {
        {"http_proxy", "http://plain.vesk.invalid/style.json", "200 proxied http://plain.vesk.invalid/style.json"},
        {"https_proxy", "https://refused.vesk.invalid/style.json",
         "error: the proxy answered 407 when asked for a tunnel to the server: it wants credentials"},
        {"https_proxy", "https://portal.vesk.invalid/style.json",
         "error: the proxy answered 302 when asked for a tunnel to the server"},
    };
    // The list also holds the variable a case sets, so the value given in the second argument has
    // to win over it.
    const std::vector<std::string> others = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                             "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    for (const Case& c : cases) {
        vesk_testing::ChildProcess child({VESK_PART_HTTP_GET_CHILD, c.url}, {{c.variable, server.a("")}}, others);
        // An empty optional is unequal to any line, so a child that yields no line fails its case
        // as well.
        EXPECT_EQ(child.read_line(std::chrono::seconds(30)), std::optional<std::string>(c.line)) << c.url;
    }
}

TEST_F(Loopback, ThisMachinesOwnAddressesBypassAProxyFromTheEnvironment) {
    // Server a plays the proxy, b the target; through the proxy the answer
    // would say "proxied" and name the target.
    const std::string target = server.b("/authorization");
    const std::string port_and_path = target.substr(std::string_view("http://127.0.0.1").size());
    const std::vector<std::string> others = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                             "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    for (const std::string host : {"127.0.0.1", "localhost", "127.0.0.2"}) {
        const std::string url = "http://" + host + port_and_path;
        // The direct request is a probe: where it ends in an error the case is skipped, while a
        // response of whatever status lets it go on to the child.
        if (host == "127.0.0.2" && !get(client(), HttpRequest(url))) continue;  // no such address here
        vesk_testing::ChildProcess child({VESK_PART_HTTP_GET_CHILD, url}, {{"http_proxy", server.a("")}}, others);
        EXPECT_EQ(child.read_line(std::chrono::seconds(30)), std::optional<std::string>("200 /authorization none"))
            << url;
    }
}

TEST_F(Loopback, CookieOfARedirectIsSentOnTheNextRequest) {
    HttpClient c = client();
    // There is one get() here, so the redirect and the request after it belong to the same send.
    // The cookie must be stored before the redirect is followed, not when the exchange ends.
    EXPECT_EQ(body_of(get(c, HttpRequest(server.a("/cookie/set")))), "200 cookie seen");
}

// The delegate answers through the responder and hands out the password only for the realm "vesk".
// A realm parsed wrongly from the challenge, folded or not, would therefore end in a cancel and
// fail the comparison.
TEST_F(Loopback, DigestCheckedByTheServer) {
    auto delegate = std::make_shared<const std::function<void(ChallengeInfo, DecisionResponder)>>(
        [](ChallengeInfo info, DecisionResponder responder) {
            responder.answer(info.realm == "vesk" ? DecisionAnswer::credentials("user", "secret")
                                                  : DecisionAnswer::cancel());
        });
    ClientConfig config;
    config.credentials_delegate = delegate;
    HttpClient c = client(config);
    // Digest hashes the request target together with its query, so the "?q=1" has to be in the
    // hash as well as on the request line.
    EXPECT_EQ(body_of(get(c, HttpRequest(server.a("/digest/area?q=1")))), "200 authorized");
    // The same challenge folded over several lines.
    EXPECT_EQ(body_of(get(c, HttpRequest(server.a("/digest/folded")))), "200 authorized");

    // The counterpart with a wrong password: it shows that "authorized" above depends on the
    // digest. The server ends this one with a 403 and no further question for the delegate.
    auto wrong = std::make_shared<const std::function<void(ChallengeInfo, DecisionResponder)>>(
        [](ChallengeInfo, DecisionResponder responder) { responder.answer(DecisionAnswer::credentials("user", "nope")); });
    ClientConfig bad;
    bad.credentials_delegate = wrong;
    EXPECT_EQ(body_of(get(client(bad), HttpRequest(server.a("/digest")))), "403 wrong digest");
}

// Client and URL are taken by value, so the coroutine frame owns them while it is suspended. The
// send is awaited inside a task here, where get() blocks on it directly.
vesk_async::Task<ResponseResult> fetch(HttpClient c, std::string url) {
    ResponseResult result = co_await c.send(HttpRequest(std::move(url)));
    co_return result;
}

TEST_F(Loopback, ChunkedBodyAwaitedInATask) {
    vesk_async::LocalExecutor executor;
    ResponseResult result = executor.block_on(fetch(client(), server.a("/chunked")));
    ASSERT_TRUE(result) << result.error().display();
    std::string expected;
    // Builds "part00;" to "part19;", 20 pieces of 7 bytes. The text must be these 140 bytes in
    // order, with none of the chunk framing left in it.
    for (int i = 0; i < 20; ++i) expected += fmt::format("part{:02};", i);
    EXPECT_EQ(result->text(), expected);
    ASSERT_TRUE(result->metrics);
    EXPECT_EQ(result->metrics->http_version, "http/1.1");
}

TEST_F(Loopback, EndlessBodyStopsAtTheCap) {
    ClientConfig config;
    // 1 << 20 is the 1048576 named in the error. The body has no end, so the cap must be applied
    // while bytes arrive; otherwise the 30 second timeout would end the test with another error.
    config.max_body_size = 1 << 20;
    auto result = get(client(config), HttpRequest(server.a("/endless")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), HttpError::other("the response body exceeds 1048576 bytes"));
}

TEST_F(Loopback, AChunkedBodyIsMeasuredByItsChunksNotALengthBesideThem) {
    // The cap is the same as for the endless body. In HTTP/1.1 chunked coding takes precedence
    // over a Content-Length, so the few bytes of "small" are what count against it.
    ClientConfig config;
    config.max_body_size = 1 << 20;
    EXPECT_EQ(body_of(get(client(config), HttpRequest(server.a("/chunked-beside-a-length")))), "200 small");
}

TEST_F(Loopback, ACallersContentLengthShorterThanTheBodySmugglesNoRequest) {
    HttpClient c = client();
    // A complete request of 43 bytes. Behind "hello" it makes a body of 48, and a server that
    // stopped after the declared 5 would read the rest as the connection's next request.
    const std::string hidden = "GET /smuggled HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    HttpRequest upload(server.a("/upload"));
    upload.method = HttpMethod::Post;
    upload.body = RequestBody::bytes("hello" + hidden);
    EXPECT_EQ(body_of(get(c, upload.header("Content-Length", "5"))),
              fmt::format("error: the Content-Length header \"5\" does not match the body's {} bytes", 5 + hidden.size()));
    // The connection the upload would have used serves the next request.
    EXPECT_EQ(body_of(get(c, HttpRequest(server.a("/small")))), "200 " + std::string(1024, 'x'));
    // The server reports whether /smuggled was ever requested, which the client's own responses
    // could not show.
    EXPECT_EQ(body_of(get(c, HttpRequest(server.a("/smuggled/seen")))), "200 no");
    // A length that matches is the caller's to give.
    EXPECT_EQ(body_of(get(c, upload.header("Content-Length", std::to_string(5 + hidden.size())))),
              fmt::format("200 got {} bytes", 5 + hidden.size()));
}

// A stream of unknown length goes chunked; with the caller's Content-Length
// beside the chunks a server that reads by the length takes the chunk sizes
// for the body. The caller's length is the stream's length instead.
TEST_F(Loopback, AStreamWithACallersContentLengthIsSentByThatLength) {
    HttpClient c = client();
    const std::string text = "GET /smuggled HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    HttpRequest upload(server.a("/echo"));
    upload.method = HttpMethod::Post;
    // The stream states no length, so the header is the sole source of one. Sent as a single chunk
    // the 43 bytes would be preceded by "2b", and a server reading by length would take that for
    // the start of the body.
    upload.body = RequestBody::stream(std::nullopt, std::make_unique<testing::TextReader>(text));
    EXPECT_EQ(body_of(get(c, std::move(upload).header("Content-Length", std::to_string(text.size())))),
              "200 by length: " + text);
    EXPECT_EQ(body_of(get(c, HttpRequest(server.a("/smuggled/seen")))), "200 no");
}

// An upload whose body cannot be read through fails with the reason, not
// with libcurl's own "aborted by an application callback".
TEST_F(Loopback, AnUploadThatCannotBeReadSaysWhy) {
    testing::TempFolder folder;
    // The content holds a line break followed by "--xyz", the delimiter of the multipart body that
    // file_part builds with the boundary "xyz".
    std::ofstream(folder.file("forged.txt"), std::ios::binary)
        << "a\r\n--xyz\r\nContent-Disposition: form-data; name=\"forged\"\r\n\r\nb";
    std::filesystem::create_directory(folder.file("folder"));
    auto file_part = [](std::string path) {
        return RequestBody::multipart(
            "xyz", {MultipartPart{"f", "f.txt", std::nullopt, MultipartPart::File{std::move(path)}}});
    };
    struct Case {
        const char* name;
        RequestBody body;
        std::string error;
    };
    // "Is a directory" is the system's text for EISDIR. Linux lets a folder be opened for reading
    // and fails the read.
    const Case cases[] = {
        {"a file part holding the boundary", file_part(folder.file("forged.txt")),
         "the multipart boundary occurs in a part's content"},
        {"a file part that is a folder", file_part(folder.file("folder")), "Is a directory"},
        {"a file body that is a folder", RequestBody::file(folder.file("folder")), "Is a directory"},
    };
    HttpClient c = client();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        HttpRequest upload(server.a("/upload"));
        upload.method = HttpMethod::Post;
        upload.body = test.body;
        auto result = get(c, std::move(upload));
        // The result is moved from only when the assertion fails, which also leaves the test, so
        // the next line still finds the error in place.
        ASSERT_FALSE(result) << body_of(std::move(result));
        EXPECT_EQ(result.error(), HttpError::other(test.error));
    }
}

// libcurl sends a request again on a fresh connection when a kept-alive one
// it reused closes unanswered; the body it already sent must be sent again
// from its start, or fail with why when it cannot be.
TEST_F(Loopback, AnUploadOnAConnectionTheServerDroppedIsSentAgain) {
    // Yields its six bytes once and then the end, matching the length of 6 declared for it below.
    // It does not split them: a buffer shorter than six bytes gets the end at once.
    class Once final : public BodyReader {
    public:
        StreamRead read(std::span<std::uint8_t> buffer) override {
            if (done_ || buffer.size() < 6) return {StreamRead::Kind::End, 0, {}};
            std::memcpy(buffer.data(), "stream", 6);
            done_ = true;
            return {StreamRead::Kind::Data, 6, {}};
        }

    private:
        bool done_ = false;
    };
    testing::TempFolder folder;
    std::ofstream(folder.file("body.txt"), std::ios::binary) << "from a file";
    struct Case {
        const char* name;
        HttpMethod method;
        RequestBody body;
        std::string expected;
    };
    const Case cases[] = {
        {"bytes posted", HttpMethod::Post, RequestBody::bytes("some bytes"), "200 POST some bytes"},
        {"a file posted", HttpMethod::Post, RequestBody::file(folder.file("body.txt")), "200 POST from a file"},
        {"a stream, which cannot be read twice", HttpMethod::Post,
         RequestBody::stream(6, std::make_unique<Once>()),
         "error: " + HttpError::other("the request body stream cannot be sent again").display()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new client for each case starts without connections, so the first request opens one
        // and the second finds it kept alive.
        HttpClient c = client();
        HttpRequest first(server.a("/drop-reused"));
        first.method = HttpMethod::Post;
        first.body = RequestBody::bytes("first");
        ASSERT_EQ(body_of(get(c, std::move(first))), "200 POST first");
        // The same connection, which the server now drops after reading.
        HttpRequest again(server.a("/drop-reused"));
        again.method = test.method;
        again.body = test.body;
        EXPECT_EQ(body_of(get(c, std::move(again))), test.expected);
    }
}

// Credentials come only in answer to a challenge, where the client decides
// whether they may travel; user information written in the URL is not sent
// on its own, and the rest of the URL reaches the server unchanged.
TEST_F(Loopback, CredentialsInTheUrlAreNotSentUnasked) {
    const std::string origin = server.a("");
    ASSERT_EQ(origin.rfind("http://", 0), 0u) << origin;
    const std::string host = origin.substr(7);
    struct Case {
        const char* userinfo;
        const char* target;
    };
    // The last case has an encoded "@" and ":" inside the user information, so decoding before
    // splitting would cut it in the wrong place. Its path must keep "%40" as written.
    const Case cases[] = {
        {"user:secret@", "/authorization"},
        {"user@", "/authorization?q=1"},
        {":secret@", "/authorization#part"},
        {"us%40er:se%3Acret@", "/authorization/a%40b"},
    };
    HttpClient c = client();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.userinfo);
        const std::string target = test.target;
        // A fragment stays with the client: "/authorization#part" arrives as "/authorization".
        // Without a '#', find gives npos and substr keeps the whole target.
        const std::string sent = target.substr(0, target.find('#'));
        EXPECT_EQ(body_of(get(c, HttpRequest("http://" + std::string(test.userinfo) + host + target))),
                  "200 " + sent + " none");
    }
}

TEST_F(Loopback, ARequestsOwnLongerTimeoutOutlastsTheClients) {
    ClientConfig config;
    config.environment = environment;
    config.total_timeout = 1s;
    // Built directly, since client() would replace the one second with 30. The request's timeout
    // has to take the place of the client's, not be capped by it: the same path succeeds with 30
    // seconds and times out with one.
    HttpClient c = HttpClient::build(config);
    HttpRequest request(server.a("/slow"));
    request.timeout = 30s;
    EXPECT_EQ(body_of(get(c, std::move(request))), "200 slow");
    // Without one of its own the client's deadline still ends it.
    EXPECT_EQ(body_of(get(c, HttpRequest(server.a("/slow")))), "error: " + HttpError::timed_out().display());
}

TEST_F(Loopback, DroppedFutureClosesTheConnection) {
    HttpClient c = client();
    auto state = [&] { return body_of(get(c, HttpRequest(server.a("/state")))); };
    // Held in an optional so that reset() can destroy it at a chosen moment while the client lives
    // on.
    std::optional<ResponseFuture> future = c.send(HttpRequest(server.a("/hang")));
    // The future is not polled: the exchange runs on libcurl's thread.
    for (int i = 0; i < 500 && state() != "200 started"; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(state(), "200 started");
    // Destroying the future is the whole cancellation; the client stays open and keeps asking for
    // the state. The loop below allows about five seconds, since the server notices the close a
    // little later.
    future.reset();
    for (int i = 0; i < 500 && state() != "200 closed"; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(state(), "200 closed");
}

}  // namespace
}  // namespace vesk_part_http
