// The callbacks libcurl calls with a Transfer, fed tables of lines and
// reads, and the mapping of what a finished transfer reports.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "fake_curl.h"
#include "linux/curl_transfer.h"

namespace vesk_part_http {
namespace {

using detail::Transfer;
using testing::FakeCurl;

// Records what a transfer delivers. The vector is held by a shared pointer that each sink copies,
// so a sink and the test see the same list and the list lives as long as either. Clear it between
// cases rather than replacing it, or a sink made earlier would go on filling the old one.
struct Events {
    std::shared_ptr<std::vector<ExchangeEvent>> seen = std::make_shared<std::vector<ExchangeEvent>>();
    ExchangeSink sink() const {
        return make_exchange_sink([seen = seen](ExchangeEvent e) { seen->push_back(std::move(e)); });
    }
    // Picks the heads out of the recorded events, in the order of their arrival, and skips body
    // chunks and progress.
    std::vector<ResponseHead> heads() const {
        std::vector<ResponseHead> out;
        for (const auto& e : *seen)
            if (const auto* head = std::get_if<ResponseHead>(&e)) out.push_back(*head);
        return out;
    }
};

// FakeCurl keeps its answers in static tables, so they are reset before each test; otherwise an
// effective URL set by one test would show up in the next.
class CurlCallbacks : public ::testing::Test {
protected:
    void SetUp() override { FakeCurl::reset(); }

    // A transfer without an easy handle: the callbacks need none.
    std::unique_ptr<Transfer> transfer() {
        // The transfer starts without credits, so a test that wants body bytes delivered must
        // grant one first.
        auto t = std::make_unique<Transfer>(lib, nullptr, "http://127.0.0.1/asked");
        t->sink = events.sink();
        return t;
    }

    // The line is taken by value because the callback wants a writable buffer. The result is the
    // number of bytes the callback accepted, where anything but the line's size tells libcurl to
    // abort.
    static std::size_t header(Transfer& t, std::string line) {
        return detail::curl_header_callback(line.data(), 1, line.size(), &t);
    }

