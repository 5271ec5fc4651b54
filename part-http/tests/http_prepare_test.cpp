/*
 * Checks how a request is turned into a prepared one, or refused with an error, before a transfer
 * starts. Most tests go through Prepared, which joins a client on a fake backend to an exchange
 * context, and then look at the URL, headers and body that come out. Content in memory is judged
 * during preparation, while the content of a multipart file is read later, so those tests also
 * drain the prepared stream. The last test goes through the client's send instead and confirms
 * that a refusal leaves the backend untouched.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "fifo_without_writer.h"
#include "http_client_support.h"
#include "vesk/part_http/client/prepare_request.h"

namespace vesk_part_http {
namespace {

using testing::FakeBackend;

// The order of the members matters: they are initialised as declared, the client from the backend
// and the context from the client's state. Moving the backend below the client would hand make() a
// pointer not yet constructed.
struct Prepared {
    // Kept here as well as in the client's config, so that a test can set the network status and
    // see whether it was asked for.
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    HttpClient client;
    // Made for a placeholder request; the URL under test is the one given to prepare(). Tests
    // reach the cookie jar through it.
    ExchangeContext context;

    explicit Prepared(ClientConfig config = {}) : client(make(config, backend)), context(make_context(client.state(), HttpRequest("http://h/"))) {}

    // Static because it runs while the members are still being initialised. It replaces a backend
    // set in the config, so no test here reaches the network by accident.
    static HttpClient make(ClientConfig config, const std::shared_ptr<FakeBackend>& backend) {
        config.backend = backend;
        return HttpClient::build(std::move(config));
    }

    // Calls on one object share the context, so cookies stored before a call are there for the
    // later ones too.
    vesk_process::Result<PreparedRequest, HttpError> prepare(HttpRequest request) {
        return prepare_request(context, std::move(request));
    }
};

// Drains a prepared stream into a string. The body must hold the stream alternative, or std::get
// throws, and the reader is taken out of it, so call this once per body and check the length
// separately.
std::string read_stream(PreparedBody& body) {
    auto& stream = std::get<PreparedBody::Stream>(body.content);
    auto reader = stream.reader->take();
    std::string out;
    // Seven bytes is less than a header line or a delimiter line, so the reader has to carry on
    // correctly from the middle of a piece.
    std::uint8_t buffer[7];
    while (true) {
        StreamRead read = reader->read(buffer);
        // A failed read also ends the loop, but is reported by the expectation; the caller then
        // gets what was read up to there.
        if (read.kind != StreamRead::Kind::Data) {
            EXPECT_EQ(read.kind, StreamRead::Kind::End);
            break;
        }
        // Appends just the bytes this read delivered; the rest of the buffer may still hold those
        // of an earlier read.
        out.append(reinterpret_cast<char*>(buffer), read.count);
    }
    return out;
}

TEST(PrepareRequest, UrlChecks) {
    Prepared p;
    // Blanks around the text are dropped, the host is put in lower case and the empty path becomes
    // "/". Method and connect timeout are the defaults, as the request sets neither.
    auto ok = p.prepare(HttpRequest("  https://Example.COM  "));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->url, "https://example.com/");
    EXPECT_EQ(ok->method, "GET");
    EXPECT_EQ(ok->connect_timeout, std::chrono::seconds(30));

    // Some of these are well-formed URLs with another scheme, one has no host and one is no URL at
    // all. They share one error, which carries the text as the caller wrote it.
    for (const char* text : {"ftp://example.com/x", "not a url", "https://", "ws://example.com/", "file:///etc/passwd"}) {
        auto bad = p.prepare(HttpRequest(text));
        ASSERT_FALSE(bad) << text;
        EXPECT_EQ(bad.error(), HttpError::bad_url(text));
    }
}

TEST(PrepareRequest, NetworkRestrictions) {
    Prepared p;
    // Upper case and the closing dot must not hide that this is the local host. The status set
    // below would refuse the request if it were consulted.
    HttpRequest local("http://LOCALHOST./x");
    local.allow_expensive = false;
    local.allow_constrained = false;
    p.backend->status_ = {kTriYes, kTriYes};
    EXPECT_TRUE(p.prepare(local));
    // Has to stand before the loop, whose cases for example.com do consult the status.
    EXPECT_FALSE(p.backend->status_asked_) << "loopback hosts never ask the backend";

    struct Case {
        bool allow_expensive;
        bool allow_constrained;
        NetworkStatus status;
        std::optional<NetworkRestriction> refused;
    };
    // The status gives expensive first, then constrained. When both apply, the expensive one is
    // reported. An unknown status refuses nothing, and a network that is expensive but not
    // constrained passes a request that forbids constrained ones alone.
    const Case cases[] = {
        {false, true, {kTriYes, kTriNo}, NetworkRestriction::Expensive},
        {true, false, {kTriNo, kTriYes}, NetworkRestriction::Constrained},
        {false, false, {kTriYes, kTriYes}, NetworkRestriction::Expensive},
        {false, false, {kTriUnknown, kTriUnknown}, std::nullopt},
        {true, false, {kTriYes, kTriNo}, std::nullopt},
    };
    for (const Case& c : cases) {
        p.backend->status_ = c.status;
        HttpRequest request("https://example.com/");
        request.allow_expensive = c.allow_expensive;
        request.allow_constrained = c.allow_constrained;
        auto result = p.prepare(request);
        if (c.refused) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), HttpError::network_restricted(*c.refused));
        } else {
            EXPECT_TRUE(result);
        }
    }
}

TEST(PrepareRequest, HeaderMergeAndCookies) {
    ClientConfig config;
    // The lower-case "accept" is there to be replaced by the request's "Accept", which shows that
    // names are matched without regard to case.
    config.default_headers = {{"User-Agent", "vesk"}, {"accept", "*/*"}};
    Prepared p(config);
    p.context.cookie_jar->store_response_cookies(*Url::parse("https://example.com/"), {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}},
                                                 WallTime::now());
    auto prepared = p.prepare(HttpRequest("https://example.com/").header("Accept", "text/plain").header("X", "y"));
    ASSERT_TRUE(prepared);
    // The request's value takes the place of the default, second in the list, with the request's
    // spelling. New headers follow, and the jar's two cookies come last, joined into one header.
    EXPECT_EQ(prepared->headers, (Headers{{"User-Agent", "vesk"}, {"Accept", "text/plain"}, {"X", "y"}, {"Cookie", "a=1; b=2"}}));

    // A Cookie header from the caller, in whatever case, keeps the jar's cookies out. The three
    // headers are the two defaults and this one.
    auto own_cookie = p.prepare(HttpRequest("https://example.com/").header("COOKIE", "mine"));
    ASSERT_TRUE(own_cookie);
    EXPECT_EQ(own_cookie->headers.back(), (Header{"COOKIE", "mine"}));
    EXPECT_EQ(own_cookie->headers.size(), 3u);

    auto elsewhere = p.prepare(HttpRequest("https://other.example/"));
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->headers.size(), 2u) << "no cookie matches: no Cookie header";
}

