// The options each start sets, recorded by a wrapped `curl_easy_setopt`
// that forwards every call to the real library. The worker's turns run on
// the test's thread and no transfer is performed.
#include <cstdarg>

#include <gtest/gtest.h>

#include "linux/curl_worker.h"

namespace vesk_part_http {
namespace {

using detail::CurlLibrary;
using detail::CurlWorker;

// One call to easy_setopt, with its argument turned into text so that rows can be compared as
// strings. The result is the real library's answer, not an assumed success.
struct Recorded {
    CURL* easy;
    CURLoption option;
    std::string value;
    CURLcode result;
};

// Globals because the recorders are called through plain C function pointers and cannot carry a
// fixture. They have no lock, which holds only while the worker's turns stay on the test's thread.
std::vector<Recorded> g_recorded;
std::vector<CURL*> g_cleaned;
// Must be set before the wrapped table is used, since both recorders forward through it.
const CurlLibrary* g_real = nullptr;

// Lists the options whose pointer is read as a C string. Another string option that a test wants
// to compare by value must be added here, or it will be recorded as "pointer".
bool is_text_option(CURLoption option) {
    for (CURLoption text : {CURLOPT_URL, CURLOPT_CUSTOMREQUEST, CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR,
                            CURLOPT_SSLCERTTYPE, CURLOPT_KEYPASSWD})
        if (option == text) return true;
    return false;
}

// Reads the argument as the option's number says libcurl will, records it
// and hands exactly that to the real library.
CURLcode recording_setopt(CURL* easy, CURLoption option, ...) {
    // A variadic argument must be read with the type it was passed as, and libcurl encodes that
    // type in the option's number range. CURLOPT_NOSIGNAL is 99, below 10000, so it is read as a
    // long; CURLOPT_INFILESIZE_LARGE is 30115, so it is read as a curl_off_t.
    va_list args;
    va_start(args, option);
    std::string value;
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        long v = va_arg(args, long);
        value = std::to_string(v);
        result = g_real->fn.easy_setopt(easy, option, v);
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        curl_off_t v = va_arg(args, curl_off_t);
        value = std::to_string(v);
        result = g_real->fn.easy_setopt(easy, option, v);
    } else if (option >= CURLOPTTYPE_FUNCTIONPOINT && option < CURLOPTTYPE_OFF_T) {
        auto v = va_arg(args, curl_write_callback);
        value = "function";
        result = g_real->fn.easy_setopt(easy, option, v);
    } else if (option >= CURLOPTTYPE_BLOB) {
        auto* blob = va_arg(args, curl_blob*);
        // The suffix shows whether libcurl was told to take its own copy of the bytes. Without
        // that flag the caller would have to keep the buffer alive for as long as the handle uses
        // it.
        value = "blob " + std::to_string(blob->len) + (blob->flags == CURL_BLOB_COPY ? " copy" : "");
        result = g_real->fn.easy_setopt(easy, option, blob);
    } else if (option == CURLOPT_HTTPHEADER) {
        auto* list = va_arg(args, curl_slist*);
        // Joins the headers with "|" in list order, so two entries become "A: 1|E: 5".
        for (auto* item = list; item; item = item->next) value += (value.empty() ? "" : "|") + std::string(item->data);
        result = g_real->fn.easy_setopt(easy, option, list);
    } else {
        void* v = va_arg(args, void*);
        // Text is copied at once, because the caller's buffer may be gone when the test compares
        // it.
        value = is_text_option(option) ? std::string(static_cast<const char*>(v)) : "pointer";
        result = g_real->fn.easy_setopt(easy, option, v);
    }
    va_end(args);
    // Refused options are recorded too, which lets a test check that each result was CURLE_OK.
    g_recorded.push_back({easy, option, value, result});
    return result;
}

// The address is kept only to be counted. It must not be used as a handle afterwards, since the
// next line frees it.
void recording_cleanup(CURL* easy) {
    g_cleaned.push_back(easy);
    g_real->fn.easy_cleanup(easy);
}

// A valid stream that ends on its first read with zero bytes. It serves where a test needs a body
// of unknown length but not its content.
class EndReader final : public BodyReader {
public:
    StreamRead read(std::span<std::uint8_t>) override { return {StreamRead::Kind::End, 0, {}}; }
};

// Returns false and never runs the function it is given, so queued commands are handled only when
// a test calls run_queued_commands.
bool never_start(const std::string&, vesk_async::OnceFunction<void()>) { return false; }

class CurlOptions : public ::testing::Test {
protected:
    // g_real comes first because the wrapped table is copied from it. If the library is not
    // loaded, the assertion leaves this function early and worker stays null.
    static void SetUpTestSuite() {
        g_real = &detail::curl_library();
        ASSERT_TRUE(g_real->loaded);
        // Only the copy gets the two recorders. The table behind g_real keeps the real functions,
        // so forwarding does not call the recorder again. It is static because the worker is given
        // its address and outlives this function.
        static CurlLibrary wrapped = [] {
            CurlLibrary lib = *g_real;
            lib.fn.easy_setopt = recording_setopt;
            lib.fn.easy_cleanup = recording_cleanup;
            return lib;
        }();
        // Never destroyed, like the process's own worker: its multi handle
        // lives as long as the process.
        static CurlWorker* shared = new CurlWorker(&wrapped, never_start);
        worker = shared;
    }

