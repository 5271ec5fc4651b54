// Prints every host name read from standard input, one per line, with a tab
// and its public-suffix length, so the compiled matcher can be held against
// other lists of hosts and other implementations. Each line is looked up
// byte for byte as given (without its line break): no lower-casing, no
// stripping of a final dot.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "vesk/part_http/public_suffix/public_suffix.h"

namespace {

// Standard output closed, on a full disk, or a pipe whose reader left while
// SIGPIPE is ignored: said once, with status 1, rather than an exception
// out of main and an abort.
int cannot_write() {
    std::fprintf(stderr, "public-suffix-len: cannot write standard output: %s\n", std::strerror(errno));
    return 1;
}

}  // namespace

int main() {
    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t got = 0;
    std::string out;
    while ((got = ::getline(&line, &capacity, stdin)) >= 0) {
        std::string_view host(line, static_cast<std::size_t>(got));
        if (host.ends_with('\n')) host.remove_suffix(1);
        if (host.ends_with('\r')) host.remove_suffix(1);
        vesk_part_http::LabelIter labels(host);
        out.clear();
        fmt::format_to(std::back_inserter(out), "{}\t{}\n", host, vesk_part_http::public_suffix_len(labels));
        if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) {
            std::free(line);
            return cannot_write();
        }
    }
    std::free(line);
    if (std::ferror(stdin)) {
        std::fputs("public-suffix-len: cannot read standard input\n", stderr);
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : cannot_write();
}
