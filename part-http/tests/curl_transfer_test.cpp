// The libcurl backend against servers of the test's own on 127.0.0.1.
#include <fcntl.h>

#include <gtest/gtest.h>

#include "fifo_without_writer.h"
#include "linux/curl_library.h"
#include "loopback_servers.h"
#include "vesk/part_http/linux/curl_backend.h"

namespace vesk_part_http {
namespace {

using namespace std::chrono_literals;
using testing::Collector;
using testing::read_request;
using testing::RequestReader;
using testing::ScriptedServer;
using testing::TextReader;
using testing::write_all;

PreparedRequest make_request(std::string url, std::string method = "GET", PreparedBody body = {}) {
    PreparedRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.body = std::move(body);
    request.connect_timeout = 5s;
    return request;
}

PreparedBody bytes_body(std::string_view text) {
    return PreparedBody{PreparedBody::InMemory{std::make_shared<const Bytes>(text.begin(), text.end())}};
}

// Answers every request with 200 and "<method> <body length>" in the body;
// keeps the last request's text.
class EchoServer {
public:
    EchoServer()
        : server_([this](int fd) {
              for (;;) {
                  std::string request = read_request(fd);
                  if (request.empty()) break;
                  std::size_t head_end = request.find("\r\n\r\n");
                  std::string method = request.substr(0, request.find(' '));
                  std::string answer = method + " " + std::to_string(request.size() - head_end - 4);
                  {
                      std::lock_guard lock(mutex_);
                      last_ = request;
                  }
                  write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.size()) + "\r\n\r\n"
                                    + answer);
              }
          }) {}

    std::string url() const { return server_.url("/echo"); }
    std::string last() {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    std::mutex mutex_;
    std::string last_;
    ScriptedServer server_;
};

class CurlTransfer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // libcurl reads these for every transfer; the tests talk to
        // loopback only.
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"})
            ::unsetenv(name);
    }

    // Starts the exchange with plenty of credits.
    std::shared_ptr<Collector> run(PreparedRequest request, std::uint32_t credits = 1u << 20) {
        auto collector = Collector::create();
        auto handle = backend->start_exchange(std::move(request), collector->sink());
        if (credits) handle->grant_credits(credits);
        handles.push_back(handle);
        return collector;
    }

    std::shared_ptr<HttpBackend> backend = curl_backend_new({});
    std::vector<std::shared_ptr<ExchangeHandle>> handles;
};