    detail::CurlLibrary lib = FakeCurl::library();
    Events events;
};

// One row of header lines and the head they must produce. The headers are compared in order, with
// their spelling and duplicates. The content length is separate from them, because a
// Content-Length header can be delivered while the length itself is left unknown.
struct HeadCase {
    const char* name;
    std::vector<std::string> lines;
    std::optional<std::uint16_t> status;  // the delivered head's, none: no head
    Headers headers;
    std::optional<std::uint64_t> content_length;
};

TEST_F(CurlCallbacks, HeaderLinesMakeOneHead) {
    // A length is reported only if it describes the bytes to come: gzip and chunked drop it, the
    // identity coding keeps it, and of two lengths the first counts. 70000 is no status because it
    // does not fit 16 bits. A folded line is trimmed and joined with one space, even if it
    // contains a colon; a folded line of blanks adds nothing and does not end the head. Lines
    // after the final head are trailers and change nothing.
    const HeadCase cases[] = {
        {"interim 100 then 200",
         {"HTTP/1.1 100 Continue\r\n", "X-Interim: 1\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "A: 1\r\n", "\r\n"},
         200,
         {{"A", "1"}},
         std::nullopt},
        {"status that is not a number", {"HTTP/1.1 abc OK\r\n", "A: 1\r\n", "\r\n"}, std::nullopt, {}, std::nullopt},
        {"status with a plus sign", {"HTTP/1.1 +204 No Content\r\n", "\r\n"}, 204, {}, std::nullopt},
        {"status too large", {"HTTP/1.1 70000 Big\r\n", "\r\n"}, std::nullopt, {}, std::nullopt},
        {"blanks around name and value, a line without colon, trailers",
         {"HTTP/1.1 200 OK\r\n", "  Name \t:  the value  \r\n", "no colon here\r\n", "\r\n", "Trailer: late\r\n",
          "\r\n"},
         200,
         {{"Name", "the value"}},
         std::nullopt},
        {"gzip with a length", {"HTTP/1.1 200 OK\r\n", "Content-Encoding: gzip\r\n", "Content-Length: 10\r\n", "\r\n"},
         200,
         {{"Content-Encoding", "gzip"}, {"Content-Length", "10"}},
         std::nullopt},
        {"IDENTITY in capitals",
         {"HTTP/1.1 200 OK\r\n", "content-encoding: IDENTITY\r\n", "content-length: 10\r\n", "\r\n"},
         200,
         {{"content-encoding", "IDENTITY"}, {"content-length", "10"}},
         10},
        {"length with a plus sign", {"HTTP/1.1 200 OK\r\n", "Content-Length: +10\r\n", "\r\n"}, 200,
         {{"Content-Length", "+10"}}, 10},
        {"length in exponent form", {"HTTP/1.1 200 OK\r\n", "Content-Length: 1e3\r\n", "\r\n"}, 200,
         {{"Content-Length", "1e3"}}, std::nullopt},
        {"the first of two lengths", {"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n", "Content-Length: 7\r\n", "\r\n"},
         200,
         {{"Content-Length", "5"}, {"Content-Length", "7"}},
         5},
        {"folded lines continue the header before them",
         {"HTTP/1.1 200 OK\r\n", "X-A: one\r\n", " two\r\n", "\t three: 3 \r\n", "B:\r\n", "  late\r\n",
          " \r\n", "\r\n"},
         200,
         {{"X-A", "one two three: 3"}, {"B", "late"}},
         std::nullopt},
        {"chunked beside a length",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 5000000\r\n", "Transfer-Encoding: chunked\r\n", "\r\n"}, 200,
         {{"Content-Length", "5000000"}, {"Transfer-Encoding", "chunked"}}, std::nullopt},
        {"a 101 answer", {"HTTP/1.1 101 Switching Protocols\r\n", "Upgrade: x\r\n", "\r\n"}, 101, {{"Upgrade", "x"}},
         std::nullopt},
        {"invalid UTF-8 replaced", {"HTTP/1.1 200 OK\r\n", "X: a\xff" "b\r\n", "\r\n"}, 200, {{"X", "a\xEF\xBF\xBD" "b"}},
         std::nullopt},
        {"headers of a status line start again", {"A: early\r\n", "HTTP/1.1 200 OK\r\n", "B: 2\r\n", "\r\n"}, 200,
         {{"B", "2"}}, std::nullopt},
        {"status without a reason", {"HTTP/1.1 204\r\n", "\r\n"}, 204, {}, std::nullopt},
        {"status line of one piece", {"HTTP/1.1\r\n", "A: 1\r\n", "\r\n"}, std::nullopt, {}, std::nullopt},
        {"status after a no-break space", {"HTTP/1.1\xc2\xa0" "201 Created\r\n", "\r\n"}, 201, {}, std::nullopt},
        {"non-ASCII name and value trimmed of Unicode blanks",
         {"HTTP/1.1 200 OK\r\n", "\xe2\x80\x83" "Caf\xc3\xa9 :\xc2\xa0" "cr\xc3\xa8me\xe3\x80\x80\r\n", "\r\n"}, 200,
         {{"Caf\xc3\xa9", "cr\xc3\xa8me"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one event list, so the heads of the row before must go first.
        events.seen->clear();
        auto t = transfer();
        // Even a bad status line is accepted in full: it yields no head, but the header callback
        // does not abort the transfer for it.
        for (const auto& line : c.lines) EXPECT_EQ(header(*t, line), line.size());
        auto heads = events.heads();
        if (!c.status) {
            EXPECT_TRUE(heads.empty());
            EXPECT_FALSE(t->head_delivered);
            continue;
        }
        ASSERT_EQ(heads.size(), 1u);
        EXPECT_EQ(heads[0].status, *c.status);
        EXPECT_EQ(heads[0].headers, c.headers);
        EXPECT_EQ(heads[0].content_length, c.content_length);
        // The fake has no effective URL to report here, so the head falls back to the URL that was
        // asked for.
        EXPECT_EQ(heads[0].effective_url, "http://127.0.0.1/asked");
    }
}

// Header names and values lose Unicode blanks at both ends and nothing
// else: the end is found from the back, through characters of one to four
// bytes.
TEST(TrimUnicodeSpace, TakesBlanksOffBothEndsOnly) {
    // The blanks take one, two or three bytes. The euro sign (e2 82 ac) starts with the same byte
    // as the em space (e2 80 83), so the trimming has to compare whole characters and not single
    // bytes. Blanks between other characters stay.
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"\xe3\x80\x80\xc2\xa0", ""},
        {" a ", "a"},
        {"\xe2\x80\x83x\xc2\xa0", "x"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xc3\xa9\xe2\x80\x83", "\xc3\xa9"},
        {"a\xc2\xa0" "b", "a\xc2\xa0" "b"},
        {"\xf0\x9f\x99\x82\xe2\x80\xa8", "\xf0\x9f\x99\x82"},
        {"\xe2\x80\xa8\xe2\x82\xac \xe2\x82\xac\xe2\x80\xaf", "\xe2\x82\xac \xe2\x82\xac"},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::trim_unicode_space(c.in), c.out) << c.in;
}

// libcurl hands each line in a buffer of its own that it writes the next
// line over: nothing of a head may point into it once its call returned.
TEST_F(CurlCallbacks, HeadsOwnTheirLinesOnceLibcurlReusesItsBuffer) {
    auto t = transfer();
    char buffer[128];
    // Each line is copied into the one buffer, and the buffer is filled with x as soon as the
    // callback returns. A name or value that still pointed into it would show up as a run of x in
    // the final head.
    auto feed = [&](std::string_view line) {
        std::memcpy(buffer, line.data(), line.size());
        EXPECT_EQ(detail::curl_header_callback(buffer, 1, line.size(), t.get()), line.size());
        std::memset(buffer, 'x', sizeof buffer);
    };
    // An interim head, whose headers are dropped, then the final one.
    for (std::string_view line : {"HTTP/1.1 100 Continue\r\n", "X-Interim: 1\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
                                  "Content-Length: 12\r\n", "X-Name: caf\xc3\xa9 au lait\r\n",
                                  "X-Bad: a\xff" "b\r\n"})
        feed(line);
    // The head is delivered at the blank line, from what the earlier calls kept.
    EXPECT_TRUE(events.heads().empty());
    feed("\r\n");
    const std::vector<ResponseHead> heads = events.heads();
    ASSERT_EQ(heads.size(), 1u);
    const ResponseHead& head = heads[0];
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.content_length, 12u);
    // Only the invalid byte ff is replaced, by the three bytes of U+FFFD; the valid two-byte
    // letter in X-Name passes unchanged.
    EXPECT_EQ(head.headers, (Headers{{"Content-Length", "12"}, {"X-Name", "caf\xc3\xa9 au lait"},
                                     {"X-Bad", "a\xEF\xBF\xBD" "b"}}));
}

TEST_F(CurlCallbacks, EffectiveUrlComesFromLibcurlWhenItAnswers) {
    // The address differs from the one the fixture asks for, so the test can tell which of the two
    // ended up in the head.
    FakeCurl::text_info[CURLINFO_EFFECTIVE_URL] = "http://127.0.0.1/effective";
    auto t = transfer();
    header(*t, "HTTP/1.1 200 OK\r\n");
    header(*t, "\r\n");
    ASSERT_EQ(events.heads().size(), 1u);
    EXPECT_EQ(events.heads()[0].effective_url, "http://127.0.0.1/effective");
}

TEST_F(CurlCallbacks, WebSocketHeadKeepsTheFirstProtocolAndDeliversNothing) {
    auto t = transfer();
    // For a WebSocket the head is not sent to the sink; status and subprotocol are kept on the
    // transfer instead. An ordinary transfer with the same 101 status does deliver a head, as the
    // table above shows.
    t->is_websocket = true;
    for (const char* line : {"HTTP/1.1 101 Switching Protocols\r\n", "SEC-WEBSOCKET-PROTOCOL: chat\r\n",
                             "Sec-WebSocket-Protocol: other\r\n", "\r\n"})
        header(*t, line);
    EXPECT_TRUE(events.seen->empty());
    // The header name matches in any case, and a second protocol does not replace the first.
    EXPECT_EQ(t->subprotocol, "chat");
    EXPECT_EQ(t->status, 101);
}

TEST_F(CurlCallbacks, AnOversizedHeadEndsTheTransfer) {
    auto t = transfer();
    header(*t, "HTTP/1.1 200 OK\r\n");
    std::string line = "X-Filler: " + std::string(90, 'a') + "\r\n";
    std::size_t accepted = 0;
    std::size_t answer = line.size();
    // The bound on the count ends the loop even if no line is ever refused.
    while (answer == line.size() && accepted < 100000) {
        answer = header(*t, line);
        if (answer == line.size()) ++accepted;
    }
    EXPECT_EQ(answer, 0u);  // an abort for libcurl
    EXPECT_LE(accepted * line.size(), detail::kMaxResponseHead);
    // The limit must not strike early either. The refused line and the status line come on top of
    // the accepted ones, and the 17 bytes of the status line are fewer than the 102 of a filler
    // line, so two more lines are a sufficient margin.
    EXPECT_GT((accepted + 2) * line.size(), detail::kMaxResponseHead);
    // libcurl sees only the short return value, so the real reason has to be stored on the
    // transfer.
    ASSERT_TRUE(t->failure);
    EXPECT_EQ(*t->failure, HttpError::other("the response head is too large"));
    EXPECT_TRUE(events.heads().empty());
}

TEST_F(CurlCallbacks, EachWriteTakesOneCreditAndPausesWithoutOne) {
    auto t = transfer();
    std::string chunk(1000, 'b');
    // Without a credit the chunk is not consumed: libcurl keeps it and offers it again once the
    // transfer is resumed. That is why no event may be recorded here, or the bytes would arrive
    // twice.
    EXPECT_EQ(detail::curl_write_callback(chunk.data(), 1, chunk.size(), t.get()), std::size_t{CURL_WRITEFUNC_PAUSE});
    EXPECT_TRUE(t->paused);
    EXPECT_TRUE(events.seen->empty());
    // The test grants the credit and lifts the pause by hand. The first write then uses the credit
    // up, and the second one pauses again.
    t->credits = 1;
    t->paused = false;
    EXPECT_EQ(detail::curl_write_callback(chunk.data(), 1, chunk.size(), t.get()), chunk.size());
    EXPECT_EQ(detail::curl_write_callback(chunk.data(), 1, chunk.size(), t.get()), std::size_t{CURL_WRITEFUNC_PAUSE});
    ASSERT_EQ(events.seen->size(), 1u);
    EXPECT_EQ(std::get<BodyChunk>((*events.seen)[0]).bytes.size(), 1000u);
}

// Answers a script of reads.
class ScriptedReader final : public BodyReader {
public:
    explicit ScriptedReader(std::vector<StreamRead> script) : script_(std::move(script)) {}
    // Each call plays one step and removes it; once the script is empty, further reads report the
    // end. The count of a Data step must not exceed the buffer it is read into, since nothing here
    // cuts it down.
    StreamRead read(std::span<std::uint8_t> buffer) override {
        if (script_.empty()) return StreamRead{StreamRead::Kind::End, 0, {}};
        StreamRead next = script_.front();
        script_.erase(script_.begin());
        if (next.kind == StreamRead::Kind::Data)
            for (std::size_t i = 0; i < next.count; ++i) buffer[i] = 'r';
        // The error text throw is a signal to this reader: it raises an exception instead of
        // returning a failure, which tests that the callback stops exceptions before they reach
        // libcurl.
        if (next.kind == StreamRead::Kind::Failed && next.error == "throw") throw std::runtime_error("reader broke");
        return next;
    }

private:
    std::vector<StreamRead> script_;
};

StreamRead step(StreamRead::Kind kind, std::size_t count = 0, std::string error = {}) {
    return StreamRead{kind, count, std::move(error)};
}

// Calls the read callback a fixed number of times and keeps every answer, including the 0 that
// ends a body and the abort code. The bytes themselves are overwritten by the next call; only the
// counts are compared.
std::vector<std::size_t> read_all(Transfer& t, std::size_t wanted, int calls) {
    std::vector<std::size_t> answers;
    std::vector<char> buffer(wanted);
    for (int i = 0; i < calls; ++i) answers.push_back(detail::curl_read_callback(buffer.data(), 1, wanted, &t));
    return answers;
}

TEST_F(CurlCallbacks, ReadsServeEachBodySource) {
    using K = StreamRead::Kind;
    constexpr std::size_t kAbort = CURL_READFUNC_ABORT;
    struct ReadCase {
        const char* name;
        std::vector<StreamRead> script;
        std::vector<std::size_t> answers;
    };
    // The interrupted row has three steps but only two answers: the callback tries again within
    // the same call, because answering 0 would tell libcurl that the body is complete. A reader
    // that fails or throws aborts the transfer.
    const ReadCase cases[] = {
        {"data then end", {step(K::Data, 5), step(K::End)}, {5, 0}},
        {"interrupted once then data", {step(K::Interrupted), step(K::Data, 3), step(K::End)}, {3, 0}},
        {"failing reader", {step(K::Data, 2), step(K::Failed, 0, "disk gone")}, {2, kAbort}},
        {"throwing reader", {step(K::Failed, 0, "throw")}, {kAbort}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = transfer();
        t->body = detail::ReaderSource{std::make_unique<ScriptedReader>(c.script), std::nullopt};
        EXPECT_EQ(read_all(*t, 16, static_cast<int>(c.answers.size())), c.answers);
    }

    auto bytes = transfer();
    // Ten bytes read four at a time give 4, 4 and 2; the 0 after them marks the end.
    bytes->body = detail::BytesSource{std::make_shared<const Bytes>(Bytes(10, 'x')), 0};
    EXPECT_EQ(read_all(*bytes, 4, 4), (std::vector<std::size_t>{4, 4, 2, 0}));

    // A transfer with no body set answers with the end at once.
    auto none = transfer();
    EXPECT_EQ(read_all(*none, 4, 1), (std::vector<std::size_t>{0}));

    // The process id in the name keeps test runs that go on at the same time from using each
    // other's file.
    auto path = std::filesystem::temp_directory_path() / ("vesk-read-" + std::to_string(getpid()));
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs("0123456789", f);
        std::fclose(f);
    }
    auto file = transfer();
    file->body = detail::FileSource{::open(path.c_str(), O_RDONLY | O_CLOEXEC), 10};
    // The second argument of the source is the declared size. Here it equals the real one, so the
    // ten bytes come as 6 and 4, followed by the end.
    EXPECT_EQ(read_all(*file, 6, 3), (std::vector<std::size_t>{6, 4, 0}));
    // A file that grew since its size was taken is read to that size only.
    auto grown = transfer();
    grown->body = detail::FileSource{::open(path.c_str(), O_RDONLY | O_CLOEXEC), 7};
    EXPECT_EQ(read_all(*grown, 6, 3), (std::vector<std::size_t>{6, 1, 0}));
    // One that shrank ends the transfer with an error instead of a short body.
    auto shrunk = transfer();
    shrunk->body = detail::FileSource{::open(path.c_str(), O_RDONLY | O_CLOEXEC), 12};
    // After 10 of the 12 declared bytes the file is at its end. Answering 0 there would pass a
    // short body off as complete, so the callback aborts and stores the reason.
    EXPECT_EQ(read_all(*shrunk, 6, 3), (std::vector<std::size_t>{6, 4, kAbort}));
    EXPECT_EQ(shrunk->failure, HttpError::other("the request body ended before its declared length"));
    // The transfers may still hold the file open at this point; on Linux its name can be removed
    // all the same, and the data goes with the last descriptor.
    std::filesystem::remove(path);
}

// libcurl reports an aborted read only as "aborted by an application
// callback"; the exchange fails with what the body source said instead.
TEST_F(CurlCallbacks, AFailedBodyReadKeepsItsReason) {
    using K = StreamRead::Kind;
    // The source is made by a function, when its row runs. That way the directory is opened only
    // once there is a transfer to take over the descriptor and close it.
    struct Case {
        const char* name;
        std::function<detail::BodySource()> source;
        std::string failure;
    };
    // The transfer closes its file when it goes.
    const auto directory = [] {
        // A directory can be opened for reading, but reading from it fails with EISDIR. This gives
        // a file source that breaks at its first read without needing a damaged file.
        return ::open(std::filesystem::temp_directory_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    };
    const Case cases[] = {
        {"a reader that says why",
         [] {
             return detail::ReaderSource{std::make_unique<ScriptedReader>(std::vector{step(K::Failed, 0, "disk gone")}),
                                         std::nullopt};
         },
         "disk gone"},
        {"a reader that does not",
         [] { return detail::ReaderSource{std::make_unique<ScriptedReader>(std::vector{step(K::Failed)}), 10}; },
         "the request body could not be read"},
        {"a file that cannot be read", [&] { return detail::FileSource{directory(), 10}; }, "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = transfer();
        t->body = c.source();
        std::vector<char> buffer(16);
        EXPECT_EQ(detail::curl_read_callback(buffer.data(), 1, buffer.size(), t.get()), std::size_t{CURL_READFUNC_ABORT});
        // The reader's own words are passed on. If it gives none, a general sentence takes their
        // place, and for a file it is the system's error text.
        EXPECT_EQ(t->failure, HttpError::other(c.failure));
    }
}

TEST_F(CurlCallbacks, UploadProgressOnlyWhenItGrows) {
    auto t = transfer();
    // The last two arguments are the upload's total and the bytes sent so far. libcurl calls this
    // again and again without progress, so the zeros and the repeated 100 must not produce events:
    // five calls give two.
    for (curl_off_t now : {0, 0, 100, 100, 200}) detail::curl_xferinfo_callback(t.get(), 0, 0, 200, now);
    // A total of 0 means that libcurl does not know the size. The event then says so through
    // total_known, and the 0 is not to be read as a length.
    detail::curl_xferinfo_callback(t.get(), 0, 0, 0, 300);
    std::vector<std::tuple<bool, std::uint64_t, std::uint64_t>> seen;
    for (const auto& e : *events.seen) {
        const auto& p = std::get<UploadProgress>(e);
        seen.emplace_back(p.total_known, p.total, p.sent);
    }
    EXPECT_EQ(seen, (std::vector<std::tuple<bool, std::uint64_t, std::uint64_t>>{
                        {true, 200, 100}, {true, 200, 200}, {false, 0, 300}}));
}

TEST_F(CurlCallbacks, ASinkThatThrowsIsContained) {
    auto t = transfer();
    // An exception must not unwind through the C frames of libcurl, so the callback has to catch
    // it.
    t->sink = make_exchange_sink([](ExchangeEvent) { throw std::runtime_error("sink broke"); });
    t->credits = 1;
    std::string chunk = "abc";
    // The bytes count as taken even though the sink threw, so libcurl goes on with the transfer.
    // The credit above is needed to get this far: without it the callback would pause before
    // calling the sink.
    EXPECT_EQ(detail::curl_write_callback(chunk.data(), 1, 3, t.get()), 3u);
}

TEST_F(CurlCallbacks, ResultCodesMapToErrors) {
    struct Row {
        CURLcode code;
        HttpError error;
    };
    // The expected texts come from the same fake function that the library table points to, so the
    // rows compare the mapping and not the wording of libcurl.
    auto text = [](CURLcode code) { return std::string(FakeCurl::easy_strerror(code)); };
    // An unresolved proxy counts as a DNS failure just like an unresolved host. The TLS codes
    // share one kind of error but keep their text, and the last two rows show codes without a kind
    // of their own, which become a general error with libcurl's text.
    const Row rows[] = {
        {CURLE_URL_MALFORMAT, HttpError::bad_url(text(CURLE_URL_MALFORMAT))},
        {CURLE_COULDNT_RESOLVE_PROXY, HttpError::dns_failed()},
        {CURLE_COULDNT_RESOLVE_HOST, HttpError::dns_failed()},
        {CURLE_COULDNT_CONNECT, HttpError::connect_failed()},
        {CURLE_OPERATION_TIMEDOUT, HttpError::timed_out()},
        {CURLE_SSL_CONNECT_ERROR, HttpError::tls(text(CURLE_SSL_CONNECT_ERROR))},
        {CURLE_SSL_CERTPROBLEM, HttpError::tls(text(CURLE_SSL_CERTPROBLEM))},
        {CURLE_SSL_CIPHER, HttpError::tls(text(CURLE_SSL_CIPHER))},
        {CURLE_PEER_FAILED_VERIFICATION, HttpError::tls(text(CURLE_PEER_FAILED_VERIFICATION))},
        {CURLE_SSL_CACERT_BADFILE, HttpError::tls(text(CURLE_SSL_CACERT_BADFILE))},
        {CURLE_SSL_ISSUER_ERROR, HttpError::tls(text(CURLE_SSL_ISSUER_ERROR))},
        {CURLE_SSL_PINNEDPUBKEYNOTMATCH, HttpError::tls(text(CURLE_SSL_PINNEDPUBKEYNOTMATCH))},
        {CURLE_SSL_INVALIDCERTSTATUS, HttpError::tls(text(CURLE_SSL_INVALIDCERTSTATUS))},
        {CURLE_RECV_ERROR, HttpError::other(text(CURLE_RECV_ERROR))},
        {CURLE_ABORTED_BY_CALLBACK, HttpError::other(text(CURLE_ABORTED_BY_CALLBACK))},
    };
    for (const auto& row : rows) EXPECT_EQ(detail::http_error_from_curl(lib, row.code), row.error) << int(row.code);
}

TEST_F(CurlCallbacks, MetricsFromInformationQueries) {
    using std::chrono::microseconds;
    // libcurl counts each of these times in microseconds from the start of the transfer, so the
    // single phases are differences: connecting took 350 - 100 = 250 and the TLS handshake 900 -
    // 350 = 550. First byte and total stay measured from the start. The -1 for the download size
    // means unknown and must become an empty field, not a huge unsigned number.
    FakeCurl::offset_info = {
        {CURLINFO_SIZE_UPLOAD_T, 10},        {CURLINFO_SIZE_DOWNLOAD_T, -1},
        {CURLINFO_NAMELOOKUP_TIME_T, 100},   {CURLINFO_CONNECT_TIME_T, 350},
        {CURLINFO_APPCONNECT_TIME_T, 900},   {CURLINFO_STARTTRANSFER_TIME_T, 1000},
        {CURLINFO_TOTAL_TIME_T, 1500},
    };
    // A transfer that had to open no new connection ran on an existing one, so 0 connects is
    // reported as reused.
    FakeCurl::long_info = {{CURLINFO_HTTP_VERSION, CURL_HTTP_VERSION_2_0}, {CURLINFO_NUM_CONNECTS, 0}};
    FakeCurl::text_info = {{CURLINFO_PRIMARY_IP, "127.0.0.1"}};
    TransferMetrics m = detail::transfer_metrics(lib, nullptr);
    EXPECT_EQ(m.upload_bytes, 10u);
    EXPECT_EQ(m.download_bytes, std::nullopt);
    EXPECT_EQ(m.http_version, "h2");
    EXPECT_EQ(m.primary_address, "127.0.0.1");
    EXPECT_EQ(m.name_lookup, microseconds(100));
    EXPECT_EQ(m.connect, microseconds(250));
    EXPECT_EQ(m.tls_handshake, microseconds(550));
    EXPECT_EQ(m.first_byte, microseconds(1000));
    EXPECT_EQ(m.total, microseconds(1500));
    EXPECT_EQ(m.connection_reused, kTriYes);
    // The fake answers nothing that would fill these fields, so they must keep their defaults.
    EXPECT_EQ(m.certificate_data, std::nullopt);
    EXPECT_EQ(m.redirect_count, 0u);
    EXPECT_EQ(m.reserved_flag, 0);
    EXPECT_EQ(m.reserved_state, kTriUnknown);

    struct VersionRow {
        long answer;
        std::optional<std::string> text;
    };
    // The last row is a number for which there is no text: the version is then left empty instead
    // of being guessed.
    for (const auto& row : {VersionRow{CURL_HTTP_VERSION_1_0, "http/1.0"}, VersionRow{CURL_HTTP_VERSION_1_1, "http/1.1"},
                            VersionRow{CURL_HTTP_VERSION_3, "h3"}, VersionRow{5, std::nullopt}}) {
        FakeCurl::long_info[CURLINFO_HTTP_VERSION] = row.answer;
        EXPECT_EQ(detail::transfer_metrics(lib, nullptr).http_version, row.text) << row.answer;
    }

    // Connect time before the lookup floors at 0; no TLS without an
    // APPCONNECT time; a connection of its own is not reused; failed queries
    // leave fields empty.
    FakeCurl::offset_info = {{CURLINFO_NAMELOOKUP_TIME_T, 500}, {CURLINFO_CONNECT_TIME_T, 400},
                             {CURLINFO_APPCONNECT_TIME_T, 0}};
    FakeCurl::long_info = {{CURLINFO_NUM_CONNECTS, 1}};
    FakeCurl::text_info.clear();
    m = detail::transfer_metrics(lib, nullptr);
    // 400 - 500 would be negative, hence the floor. The APPCONNECT time of 0 leaves the handshake
    // empty, which sets no TLS apart from a handshake that took no time.
    EXPECT_EQ(m.connect, microseconds(0));
    EXPECT_EQ(m.tls_handshake, std::nullopt);
    EXPECT_EQ(m.connection_reused, kTriNo);
    EXPECT_EQ(m.primary_address, std::nullopt);
    EXPECT_EQ(m.http_version, std::nullopt);
    // If the number of connects cannot be queried, reuse is unknown. It must not be taken for 0,
    // which would claim a reused connection.
    FakeCurl::long_info.clear();
    EXPECT_EQ(detail::transfer_metrics(lib, nullptr).connection_reused, kTriUnknown);
}

}  // namespace
}  // namespace vesk_part_http