TEST(PrepareRequest, CookiesWithLineBreaksNeverReachTheHeaders) {
    Prepared p;
    // The first cookie has a carriage return in its value, the second a line feed in its name.
    // Domain=example.com is what makes them candidates for the www host; without it the empty
    // header list below would prove nothing.
    p.context.cookie_jar->store_response_cookies(
        *Url::parse("https://evil.example.com/"),
        {{"Set-Cookie", "a=b\rX-Injected: 1; Domain=example.com"}, {"Set-Cookie", "n\n=v; Domain=example.com"}},
        WallTime::now());
    auto prepared = p.prepare(HttpRequest("https://www.example.com/"));
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(prepared->headers.empty()) << ::testing::PrintToString(prepared->headers);
}

TEST(PrepareRequest, RefusesInjectedHeaders) {
    struct Case {
        Header header;
        std::string message;
    };
    // Covers line breaks and a NUL in the value, and a blank, a colon, nothing or line breaks in
    // the name. The NUL case states its length of 3, as a plain literal would end at "v". The
    // message gives the name but not the value, and writes control characters as "\x0d\x0a", so
    // the error text stays on one line.
    const Case cases[] = {
        {{"X-A", "v\r\nX-Evil: 1"}, "invalid request header: X-A"},
        {{"X-A", "v\nw"}, "invalid request header: X-A"},
        {{"X-A", std::string("v\0w", 3)}, "invalid request header: X-A"},
        {{"Bad Name", "v"}, "invalid request header: Bad Name"},
        {{"X:Y", "v"}, "invalid request header: X:Y"},
        {{"", "v"}, "invalid request header: "},
        {{"X\r\nEvil", "v"}, "invalid request header: X\\x0d\\x0aEvil"},
    };
    for (const Case& c : cases) {
        Prepared p;
        auto result = p.prepare(HttpRequest("https://example.com/").header(c.header.first, c.header.second));
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error(), HttpError::other(c.message));
    }
    ClientConfig config;
    // Defaults from the config pass through the same check: a bare carriage return is refused when
    // a request is prepared, not when the client is built.
    config.default_headers = {{"X-Default", "a\rb"}};
    Prepared defaults(config);
    EXPECT_EQ(defaults.prepare(HttpRequest("https://example.com/")).error(),
              HttpError::other("invalid request header: X-Default"));
    Prepared allowed;
    // The other side of the rule: a tab, blanks and punctuation may stand in a value, the name
    // uses the punctuation HTTP permits in a token, and an empty value is accepted.
    EXPECT_TRUE(allowed.prepare(HttpRequest("https://example.com/").header("X-Tab", "a\tb ~!#").header("!#$%&'*+-.^_`|~", "")));
}