    void SetUp() override {
        g_recorded.clear();
        g_cleaned.clear();
    }

    // An empty failure normally means the start left a transfer in the worker. A set one holds the
    // error that the exchange sink received.
    struct Started {
        std::vector<Recorded> options;
        std::optional<HttpError> failure;
    };

    // Runs one start and returns the options it set, then cancels it.
    Started start(PreparedRequest request, BackendOptions options = {}) {
        // Shared with the sink's lambda, which may be kept longer than this call, so a reference
        // to a local variable would not be enough.
        auto failure = std::make_shared<std::optional<HttpError>>();
        std::uint64_t id = detail::next_request_id();
        detail::TransferSpec spec{std::move(request), options.client_certificate, options.total_timeout, id,
                                  make_exchange_sink([failure](ExchangeEvent e) {
                                      if (auto* f = std::get_if<Failed>(&e)) *failure = f->error;
                                  }),
                                  nullptr, false};
        worker->submit(detail::StartCommand{std::move(spec)});
        // The submitted start is carried out here, on this thread, so the options are complete
        // once the call returns.
        worker->run_queued_commands();
        // Copied before the cancel below, so nothing done while cancelling can appear among the
        // start's options.
        Started started{g_recorded, std::nullopt};
        // A transfer that is still known has started and must be cancelled, or it would stay in
        // the worker shared with later tests. One that is gone has already failed, and the sink
        // holds the reason.
        if (worker->find_transfer(id)) {
            worker->submit(detail::CancelCommand{id});
            worker->run_queued_commands();
        } else {
            started.failure = *failure;
        }
        // Lets a test call start several times and see one start's options each time. g_cleaned is
        // left alone, so a test that counts handles clears it itself.
        g_recorded.clear();
        return started;
    }

    // Returns the last value recorded, matching libcurl, where a later setting replaces an earlier
    // one. An empty result means the option was never set, which differs from being set to "0".
    static std::optional<std::string> value(const Started& s, CURLoption option) {
        std::optional<std::string> found;
        for (const auto& r : s.options)
            if (r.option == option) found = r.value;
        return found;
    }

    static PreparedRequest request(std::string method, PreparedBody body = {}) {
        PreparedRequest r;
        r.method = std::move(method);
        r.url = "http://127.0.0.1:9/options";
        r.body = std::move(body);
        return r;
    }

    static PreparedBody bytes(std::string_view text) {
        return PreparedBody{PreparedBody::InMemory{std::make_shared<const Bytes>(text.begin(), text.end())}};
    }

