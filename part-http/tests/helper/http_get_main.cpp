// Fetches the URL given as its one argument over libcurl with a client of
// the default configuration (and a deadline, so a broken test ends) and
// prints one line: the status and the body, or "error: " and the error's
// text. The tests start it with the variables they choose, such as a proxy,
// which a test program may not set for itself while its threads run.
#include <chrono>
#include <cstdio>
#include <string>

#include "vesk/async/local_executor.h"
#include "vesk/part_http/client/http_client.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    vesk_part_http::ClientConfig config;
    config.total_timeout = std::chrono::seconds(20);
    const vesk_part_http::HttpClient client = vesk_part_http::HttpClient::build(std::move(config));
    vesk_async::LocalExecutor executor;
    auto result = executor.block_on(client.send(vesk_part_http::HttpRequest(argv[1])));
    if (result) std::printf("%u %s\n", unsigned{result->status}, result->text().c_str());
    else std::printf("error: %s\n", result.error().display().c_str());
    return 0;
}