TEST(PrepareRequest, Bodies) {
    Prepared p;
    HttpRequest bytes("https://example.com/");
    bytes.body = RequestBody::bytes("hello");
    auto in_memory = p.prepare(bytes);
    ASSERT_TRUE(in_memory);
    EXPECT_EQ(std::get<PreparedBody::InMemory>(in_memory->body.content).bytes,
              std::get<RequestBody::InMemory>(bytes.body.content).bytes) << "the bytes are shared, not copied";

    // The process id in the name keeps test processes that run at the same time off each other's
    // file.
    const auto path = std::filesystem::temp_directory_path() / ("vesk-prepare-" + std::to_string(::getpid()));
    std::ofstream(path) << "12345";
    HttpRequest file("https://example.com/");
    file.body = RequestBody::file(path.string());
    auto prepared_file = p.prepare(file);
    ASSERT_TRUE(prepared_file);
    // The size is taken from the file system during preparation: five bytes for "12345", written
    // without a line break.
    EXPECT_EQ(std::get<PreparedBody::File>(prepared_file->body.content).size, 5u);
    std::filesystem::remove(path);
    // The same request is prepared again after the file is gone. The path is looked up anew, and
    // the refusal carries the system's reason.
    auto missing = p.prepare(file);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), HttpError::other("No such file or directory"));
}

// A FIFO at a body's path has no size to declare and no end: opening it
// waits for a writer (a file body on the backend's one worker thread, a
// multipart part on the caller's), and what it yields would not match the
// length sent. Both are refused when the request is prepared. The test
// keeps the FIFO open itself, so that an open of it returns either way.
TEST(PrepareRequest, AFifoAtABodysPathIsRefused) {
    const auto path = std::filesystem::temp_directory_path() / ("vesk-prepare-fifo-" + std::to_string(::getpid()));
    // mkfifo fails if the path exists, so a leftover from an earlier run stops the test here
    // instead of being taken for the new one.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // On Linux, opening a FIFO for both reading and writing returns at once, and this descriptor
    // then counts as reader and writer for later openers.
    const int held = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct Case {
        const char* name;
        RequestBody body;
    };
    const Case cases[] = {
        {"a file body", RequestBody::file(path.string())},
        {"a multipart file part",
         RequestBody::multipart("xyz", {MultipartPart{"f", "f.txt", std::nullopt, MultipartPart::File{path.string()}}})},
    };
    Prepared p;
    // Both kinds of body must give the same refusal, path included, although a file body and a
    // multipart part are prepared in different ways.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        HttpRequest upload("https://example.com/upload");
        upload.method = HttpMethod::Post;
        upload.body = test.body;
        auto prepared = p.prepare(std::move(upload));
        ASSERT_FALSE(prepared);
        EXPECT_EQ(prepared.error(), HttpError::other(path.string() + " is not a regular file"));
    }
    ::close(held);
    std::filesystem::remove(path);
}

