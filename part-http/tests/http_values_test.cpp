/*
 * Checks the plain values of the HTTP client without sending anything: error texts, method names,
 * request defaults and copying, lossy response text and body sizes. The tests share no state and
 * can run in any order. Several of them pin details that callers can see, such as exact wording
 * and enum order, so a change there has to be made in both places.
 */
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vesk/part_http/client/backend.h"
#include "vesk/part_http/client/http_error.h"
#include "vesk/part_http/client/http_request.h"
#include "vesk/part_http/client/http_response.h"

namespace vesk_part_http {
namespace {

TEST(HttpValues, ErrorsDisplayTheirTexts) {
    struct Case { HttpError error; const char* text; };
    // Both display() and the fmt formatter must give the same text. A TLS error puts a prefix
    // before its detail, while other() shows its text bare, so an empty detail displays as
    // nothing.
    for (const Case& c : {
             Case{HttpError::bad_url("ht!tp://x"), "bad url: ht!tp://x"},
             Case{HttpError::timed_out(), "request timed out"},
             Case{HttpError::dns_failed(), "host name resolution failed"},
             Case{HttpError::connect_failed(), "connection failed"},
             Case{HttpError::network_restricted(NetworkRestriction::Expensive), "network restricted (Expensive)"},
             Case{HttpError::network_restricted(NetworkRestriction::Constrained), "network restricted (Constrained)"},
             Case{HttpError::tls("bad certificate"), "TLS failure: bad certificate"},
             Case{HttpError::other("disk full"), "disk full"},
             Case{HttpError::other(""), ""},
             Case{HttpError::cancelled(), "request cancelled"},
             Case{HttpError::unsupported(), "not supported on this platform"},
             Case{HttpError::too_many_redirects(), "too many redirects"},
         }) {
        EXPECT_EQ(c.error.display(), c.text);
        EXPECT_EQ(fmt::format("{}", c.error), c.text);
    }
}

TEST(HttpValues, MethodsHaveTheirWireNames) {
    const char* names[] = {"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS", "PROPFIND",
                           "PROPPATCH", "MKCOL", "COPY", "MOVE", "LOCK", "UNLOCK", "REPORT"};
    // Casting the index ties the names to the enum's numeric order: value 7 must be PROPFIND.
    // Inserting or reordering methods breaks this, while one added at the end goes unchecked until
    // the list and the bound grow.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(wire_name(static_cast<HttpMethod>(i)), names[i]);
}

TEST(HttpValues, RequestDefaultsAndAppendedHeaders) {
    HttpRequest request = HttpRequest("https://tiles.example/0/0/0.pbf")
                              .header("Accept", "*/*")
                              .header("Range", "bytes=0-99")
                              .header("range", "bytes=5-9");
    EXPECT_EQ(request.method, HttpMethod::Get);
    EXPECT_TRUE(std::holds_alternative<RequestBody::Empty>(request.body.content));
    EXPECT_FALSE(request.connect_timeout || request.timeout || request.progress);
    EXPECT_TRUE(request.allow_expensive && request.allow_constrained);
    // Appended last, nothing replaced or validated.
    EXPECT_EQ(request.headers, (Headers{{"Accept", "*/*"}, {"Range", "bytes=0-99"}, {"range", "bytes=5-9"}}));
}

TEST(HttpValues, CopiesShareBytesAndStreamsButNotLists) {
    // Never actually read; it only gives the stream body a reader that can be taken.
    struct OneShot final : BodyReader {
        StreamRead read(std::span<std::uint8_t>) override { return {}; }
    };
    HttpRequest bytes("http://a/");
    bytes.body = RequestBody::bytes("payload");
    // Called on a named request, header() adds to a copy and leaves the original's list empty, as
    // checked below.
    HttpRequest copy = bytes.header("X", "1");
    EXPECT_EQ(std::get<RequestBody::InMemory>(copy.body.content).bytes,
              std::get<RequestBody::InMemory>(bytes.body.content).bytes);
    EXPECT_TRUE(bytes.headers.empty());

    HttpRequest streamed("http://a/");
    streamed.body = RequestBody::stream(10, std::make_unique<OneShot>());
    HttpRequest attempt = streamed;
    // The first attempt that reads takes the reader; the next finds none.
    EXPECT_NE(std::get<RequestBody::Stream>(attempt.body.content).reader->take(), nullptr);
    // The copies share one reader slot, so taking through the attempt also empties the original.
    EXPECT_EQ(std::get<RequestBody::Stream>(streamed.body.content).reader->take(), nullptr);
}

TEST(HttpValues, ResponseTextIsLossy) {
    HttpResponse response;
    EXPECT_EQ(response.text(), "");
    // Holds a byte that is never valid in UTF-8, then the first two bytes of a three-byte sequence
    // cut short.
    const std::string raw = "ok \xff \xe2\x82";
    response.body.assign(raw.begin(), raw.end());
    // The cut sequence becomes one replacement character, not one per byte. The text grows to 10
    // bytes while the stored body keeps its 7.
    EXPECT_EQ(response.text(), "ok \xef\xbf\xbd \xef\xbf\xbd");
    EXPECT_EQ(response.body.size(), raw.size());
}

TEST(HttpValues, PreparedBodySizes) {
    EXPECT_EQ(PreparedBody{}.size(), 0u);
    EXPECT_EQ((PreparedBody{PreparedBody::InMemory{std::make_shared<const Bytes>(Bytes(12))}}.size()), 12u);
    EXPECT_EQ((PreparedBody{PreparedBody::File{"/x", 700}}.size()), 700u);
    // A stream of unknown length reports 0, just like an empty body, so a size of 0 does not prove
    // there is nothing to send.
    EXPECT_EQ((PreparedBody{PreparedBody::Stream{std::nullopt, nullptr}}.size()), 0u);
    EXPECT_EQ((PreparedBody{PreparedBody::Stream{99, nullptr}}.size()), 99u);
}

}  // namespace
}  // namespace vesk_part_http