    // Static because the whole suite shares one worker; each test must therefore leave it without
    // transfers.
    inline static CurlWorker* worker = nullptr;
};

TEST_F(CurlOptions, EveryTransferStartsWithTheCommonRowsInOrder) {
    Started s = start(request("GET"));
    ASSERT_FALSE(s.failure);
    std::vector<CURLoption> first;
    // The second bound keeps a start that set fewer than six options from reading past the end;
    // the comparison below then fails with a readable difference.
    for (std::size_t i = 0; i < 6 && i < s.options.size(); ++i) first.push_back(s.options[i].option);
    EXPECT_EQ(first, (std::vector<CURLoption>{CURLOPT_URL, CURLOPT_NOSIGNAL, CURLOPT_FOLLOWLOCATION,
                                              CURLOPT_HEADERFUNCTION, CURLOPT_HEADERDATA, CURLOPT_CONNECTTIMEOUT_MS}));
    const std::pair<CURLoption, const char*> rows[] = {
        {CURLOPT_URL, "http://127.0.0.1:9/options"},
        {CURLOPT_NOSIGNAL, "1"},
        {CURLOPT_FOLLOWLOCATION, "0"},
        {CURLOPT_PROTOCOLS_STR, "http,https"},
        {CURLOPT_REDIR_PROTOCOLS_STR, "http,https"},
        {CURLOPT_SUPPRESS_CONNECT_HEADERS, "1"},
        {CURLOPT_BUFFERSIZE, "65536"},
        {CURLOPT_LOW_SPEED_LIMIT, "1"},
        {CURLOPT_HTTP_VERSION, "4"},
        {CURLOPT_NOPROGRESS, "0"},
        {CURLOPT_WRITEFUNCTION, "function"},
        {CURLOPT_XFERINFOFUNCTION, "function"},
    };
    for (const auto& [option, expected] : rows) EXPECT_EQ(value(s, option), expected) << option;
    // The real library must have accepted each option, so one unknown to the installed version is
    // caught here.
    for (const auto& r : s.options) EXPECT_EQ(r.result, CURLE_OK) << r.option;
}

TEST_F(CurlOptions, TimeoutsInMillisecondsAndWholeSeconds) {
    struct Row {
        std::chrono::nanoseconds connect;
        std::optional<std::chrono::nanoseconds> total;
        const char* connect_ms;
        const char* low_speed;
        std::optional<std::string> total_ms;
        // The request's own limit, which replaces the backend's.
        std::optional<std::chrono::nanoseconds> request_timeout = std::nullopt;
    };
    using namespace std::chrono_literals;
    // Both units round down, and the low speed time is at least one second. 1999999999ns gives
    // "1999" milliseconds and "1" second, 500ms gives "500" and "1", and 1500us gives a total of
    // "1". A request's own timeout wins whether longer or shorter than the backend's: 120s over 1s
    // gives "120000", 2s over 90s gives "2000".
    const Row rows[] = {
        {500ms, std::nullopt, "500", "1", std::nullopt},
        {30s, std::nullopt, "30000", "30", std::nullopt},
        {1999999999ns, 90s, "1999", "1", "90000"},
        {0ns, 1500us, "0", "1", "1"},
        {30s, 1s, "30000", "30", "120000", 120s},
        {30s, 90s, "30000", "30", "2000", 2s},
        {30s, std::nullopt, "30000", "30", "45000", 45s},
    };
    for (const auto& row : rows) {
        PreparedRequest r = request("GET");
        r.connect_timeout = row.connect;
        r.timeout = row.request_timeout;
        BackendOptions options;
        options.total_timeout = row.total;
        Started s = start(std::move(r), options);
        EXPECT_EQ(value(s, CURLOPT_CONNECTTIMEOUT_MS), row.connect_ms);
        EXPECT_EQ(value(s, CURLOPT_LOW_SPEED_TIME), row.low_speed);
        // For a row with no limit this demands that the option was never set, not that it was set
        // to zero.
        EXPECT_EQ(value(s, CURLOPT_TIMEOUT_MS), row.total_ms);
    }
}

TEST_F(CurlOptions, MethodRules) {
    // Options in set must have the given value; options in unset must not have been touched at
    // all, even with a neutral value.
    struct Row {
        const char* method;
        PreparedBody body;
        std::map<CURLoption, std::string> set;
        std::vector<CURLoption> unset;
    };
    // An upload makes libcurl send PUT, so a GET or PROPFIND with a body also needs its name as a
    // custom request, while PUT with a body does not. A POST without a body still posts, with size
    // 0. HEAD ignores its body, so no read function is set.
    const Row rows[] = {
        {"GET", {}, {}, {CURLOPT_CUSTOMREQUEST, CURLOPT_UPLOAD, CURLOPT_POST, CURLOPT_NOBODY, CURLOPT_READFUNCTION}},
        {"GET", bytes("abc"),
         {{CURLOPT_UPLOAD, "1"}, {CURLOPT_INFILESIZE_LARGE, "3"}, {CURLOPT_CUSTOMREQUEST, "GET"},
          {CURLOPT_READFUNCTION, "function"}},
         {CURLOPT_POST}},
        {"PUT", {}, {{CURLOPT_CUSTOMREQUEST, "PUT"}}, {CURLOPT_UPLOAD}},
        {"PUT", bytes("abcd"), {{CURLOPT_UPLOAD, "1"}, {CURLOPT_INFILESIZE_LARGE, "4"}}, {CURLOPT_CUSTOMREQUEST}},
        {"POST", {}, {{CURLOPT_POST, "1"}, {CURLOPT_POSTFIELDSIZE_LARGE, "0"}, {CURLOPT_READFUNCTION, "function"}},
         {CURLOPT_UPLOAD, CURLOPT_CUSTOMREQUEST}},
        {"POST", bytes("hello"), {{CURLOPT_POST, "1"}, {CURLOPT_POSTFIELDSIZE_LARGE, "5"}}, {CURLOPT_UPLOAD}},
        {"HEAD", bytes("ignored"), {{CURLOPT_NOBODY, "1"}}, {CURLOPT_UPLOAD, CURLOPT_POST, CURLOPT_READFUNCTION}},
        {"DELETE", {}, {{CURLOPT_CUSTOMREQUEST, "DELETE"}}, {CURLOPT_UPLOAD}},
        {"PROPFIND", bytes("<x/>"), {{CURLOPT_UPLOAD, "1"}, {CURLOPT_CUSTOMREQUEST, "PROPFIND"}}, {}},
        {"post", {}, {{CURLOPT_CUSTOMREQUEST, "post"}}, {CURLOPT_POST}},  // names compare exactly
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.method);
        Started s = start(request(row.method, row.body));
        // Stops the whole test at the first start that fails, because the checks below would only
        // repeat that failure.
        ASSERT_FALSE(s.failure) << s.failure->display();
        for (const auto& [option, expected] : row.set) EXPECT_EQ(value(s, option), expected) << option;
        for (CURLoption option : row.unset) EXPECT_EQ(value(s, option), std::nullopt) << option;
    }