// A caller's Content-Length stands in for the one the backend writes from
// the body, so it must say what the body holds: more bytes than it says
// would reach the server as the start of a next request on the connection,
// fewer would leave the server waiting.
TEST(PrepareRequest, ACallersContentLengthMustMatchTheBody) {
    // Has no bytes to give. Preparation goes by the length declared for the stream, so the content
    // plays no part in these cases.
    class Unknown final : public BodyReader {
    public:
        StreamRead read(std::span<std::uint8_t>) override { return {StreamRead::Kind::End, 0, {}}; }
    };
    struct Case {
        const char* name;
        std::function<RequestBody()> body;
        // Each entry becomes a Content-Length field of its own, which is how a case can give two
        // that differ.
        std::vector<std::string> declared;
        bool accepted;
    };
    // Blanks and a tab around the number are tolerated, a sign or a list is not, even "5, 5" with
    // equal members. "helloGET /next HTTP/1.1" holds 23 bytes, so with a declared 5 the other 18
    // would pass for a request. The multipart length counts delimiters and part headers, far more
    // than the one byte of content.
    const Case cases[] = {
        {"bytes, the same length", [] { return RequestBody::bytes("hello"); }, {"5"}, true},
        {"bytes, blanks around it", [] { return RequestBody::bytes("hello"); }, {" 5\t"}, true},
        {"no body, zero", [] { return RequestBody::empty(); }, {"0"}, true},
        {"a stream of unknown length", [] { return RequestBody::stream(std::nullopt, std::make_unique<Unknown>()); },
         {"3"}, true},
        {"bytes, shorter than the body", [] { return RequestBody::bytes("helloGET /next HTTP/1.1"); }, {"5"}, false},
        {"bytes, longer than the body", [] { return RequestBody::bytes("hello"); }, {"50"}, false},
        {"no body, a length", [] { return RequestBody::empty(); }, {"5"}, false},
        {"a stream of another length", [] { return RequestBody::stream(4, std::make_unique<Unknown>()); }, {"3"},
         false},
        {"a multipart body", [] {
             return RequestBody::multipart("b", {MultipartPart{"n", std::nullopt, std::nullopt, testing::bytes_of("x")}});
         }, {"1"}, false},
        {"not a number", [] { return RequestBody::bytes("hello"); }, {"five"}, false},
        {"signed", [] { return RequestBody::bytes("hello"); }, {"+5"}, false},
        {"a list", [] { return RequestBody::bytes("hello"); }, {"5, 5"}, false},
        {"the second of two differs", [] { return RequestBody::bytes("hello"); }, {"5", "6"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepared p;
        HttpRequest request("https://example.com/upload");
        request.method = HttpMethod::Post;
        request.body = c.body();
        // Appended straight to the header list, so that "5" and "6" stay two separate fields.
        for (const std::string& value : c.declared) request.headers.emplace_back("Content-Length", value);
        auto result = p.prepare(std::move(request));
        EXPECT_EQ(bool(result), c.accepted);
    }
    Prepared p;
    HttpRequest request("https://example.com/upload");
    request.body = RequestBody::bytes("hello");
    // The lower-case name is recognised too, and the message spells it in the usual way. The
    // request keeps its default method, so the check does not depend on a POST.
    auto refused = p.prepare(std::move(request).header("content-length", "4"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), HttpError::other("the Content-Length header \"4\" does not match the body's 5 bytes"));
}

// A stream of unknown length would go chunked, with the caller's
// Content-Length beside the chunks; it takes that length instead.
TEST(PrepareRequest, ACallersContentLengthGivesAStreamItsLength) {
    class Unknown final : public BodyReader {
    public:
        StreamRead read(std::span<std::uint8_t>) override { return {StreamRead::Kind::End, 0, {}}; }
    };
    // A case expects either a refusal or a length. When neither is set the stream keeps its
    // unknown length, which is what no Content-Length at all leads to.
    struct Case {
        std::vector<std::string> declared;
        std::optional<std::uint64_t> length;
        std::optional<std::string> refused;
    };
    // The first value gives the stream its length and later ones are held against it: "3" and "3"
    // agree, while "3" and "4" fail with a message about 3 bytes that came from the first header.
    // "0" is a known length of zero, not an unknown one. The value with a line break is refused as
    // a header before it is judged as a number.
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt},
        {{"3"}, 3, std::nullopt},
        {{" 3\t"}, 3, std::nullopt},
        {{"0"}, 0, std::nullopt},
        {{"3", "3"}, 3, std::nullopt},
        {{"3", "4"}, std::nullopt, "the Content-Length header \"4\" does not match the body's 3 bytes"},
        {{"three"}, std::nullopt, "the Content-Length header \"three\" is not a length"},
        {{"-3"}, std::nullopt, "the Content-Length header \"-3\" is not a length"},
        {{"3\r\nX: 1"}, std::nullopt, "invalid request header: Content-Length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.declared));
        Prepared p;
        HttpRequest request("https://example.com/upload");
        request.method = HttpMethod::Post;
        request.body = RequestBody::stream(std::nullopt, std::make_unique<Unknown>());
        for (const std::string& value : c.declared) request.headers.emplace_back("Content-Length", value);
        auto result = p.prepare(std::move(request));
        if (c.refused) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), HttpError::other(*c.refused));
            continue;
        }
        ASSERT_TRUE(result) << result.error().display();
        // Compares two optionals, so the case without a header passes only if the length is still
        // absent, not zero.
        EXPECT_EQ(std::get<PreparedBody::Stream>(result->body.content).length, c.length);
    }
}