TEST_F(CurlTransfer, MethodRulesAsTheServerSeesThem) {
    EchoServer server;
    struct Case {
        const char* method;
        std::string_view body;
        std::string request_line;  // what the server received
        std::string answer;        // its echo, "" for none (HEAD)
    };
    const Case cases[] = {
        {"GET", "", "GET /echo HTTP/1.1", "GET 0"},
        {"GET", "abc", "GET /echo HTTP/1.1", "GET 3"},  // an upload named GET
        {"POST", "hello", "POST /echo HTTP/1.1", "POST 5"},
        {"POST", "", "POST /echo HTTP/1.1", "POST 0"},
        {"PUT", "four", "PUT /echo HTTP/1.1", "PUT 4"},
        {"PUT", "", "PUT /echo HTTP/1.1", "PUT 0"},
        {"DELETE", "", "DELETE /echo HTTP/1.1", "DELETE 0"},
        {"PROPFIND", "<x/>", "PROPFIND /echo HTTP/1.1", "PROPFIND 4"},
        {"HEAD", "ignored", "HEAD /echo HTTP/1.1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + std::string(" ") + std::string(c.body));
        PreparedBody body = c.body.empty() ? PreparedBody{} : bytes_body(c.body);
        auto result = run(make_request(server.url(), c.method, std::move(body)));
        ASSERT_TRUE(result->wait_end());
        ASSERT_TRUE(result->completed()) << result->error()->display();
        EXPECT_EQ(result->head()->status, 200);
        EXPECT_EQ(result->body(), c.answer);
        std::string seen = server.last();
        EXPECT_EQ(seen.substr(0, seen.find("\r\n")), c.request_line);
        if (std::string_view(c.method) == "HEAD") {
            EXPECT_EQ(seen.find("ignored"), std::string::npos);
        }
    }
}

TEST_F(CurlTransfer, HeaderLinesWithNulCrOrLfAreLeftOut) {
    EchoServer server;
    auto request = make_request(server.url());
    request.headers = {{"A", "1"},
                       {"X-Nul", std::string("a\0b", 3)},
                       {"X-Cr", "a\rInjected: cr"},
                       {"X-Lf", "a\nInjected: lf"},
                       {"C", "3"}};
    auto result = run(std::move(request));
    ASSERT_TRUE(result->wait_end());
    ASSERT_TRUE(result->completed());
    std::string seen = server.last();
    EXPECT_NE(seen.find("\r\nA: 1\r\n"), std::string::npos);
    EXPECT_NE(seen.find("\r\nC: 3\r\n"), std::string::npos);
    for (const char* absent : {"X-Nul", "X-Cr", "X-Lf", "Injected"}) EXPECT_EQ(seen.find(absent), std::string::npos);
}

TEST_F(CurlTransfer, HeadersWithEmptyValuesAreSent) {
    // An empty value is a value: the header goes out with nothing after its
    // colon, and one named like a header libcurl writes itself replaces
    // that header rather than taking it away.
    EchoServer server;
    struct Case {
        Header header;
        std::string line;  // as the server reads it
    };
    const Case cases[] = {
        {{"X-Empty", ""}, "\r\nX-Empty:\r\n"},
        {{"X-Blank", " \t "}, "\r\nX-Blank:\r\n"},
        {{"Accept", ""}, "\r\nAccept:\r\n"},
        {{"X-Full", "v"}, "\r\nX-Full: v\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.first);
        auto request = make_request(server.url());
        request.headers = {c.header};
        auto result = run(std::move(request));
        ASSERT_TRUE(result->wait_end());
        ASSERT_TRUE(result->completed());
        EXPECT_NE(server.last().find(c.line), std::string::npos) << server.last();
    }
}

// Answers each connection's first request with `answer` and closes.
ScriptedServer::Script answer_with(std::string answer) {
    return [answer](int fd) {
        read_request(fd);
        write_all(fd, answer);
    };
}

TEST_F(CurlTransfer, AnswersBecomeHeadsAndBodies) {
    const std::string gzip_bytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\x07\x00", 17);
    struct Case {
        const char* name;
        std::string answer;
        std::uint16_t status;
        std::optional<std::uint64_t> content_length;
        std::string body;
    };
    const Case cases[] = {
        {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nA: 1\r\nContent-Length: 2\r\n\r\nok", 200, 2,
         "ok"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", 200,
         std::nullopt, "hello world"},
        {"gzip kept raw", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 17\r\n\r\n" + gzip_bytes, 200,
         std::nullopt, gzip_bytes},
        {"length with a plus sign", "HTTP/1.1 200 OK\r\nContent-Length: +10\r\n\r\n0123456789", 200, 10,
         "0123456789"},
        // The chunks frame the body, whatever the length beside them says.
        {"chunked beside a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 5000000\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         200, std::nullopt, "hello"},
        {"until the close", "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\nmissing", 404, std::nullopt,
         "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(answer_with(c.answer));
        auto result = run(make_request(server.url()));
        ASSERT_TRUE(result->wait_end());
        ASSERT_TRUE(result->completed()) << result->error()->display();
        EXPECT_EQ(result->head_count(), 1);
        EXPECT_EQ(result->head()->status, c.status);
        EXPECT_EQ(result->head()->content_length, c.content_length);
        EXPECT_EQ(result->head()->effective_url, server.url());
        EXPECT_EQ(result->body(), c.body);
        ASSERT_TRUE(result->metrics());
        EXPECT_EQ(result->metrics()->http_version, "http/1.1");
        EXPECT_EQ(result->metrics()->primary_address, "127.0.0.1");
        EXPECT_EQ(result->metrics()->download_bytes, c.body.size());
        EXPECT_EQ(result->events_after_end(), 0);
    }
    ScriptedServer interim(answer_with(cases[0].answer));
    auto result = run(make_request(interim.url()));
    ASSERT_TRUE(result->wait_end());
    EXPECT_EQ(result->head()->headers, (Headers{{"A", "1"}, {"Content-Length", "2"}}));
}

TEST_F(CurlTransfer, BrokenAnswersFailWithAClearError) {
    struct Case {
        const char* name;
        ScriptedServer::Script script;
    };
    const std::string long_line = "X-Long: " + std::string(1 << 20, 'a') + "\r\n";
    const std::string huge_line = "X-Huge: " + std::string(10'000'000, 'a') + "\r\n";
    std::string many_lines;
    for (int i = 0; i < 100000; ++i) many_lines += "X-Line-" + std::to_string(i) + ": v\r\n";
    const Case cases[] = {
        {"reset before the head",
         [](int fd) {
             read_request(fd);
             testing::reset_connection(fd);
         }},
        {"reset after the head",
         [](int fd) {
             read_request(fd);
             write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart");
             std::this_thread::sleep_for(50ms);
             testing::reset_connection(fd);
         }},
        {"closed without an answer",
         [](int fd) { read_request(fd); }},
        {"malformed status line", answer_with("HTTP/1.1 abc\r\n\r\n")},
        {"a 1 MiB header line", answer_with("HTTP/1.1 200 OK\r\n" + long_line + "\r\n")},
        {"a 10 MB header line", answer_with("HTTP/1.1 200 OK\r\n" + huge_line + "\r\n")},
        {"100,000 header lines", answer_with("HTTP/1.1 200 OK\r\n" + many_lines + "\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        auto result = run(make_request(server.url()));
        ASSERT_TRUE(result->wait_end());
        ASSERT_TRUE(result->error());
        EXPECT_EQ(result->error()->kind(), HttpError::Kind::Other);
        EXPECT_FALSE(result->error()->display().empty());
        EXPECT_EQ(result->events_after_end(), 0);
        if (std::string_view(c.name).find("header line") != std::string_view::npos) {
            EXPECT_EQ(*result->error(), HttpError::other("the response head is too large"));
        }
        if (std::string_view(c.name) == "reset before the head") {
            EXPECT_FALSE(result->head());
        }
    }
}

// A server that will not take "Expect: 100-continue" answers it with 417;
// libcurl, which asks so on its own before a body over 1 MiB, then sends
// the request again without it in the same transfer. The exchange gets the
// answer to that second request, head and body together. A 417 that
// stands (no expectation was sent) reaches the exchange as any answer does.
TEST_F(CurlTransfer, AnExpectationRefusedIsAnsweredByTheRequestSentAgain) {
    // Answers an expectation with 417; any other request, once its body is
    // in, with 200 and the body's length.
    ScriptedServer server([](int fd) {
        RequestReader request(fd);
        while (request.head()) {
            if (request.has("\r\nexpect: 100-continue")) {
                request.skip_body();
                write_all(fd, "HTTP/1.1 417 Expectation Failed\r\nX-Refused: yes\r\nContent-Length: 8\r\n\r\nrefused!");
                continue;
            }
            if (!request.body()) return;
            const std::string answer = "took " + std::to_string(request.length());
            write_all(fd, "HTTP/1.1 200 OK\r\nX-Taken: yes\r\nContent-Length: " + std::to_string(answer.size())
                              + "\r\n\r\n" + answer);
        }
    });
    ScriptedServer refusing(answer_with("HTTP/1.1 417 Expectation Failed\r\nContent-Length: 8\r\n\r\nrefused!"));
    ScriptedServer refusing_empty(answer_with("HTTP/1.1 417 Expectation Failed\r\nContent-Length: 0\r\n\r\n"));
    const std::string large(2 << 20, 'x');
    struct Case {
        const char* name;
        std::string url;
        std::string method;
        std::string_view body;
        std::uint16_t status;
        Headers headers;
        std::string answer;
    };
    const Case cases[] = {
        {"a large POST", server.url(), "POST", large, 200, {{"X-Taken", "yes"}, {"Content-Length", "12"}},
         "took 2097152"},
        {"a small POST", server.url(), "POST", "abc", 200, {{"X-Taken", "yes"}, {"Content-Length", "6"}}, "took 3"},
        {"a 417 with a body", refusing.url(), "GET", "", 417, {{"Content-Length", "8"}}, "refused!"},
        {"a 417 without one", refusing_empty.url(), "POST", "abc", 417, {{"Content-Length", "0"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run(make_request(c.url, c.method, c.body.empty() ? PreparedBody{} : bytes_body(c.body)));
        ASSERT_TRUE(result->wait_end());
        ASSERT_TRUE(result->completed()) << result->error()->display();
        EXPECT_EQ(result->head_count(), 1);
        EXPECT_EQ(result->head()->status, c.status);
        EXPECT_EQ(result->head()->headers, c.headers);
        EXPECT_EQ(result->body(), c.answer);
        EXPECT_EQ(result->events_after_end(), 0);
    }
    // The head of a 417 that stands comes before its body waits for
    // credits: the client grants them once it has the head.
    auto paced = run(make_request(refusing.url()), 0);
    ASSERT_TRUE(paced->wait_head());
    EXPECT_EQ(paced->head()->status, 417);
    EXPECT_EQ(paced->chunks(), 0u);
    handles.back()->grant_credits(1);
    ASSERT_TRUE(paced->wait_end());
    EXPECT_TRUE(paced->completed());
    EXPECT_EQ(paced->body(), "refused!");
}

TEST_F(CurlTransfer, ConnectionRefusedAndTimedOut) {
    int port = 0;
    {
        ScriptedServer gone([](int) {});
        port = gone.port();
    }
    auto refused = run(make_request("http://127.0.0.1:" + std::to_string(port) + "/"));
    ASSERT_TRUE(refused->wait_end());
    EXPECT_EQ(refused->error(), HttpError::connect_failed());

    ScriptedServer stall([&](int fd) {
        read_request(fd);
        // The body is announced and never comes. (Bytes already received
        // keep libcurl's averaged speed at 1 byte per second or more for a
        // while, so the one-second rule would then take longer.)
        write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        // Stays silent until teardown; the client must give up first.
        while (!stall.stopping()) std::this_thread::sleep_for(10ms);
    });
    auto request = make_request(stall.url());
    request.connect_timeout = 1s;
    auto started = std::chrono::steady_clock::now();
    auto stalled = run(std::move(request));
    ASSERT_TRUE(stalled->wait_end(3s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(stalled->error(), HttpError::timed_out());
    ASSERT_TRUE(stalled->head());
    EXPECT_EQ(stalled->head()->content_length, 100000u);
}

TEST_F(CurlTransfer, CreditsPaceTheBody) {
    const std::string body(512 * 1024, 'z');
    ScriptedServer server(answer_with("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"
                                      + body));
    auto result = Collector::create();
    auto handle = backend->start_exchange(make_request(server.url()), result->sink());
    ASSERT_TRUE(result->wait_head());
    // Without a credit the first write pauses the transfer.
    EXPECT_FALSE(result->wait_chunks(1, 300ms));
    handle->grant_credits(1);
    ASSERT_TRUE(result->wait_chunks(1));
    EXPECT_FALSE(result->wait_chunks(2, 300ms));
    EXPECT_EQ(result->chunks(), 1u);
    handle->grant_credits(1000);
    ASSERT_TRUE(result->wait_end());
    EXPECT_TRUE(result->completed());
    EXPECT_EQ(result->body(), body);

    // Credits for a finished exchange, and a cancel, change nothing.
    handle->grant_credits(5);
    handle->cancel();
    EXPECT_FALSE(result->wait_chunks(result->chunks() + 1, 100ms));
    EXPECT_EQ(result->events_after_end(), 0);
}

TEST_F(CurlTransfer, CancelMidBody) {
    std::atomic<bool> peer_closed{false};
    ScriptedServer server([&](int fd) {
        read_request(fd);
        write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n");
        std::string block(65536, 'c');
        while (!server.stopping() && write_all(fd, block)) {
        }
        peer_closed = !server.stopping();
    });
    auto result = Collector::create(false);
    auto handle = backend->start_exchange(make_request(server.url()), result->sink());
    handle->grant_credits(3);
    ASSERT_TRUE(result->wait_chunks(3));
    handle->cancel();
    ASSERT_TRUE(result->wait_end());
    EXPECT_EQ(result->error(), HttpError::cancelled());
    EXPECT_EQ(result->events_after_end(), 0);
    // The connection is closed, not left paused.
    for (int i = 0; i < 500 && !peer_closed; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(peer_closed);
}

// Streams `total` bytes; the consumer grants one credit per chunk it took.
TEST_F(CurlTransfer, ALargeBodyToASlowConsumerInBoundedMemory) {
    // 1 GiB normally; the sanitizer build's instrumented copies make 256 MiB
    // prove the same bound in a tenth of the time.
#if defined(__SANITIZE_ADDRESS__)
    constexpr std::uint64_t kTotal = 256ull << 20;
#else
    constexpr std::uint64_t kTotal = 1ull << 30;
#endif
    ScriptedServer server([&](int fd) {
        read_request(fd);
        write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTotal) + "\r\n\r\n");
        std::string block(1 << 20, 'g');
        for (std::uint64_t sent = 0; sent < kTotal && write_all(fd, block); sent += block.size()) {
        }
    });
    auto result = Collector::create(false);
    std::mutex mutex;
    std::condition_variable cv;
    std::uint64_t pending = 0;
    result->on_chunk = [&](std::size_t) {
        std::lock_guard lock(mutex);
        ++pending;
        cv.notify_one();
    };
    std::uint64_t baseline = testing::heap_in_use();
    std::uint64_t peak = baseline;
    auto handle = backend->start_exchange(make_request(server.url()), result->sink());
    handle->grant_credits(4);
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!result->wait_end(0ms) && std::chrono::steady_clock::now() < deadline) {
        std::unique_lock lock(mutex);
        // The end arrives without a chunk: look again for it now and then.
        if (!cv.wait_for(lock, 20ms, [&] { return pending > 0; })) continue;
        std::uint64_t taken = pending;
        pending = 0;
        lock.unlock();
        handle->grant_credits(static_cast<std::uint32_t>(taken));
        peak = std::max(peak, testing::heap_in_use());
    }
    ASSERT_TRUE(result->wait_end());
    ASSERT_TRUE(result->completed()) << result->error()->display();
    EXPECT_EQ(result->body_bytes(), kTotal);
    // A few chunks in flight and libcurl's buffers, nothing like the body.
    EXPECT_LT(peak, baseline + (8u << 20));
}

TEST_F(CurlTransfer, UploadsReportProgressAndReadTheirSources) {
    EchoServer server;
    const std::string big(1 << 20, 'u');
    auto posted = run(make_request(server.url(), "POST", bytes_body(big)));
    ASSERT_TRUE(posted->wait_end());
    ASSERT_TRUE(posted->completed());
    EXPECT_EQ(posted->body(), "POST 1048576");
    auto progress = posted->progress();
    ASSERT_FALSE(progress.empty());
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].sent, progress[i - 1].sent);
    EXPECT_EQ(progress.back().sent, big.size());
    EXPECT_TRUE(progress.back().total_known);
    EXPECT_EQ(progress.back().total, big.size());

    testing::TempFolder folder;
    std::ofstream(folder.file("body.txt")) << "from a file";
    auto from_file = run(make_request(server.url(), "PUT",
                                      PreparedBody{PreparedBody::File{folder.file("body.txt"), 11}}));
    ASSERT_TRUE(from_file->wait_end());
    EXPECT_EQ(from_file->body(), "PUT 11");
    EXPECT_NE(server.last().find("from a file"), std::string::npos);

    auto missing = run(make_request(server.url(), "PUT",
                                    PreparedBody{PreparedBody::File{folder.file("absent.txt"), 5}}));
    ASSERT_TRUE(missing->wait_end());
    EXPECT_EQ(missing->error(), HttpError::other("No such file or directory"));
    EXPECT_FALSE(missing->head());
}

TEST_F(CurlTransfer, ANamedPipeAsTheBodyHoldsNoExchangeBack) {
    // Its size as preparing the request measures it: none. Opening it waited
    // for a writer on the worker, and so did every exchange after it.
    EchoServer server;
    testing::FifoWithoutWriter fifo;
    ASSERT_FALSE(fifo.path().empty());
    auto from_pipe = run(make_request(server.url(), "PUT", PreparedBody{PreparedBody::File{fifo.path(), 0}}));
    ASSERT_TRUE(from_pipe->wait_end());
    EXPECT_EQ(from_pipe->body(), "PUT 0");
    auto after = run(make_request(server.url(), "POST", bytes_body("next")));
    ASSERT_TRUE(after->wait_end());
    EXPECT_EQ(after->body(), "POST 4");
    EXPECT_FALSE(fifo.had_to_let_an_opener_go());
}

class OnceInterrupted final : public BodyReader {
public:
    explicit OnceInterrupted(bool fail) : fail_(fail) {}
    StreamRead read(std::span<std::uint8_t> buffer) override {
        switch (step_++) {
        case 0: return {StreamRead::Kind::Interrupted, 0, {}};
        case 1:
            std::memcpy(buffer.data(), "streamed", 8);
            return {StreamRead::Kind::Data, 8, {}};
        default: return fail_ ? StreamRead{StreamRead::Kind::Failed, 0, "gone"} : StreamRead{StreamRead::Kind::End, 0, {}};
        }
    }

private:
    bool fail_;
    int step_ = 0;
};

TEST_F(CurlTransfer, StreamedBodies) {
    EchoServer server;
    auto stream = [](bool fail, std::optional<std::uint64_t> length) {
        return PreparedBody{PreparedBody::Stream{
            length, std::make_shared<SharedBodyReader>(std::make_unique<OnceInterrupted>(fail))}};
    };
    auto interrupted = run(make_request(server.url(), "POST", stream(false, 8)));
    ASSERT_TRUE(interrupted->wait_end());
    ASSERT_TRUE(interrupted->completed()) << interrupted->error()->display();
    EXPECT_EQ(interrupted->body(), "POST 8");
    EXPECT_NE(server.last().find("\r\n\r\nstreamed"), std::string::npos);

    auto failing = run(make_request(server.url(), "POST", stream(true, 100)));
    ASSERT_TRUE(failing->wait_end());
    ASSERT_TRUE(failing->error());
    EXPECT_EQ(failing->error()->kind(), HttpError::Kind::Other);

    // A stream taken by an earlier attempt cannot be sent again.
    PreparedBody once = stream(false, 8);
    std::get<PreparedBody::Stream>(once.content).reader->take();
    auto taken = run(make_request(server.url(), "POST", once));
    ASSERT_TRUE(taken->wait_end());
    EXPECT_EQ(taken->error(), HttpError::other("the request body stream was already sent"));
}

// Reads the requests of each connection one after another, each as long as
// its head and Content-Length say, and answers each with its request line,
// once the body is in or, when asked, as soon as the head is; keeps every
// request line it read, in order.
class RequestLineServer {
public:
    enum class Answer { AfterBody, BeforeBody };
    explicit RequestLineServer(Answer when = Answer::AfterBody)
        : server_([this, when](int fd) {
              RequestReader request(fd);
              while (request.head()) {
                  if (request.has("\r\nexpect: 100-continue")) write_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
                  std::string line = request.text().substr(0, request.text().find("\r\n"));
                  {
                      std::lock_guard lock(mutex_);
                      lines_.push_back(line);
                  }
                  const std::string answer =
                      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(line.size()) + "\r\n\r\n" + line;
                  if (when == Answer::BeforeBody) write_all(fd, answer);
                  if (!request.body()) return;
                  if (when == Answer::AfterBody) write_all(fd, answer);
              }
          }) {}

    std::string url(std::string_view path) const { return server_.url(path); }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    ScriptedServer server_;
};

// A file that grew after its size was taken, or a stream that yields more
// than it declared: the bytes past the declared length would reach the
// server after the body its Content-Length announced, where it reads them
// as the next request on the connection, and the next exchange there would
// get that request's answer.
TEST_F(CurlTransfer, ABodyStopsAtItsDeclaredLength) {
    const std::string extra = "GET /smuggled HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    testing::TempFolder folder;
    std::ofstream(folder.file("grown.txt")) << "abc" << extra;
    struct Case {
        const char* name;
        std::string method;
        std::function<PreparedBody()> body;
    };
    const Case cases[] = {
        {"a file longer than its size", "PUT",
         [&] { return PreparedBody{PreparedBody::File{folder.file("grown.txt"), 3}}; }},
        {"a stream longer than its length", "POST",
         [&] {
             auto reader = std::make_unique<TextReader>("abc" + extra);
             return PreparedBody{PreparedBody::Stream{3, std::make_shared<SharedBodyReader>(std::move(reader))}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RequestLineServer server;
        auto upload = run(make_request(server.url("/upload"), c.method, c.body()));
        ASSERT_TRUE(upload->wait_end());
        ASSERT_TRUE(upload->completed()) << upload->error()->display();
        EXPECT_EQ(upload->body(), c.method + " /upload HTTP/1.1");
        auto next = run(make_request(server.url("/next")));
        ASSERT_TRUE(next->wait_end());
        ASSERT_TRUE(next->completed()) << next->error()->display();
        EXPECT_EQ(next->body(), "GET /next HTTP/1.1");
        EXPECT_EQ(server.lines(), (std::vector<std::string>{c.method + " /upload HTTP/1.1", "GET /next HTTP/1.1"}));
    }
}

// A file that shrank after its size was taken, or a stream that ends
// before its length: sent as it was, the request would stand as complete
// while the server still waits for the rest of its body, which it takes
// from the next request on the connection. A server that answers before
// the body is in shows it.
TEST_F(CurlTransfer, ABodyShorterThanItsDeclaredLengthFails) {
    testing::TempFolder folder;
    std::ofstream(folder.file("shrunk.txt")) << "abc";
    struct Case {
        const char* name;
        std::function<PreparedBody()> body;
    };
    const Case cases[] = {
        {"a file shorter than its size",
         [&] { return PreparedBody{PreparedBody::File{folder.file("shrunk.txt"), 10}}; }},
        {"a stream shorter than its length",
         [&] {
             auto reader = std::make_unique<TextReader>("abc");
             return PreparedBody{PreparedBody::Stream{10, std::make_shared<SharedBodyReader>(std::move(reader))}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RequestLineServer server(RequestLineServer::Answer::BeforeBody);
        auto upload = run(make_request(server.url("/upload"), "POST", c.body()));
        ASSERT_TRUE(upload->wait_end());
        EXPECT_EQ(upload->error(), HttpError::other("the request body ended before its declared length"));
        auto next = run(make_request(server.url("/next")));
        ASSERT_TRUE(next->wait_end());
        ASSERT_TRUE(next->completed()) << next->error()->display();
        EXPECT_EQ(next->body(), "GET /next HTTP/1.1");
        // The failed upload's connection may be read after the next one's.
        for (const std::string& line : server.lines())
            EXPECT_TRUE(line == "POST /upload HTTP/1.1" || line == "GET /next HTTP/1.1") << line;
    }
}

TEST_F(CurlTransfer, StartFailuresAreReportedAsEvents) {
    auto nul_url = run(make_request(std::string("http://127.0.0.1:1/a\0b", 22)));
    ASSERT_TRUE(nul_url->wait_end());
    EXPECT_EQ(nul_url->error(), HttpError::bad_url(std::string("http://127.0.0.1:1/a\0b", 22)));

    auto nul_method = run(make_request("http://127.0.0.1:1/", std::string("GE\0T", 4)));
    ASSERT_TRUE(nul_method->wait_end());
    EXPECT_EQ(nul_method->error(), HttpError::unsupported());

    // Schemes other than http and https are refused, though this libcurl
    // speaks them.
    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1:1/", "gopher://127.0.0.1:1/"}) {
        SCOPED_TRACE(url);
        auto other = run(make_request(url));
        ASSERT_TRUE(other->wait_end());
        EXPECT_FALSE(other->head());
        EXPECT_EQ(other->error(), HttpError::other(detail::curl_error_text(detail::curl_library(),
                                                                           CURLE_UNSUPPORTED_PROTOCOL)));
    }
}

// Callers on several threads at once, each pacing its exchanges one credit
// per chunk from its own thread (so transfers pause and resume all the time)
// and cancelling some at points that race the completion: every exchange
// ends exactly once, and the ones left alone bring their whole body.
TEST_F(CurlTransfer, ExchangesFromSeveralThreadsPacedAndCancelledEachEndOnce) {
    constexpr std::size_t kBody = 256 * 1024;
    ScriptedServer server([&](int fd) {
        const std::string piece(16 * 1024, 'p');
        while (!read_request(fd).empty()) {
            if (!write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n")) return;
            for (std::size_t sent = 0; sent < kBody; sent += piece.size())
                if (!write_all(fd, piece)) return;
        }
    });
    enum class Cancel { Never, AtStart, AfterFirstChunk, AtLastChunk };
    const Cancel plans[] = {Cancel::Never, Cancel::AtStart, Cancel::AfterFirstChunk, Cancel::AtLastChunk};
    constexpr int kThreads = 4;
    constexpr int kPerThread = 24;
    std::vector<std::string> failures[kThreads];
    std::vector<std::thread> callers;
    for (int caller = 0; caller < kThreads; ++caller) {
        callers.emplace_back([&, caller] {
            auto fail = [&](int n, std::string what) { failures[caller].push_back(std::to_string(n) + ": " + what); };
            for (int n = 0; n < kPerThread; ++n) {
                const Cancel plan = plans[(n + caller) % 4];
                auto result = Collector::create(false);
                std::mutex mutex;
                std::condition_variable cv;
                std::size_t untaken = 0;
                std::size_t bytes = 0;
                result->on_chunk = [&](std::size_t size) {
                    std::lock_guard lock(mutex);
                    ++untaken;
                    bytes += size;
                    cv.notify_one();
                };
                auto handle = backend->start_exchange(make_request(server.url()), result->sink());
                if (plan == Cancel::AtStart) handle->cancel();
                handle->grant_credits(1);
                bool cancelled = plan == Cancel::AtStart;
                while (!result->wait_end(0ms)) {
                    std::unique_lock lock(mutex);
                    if (!cv.wait_for(lock, 20ms, [&] { return untaken > 0; })) continue;
                    std::size_t taken = std::exchange(untaken, 0);
                    bool last = bytes >= kBody;
                    lock.unlock();
                    if (!cancelled && ((plan == Cancel::AfterFirstChunk) || (plan == Cancel::AtLastChunk && last))) {
                        handle->cancel();
                        cancelled = true;
                    }
                    handle->grant_credits(static_cast<std::uint32_t>(taken));
                }
                if (!result->wait_end()) {
                    fail(n, "never ended");
                    continue;
                }
                if (result->events_after_end() != 0) fail(n, "events after the end");
                const bool whole = result->completed() && result->body_bytes() == kBody;
                if (plan == Cancel::Never && !whole) fail(n, "no whole body");
                if (plan == Cancel::AfterFirstChunk && result->error() != HttpError::cancelled())
                    fail(n, "not cancelled mid-body");
                if (plan != Cancel::Never && !whole && result->error() != HttpError::cancelled())
                    fail(n, "ended neither whole nor cancelled");
            }
        });
    }
    for (auto& thread : callers) thread.join();
    for (int caller = 0; caller < kThreads; ++caller) EXPECT_EQ(failures[caller], std::vector<std::string>{}) << caller;
}

}  // namespace
}  // namespace vesk_part_http