    // A stream of unknown length posts with size -1 (sent chunked).
    PreparedBody stream{PreparedBody::Stream{
        std::nullopt, std::make_shared<SharedBodyReader>(std::make_unique<EndReader>())}};
    EXPECT_EQ(value(start(request("POST", stream)), CURLOPT_POSTFIELDSIZE_LARGE), "-1");
}

TEST_F(CurlOptions, HeadersAndClientCertificate) {
    PreparedRequest r = request("GET");
    // The explicit length 3 keeps the NUL inside the value; from the literal alone the string
    // would end at "x". B and C must be dropped, since a NUL would cut the C string short and a
    // line break would begin another header line. A and E around them must survive in order.
    r.headers = {{"A", "1"}, {"B", std::string("x\0y", 3)}, {"C", "a\r\nD: injected"}, {"E", "5"}};
    BackendOptions options;
    options.client_certificate = ClientCertificate{"secret", std::make_shared<const Bytes>(Bytes(100, 7))};
    Started s = start(std::move(r), options);
    EXPECT_EQ(value(s, CURLOPT_HTTPHEADER), "A: 1|E: 5");
    EXPECT_EQ(value(s, CURLOPT_SSLCERT_BLOB), "blob 100 copy");
    EXPECT_EQ(value(s, CURLOPT_SSLCERTTYPE), "P12");
    EXPECT_EQ(value(s, CURLOPT_KEYPASSWD), "secret");
    // The certificate rows come last, after the header list.
    ASSERT_GE(s.options.size(), 4u);
    // The fourth row from the end being the header list leaves exactly three after it: blob, type
    // and password. The size check above keeps the unsigned subtraction from wrapping.
    EXPECT_EQ(s.options[s.options.size() - 4].option, CURLOPT_HTTPHEADER);

    // libcurl reads the password as a C string and would see only "se". The expected result is
    // that the password option is left out while the certificate itself is still set.
    options.client_certificate->password = std::string("se\0cret", 7);
    Started nul_password = start(request("GET"), options);
    EXPECT_EQ(value(nul_password, CURLOPT_SSLCERT_BLOB), "blob 100 copy");
    EXPECT_EQ(value(nul_password, CURLOPT_KEYPASSWD), std::nullopt);
    EXPECT_EQ(value(start(request("GET")), CURLOPT_HTTPHEADER), std::nullopt);
}

TEST_F(CurlOptions, FailedStartsReleaseTheEasyHandle) {
    // Built over a null reader, this behaves like a stream whose reader has already been taken,
    // and the start is expected to report it as sent.
    PreparedBody taken{PreparedBody::Stream{8, std::make_shared<SharedBodyReader>(nullptr)}};
    struct Row {
        const char* name;
        PreparedRequest request;
        HttpError error;
    };
    PreparedRequest nul_url = request("GET");
    // The length 21 covers 19 characters of address, the NUL and the "x" after it. The error must
    // carry this full text, not the part before the NUL.
    nul_url.url = std::string("http://127.0.0.1:9/\0x", 21);
    const Row rows[] = {
        {"stream already taken", request("POST", taken), HttpError::other("the request body stream was already sent")},
        {"missing file", request("PUT", PreparedBody{PreparedBody::File{"/nonexistent/vesk/body", 4}}),
         HttpError::other("No such file or directory")},
        {"URL with NUL", nul_url, HttpError::bad_url(nul_url.url)},
        {"method with NUL", request(std::string("PU\0T", 4), bytes("x")), HttpError::unsupported()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // start does not clear this list, so without this line the count below would include
        // handles from earlier rows.
        g_cleaned.clear();
        Started s = start(row.request);
        EXPECT_EQ(s.failure, row.error);
        // Exactly one cleanup: none would mean a leaked handle, and two would mean it was freed
        // twice. All four errors are expected to release a handle that had already been created.
        EXPECT_EQ(g_cleaned.size(), 1u);
        EXPECT_EQ(worker->transfer_count(), 0u);
    }
}

}  // namespace
}  // namespace vesk_part_http