TEST(PrepareRequest, MultipartStream) {
    Prepared p;
    HttpRequest request("https://example.com/upload");
    // The quote and backslash in the first name must come out escaped, as a\"b\\c, or the quote
    // would end the name early. The second part is empty, so the blank line after its headers is
    // followed directly by the line break of the closing delimiter.
    request.body = RequestBody::multipart(
        "xyz", {MultipartPart{"a\"b\\c", std::nullopt, std::nullopt, testing::bytes_of("one")},
                MultipartPart{"file", "n\"ame.txt", "text/plain", testing::bytes_of("")}});
    auto prepared = p.prepare(request);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->headers.back(), (Header{"Content-Type", "multipart/form-data; boundary=xyz"}));
    const std::string expected =
        "--xyz\r\nContent-Disposition: form-data; name=\"a\\\"b\\\\c\"\r\n\r\none\r\n"
        "--xyz\r\nContent-Disposition: form-data; name=\"file\"; filename=\"n\\\"ame.txt\"\r\n"
        "Content-Type: text/plain\r\n\r\n\r\n--xyz--\r\n";
    // The length has to be known before a byte is read, as it is what the server will be told.
    // Comparing it with the expected text, and then the drained stream with the same text, ties
    // the two together.
    EXPECT_EQ(std::get<PreparedBody::Stream>(prepared->body.content).length, expected.size());
    EXPECT_EQ(read_stream(prepared->body), expected);

    // A content type from the caller is kept, whatever its case, and no second one is added. The
    // boundary in it is then the caller's to match.
    auto own_type = p.prepare(HttpRequest(request).header("content-type", "multipart/mixed; boundary=xyz"));
    ASSERT_TRUE(own_type);
    EXPECT_EQ(own_type->headers.size(), 1u);
}

TEST(PrepareRequest, RefusesUnsafeMultipartFields) {
    // Puts valid content behind the fields, so that a refusal can come only from the field or
    // boundary a case spoils.
    auto part = [](std::string name, std::optional<std::string> filename, std::optional<std::string> type) {
        return MultipartPart{std::move(name), std::move(filename), std::move(type), testing::bytes_of("x")};
    };
    struct Case {
        std::string boundary;
        MultipartPart part;
        std::string message;
    };
    // Line breaks or a NUL in a name, filename or content type are refused. A boundary may have 1
    // to 70 characters, so 71 fails here and 70 passes below. It may contain a blank but not end
    // in one, and a semicolon is not among its characters.
    const Case cases[] = {
        {"b", part("n\r\nX: 1", std::nullopt, std::nullopt), "invalid multipart part name"},
        {"b", part("n", std::string("f\0", 2), std::nullopt), "invalid multipart part filename"},
        {"b", part("n", std::nullopt, "text/plain\nX: 1"), "invalid multipart part content type"},
        {"", part("n", std::nullopt, std::nullopt), "invalid multipart boundary"},
        {std::string(71, 'a'), part("n", std::nullopt, std::nullopt), "invalid multipart boundary"},
        {"bad\r\nboundary", part("n", std::nullopt, std::nullopt), "invalid multipart boundary"},
        {"ends with space ", part("n", std::nullopt, std::nullopt), "invalid multipart boundary"},
        {"semi;colon", part("n", std::nullopt, std::nullopt), "invalid multipart boundary"},
    };
    for (const Case& c : cases) {
        Prepared p;
        HttpRequest request("https://example.com/");
        request.body = RequestBody::multipart(c.boundary, {c.part});
        auto result = p.prepare(request);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error(), HttpError::other(c.message));
    }
    Prepared p;
    HttpRequest fine("https://example.com/");
    fine.body = RequestBody::multipart(std::string(70, 'z') , {part("n", std::nullopt, std::nullopt)});
    EXPECT_TRUE(p.prepare(fine));
    // Holds the punctuation a boundary may use, with a blank inside. The final "x" is needed,
    // since a blank at the end would be refused.
    fine.body = RequestBody::multipart("'()+_,-./:=? x", {part("n", std::nullopt, std::nullopt)});
    EXPECT_TRUE(p.prepare(fine));
}

// Content holding the delimiter ("\r\n--" and the boundary) would end its
// part early for the server. The head before the content ends with "\r\n",
// so a content that starts with "--" and the boundary holds it too.
TEST(PrepareRequest, MultipartContentHoldingTheBoundaryIsRefused) {
    const std::string refused = "the multipart boundary occurs in a part's content";
    struct Case {
        std::string content;
        bool accepted;
    };
    // "--xyzzy" is refused although its name is longer, because the delimiter is found as a
    // prefix. The accepted ones lack a part of it: the line break before "--xyz", the last letter
    // of the boundary, or one half of the CR LF pair.
    const Case cases[] = {
        {"a\r\n--xyz\r\nContent-Disposition: form-data; name=\"forged\"\r\n\r\nb", false},
        {"--xyz--\r\n", false},
        {"a\r\n--xyzzy", false},
        {"a--xyz", true},
        {"a\r\n--xy", true},
        {"a\n--xyz\r--xyz", true},
    };
    for (const Case& c : cases) {
        Prepared p;
        HttpRequest request("https://example.com/upload");
        request.body = RequestBody::multipart(
            "xyz", {MultipartPart{"n", std::nullopt, std::nullopt, testing::bytes_of(c.content)}});
        auto prepared = p.prepare(request);
        EXPECT_EQ(bool(prepared), c.accepted) << c.content;
        if (!prepared) {
            EXPECT_EQ(prepared.error(), HttpError::other(refused));
        }
    }

    // A file's content is only read as the body is sent: the read that
    // completes the delimiter fails, even where it spans two reads.
    const std::string path = "vesk-multipart-boundary-" + std::to_string(::getpid());
    // The delimiter is 7 bytes long and starts at offset 10 of the file. With reads of at most 7
    // bytes it is split between two of them unless a read happens to begin exactly there.
    std::ofstream(path, std::ios::binary) << "0123456789\r\n--xyz\r\nmore";
    Prepared p;
    HttpRequest request("https://example.com/upload");
    request.body = RequestBody::multipart("xyz", {MultipartPart{"f", "f.txt", std::nullopt, MultipartPart::File{path}}});
    auto prepared = p.prepare(request);
    // Preparation succeeds here, unlike for the same content held in memory, and the failure
    // appears in the loop below.
    ASSERT_TRUE(prepared);
    auto reader = std::get<PreparedBody::Stream>(prepared->body.content).reader->take();
    std::uint8_t buffer[7];
    // Declared outside the loop so that the last read, the one that was not data, can be examined
    // after it.
    StreamRead read;
    do read = reader->read(buffer);
    while (read.kind == StreamRead::Kind::Data);
    std::filesystem::remove(path);
    EXPECT_EQ(read.kind, StreamRead::Kind::Failed);
    EXPECT_EQ(read.error, refused);
}

TEST(PrepareRequest, MultipartNamedPipeIsRefusedWithoutWaitingForAWriter) {
    // Preparing runs on the caller's thread, the user interface's as a rule:
    // a named pipe nobody writes to is refused, not waited on at its open.
    testing::FifoWithoutWriter fifo;
    ASSERT_FALSE(fifo.path().empty());
    Prepared p;
    HttpRequest request("https://example.com/upload");
    request.body =
        RequestBody::multipart("xyz", {MultipartPart{"f", "f.txt", std::nullopt, MultipartPart::File{fifo.path()}}});
    auto prepared = p.prepare(request);
    // Unlike in the earlier FIFO test, no descriptor is held open here, so an open that waits for
    // a writer would need the helper to release it. The refusal alone would not show that; this
    // flag does.
    EXPECT_FALSE(fifo.had_to_let_an_opener_go());
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().display(), fifo.path() + " is not a regular file");
}

// The length of a file part is taken when the body is prepared; a file
// that grows before it is sent gives that many bytes, so the parts after it
// and the closing delimiter still come where the length says.
TEST(PrepareRequest, MultipartFileThatGrewKeepsItsParts) {
    const std::string path = "vesk-multipart-grown-" + std::to_string(::getpid());
    std::ofstream(path, std::ios::binary) << "abc";
    Prepared p;
    HttpRequest request("https://example.com/upload");
    request.body = RequestBody::multipart("xyz", {MultipartPart{"f", "f.txt", std::nullopt, MultipartPart::File{path}},
                                                  MultipartPart{"b", std::nullopt, std::nullopt, testing::bytes_of("after")}});
    auto prepared = p.prepare(request);
    ASSERT_TRUE(prepared);
    // The file now has 6 bytes, but the length was computed with 3. Sending all 6 would push the
    // end of the body past that length, and the closing "--xyz--" and its line break would be cut
    // to "--xyz-".
    std::ofstream(path, std::ios::binary | std::ios::app) << "def";
    // Reads the stream after the file has grown; the expected text therefore has "abc" without
    // "def", and the second part follows in full.
    const std::string body = read_stream(prepared->body);
    std::filesystem::remove(path);
    const std::string expected =
        "--xyz\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f.txt\"\r\n\r\nabc\r\n"
        "--xyz\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\nafter\r\n--xyz--\r\n";
    EXPECT_EQ(std::get<PreparedBody::Stream>(prepared->body.content).length, expected.size());
    EXPECT_EQ(body, expected);
}

// Uses a backend of its own and the public send, to show that the refusals tested above take
// effect on that path as well.
TEST(PrepareRequest, RefusedRequestStartsNoTransfer) {
    auto backend = std::make_shared<FakeBackend>();
    ClientConfig config;
    config.backend = backend;
    HttpClient client = HttpClient::build(config);
    // One request is refused for its scheme, the other for the blank in a header name, so two
    // different checks are covered.
    for (HttpRequest request : {HttpRequest("gopher://x/"), HttpRequest("https://x/").header("A B", "c")}) {
        ResponseFuture future = client.send(request);
        // A single poll must already give the error. The waker is an empty one and nothing runs an
        // executor, so a future that was still pending would fail the assertion below.
        auto result = future.poll(vesk_async::Waker());
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result);
    }
    // Counts over both requests: neither refusal may have started an exchange on the backend.
    EXPECT_EQ(backend->count(), 0u);
}

}  // namespace
}  // namespace vesk_part_http
