#include "vesk/platform_linux/dbus/connection.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include <fmt/format.h>

#include "detail/connection_record.h"
#include "detail/text.h"
#include "vesk/process/log.h"

namespace vesk_platform_linux {

using vesk_process::Err;
using vesk_process::Result;
using vesk_process::Status;
using vesk_process::Unit;

namespace {

constexpr std::string_view kBusName = "org.freedesktop.DBus";

}  // namespace

namespace detail {

ReplySender& ReplySender::operator=(ReplySender&& other) noexcept {
    if (this != &other) {
        disconnect();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

void ReplySender::send(DbusMessage message) {
    if (!channel_) return;
    {
        std::lock_guard lock(channel_->mutex);
        channel_->message = std::move(message);
    }
    channel_->ready.notify_all();
    channel_.reset();
}

void ReplySender::disconnect() {
    if (!channel_) return;
    {
        std::lock_guard lock(channel_->mutex);
        channel_->disconnected = true;
    }
    channel_->ready.notify_all();
    channel_.reset();
}

ConnectionRecord::~ConnectionRecord() {
    ::shutdown(shutdown_fd, SHUT_RDWR);
    ::close(shutdown_fd);
    ::close(writer_fd);
}

bool PendingReply::accepts(const std::optional<std::string>& reply_sender) const {
    return answerer.empty() || !reply_sender || *reply_sender == answerer ||
           *reply_sender == kBusName;
}

void mark_closed(ConnectionRecord& record) {
    std::unordered_map<std::uint32_t, PendingReply> dropped;
    {
        std::lock_guard lock(record.state_mutex);
        record.state.closed = true;
        dropped.swap(record.state.pending_replies);
    }
    // Nothing reads the socket any more: the bus must see the connection end
    // too, or it keeps the names it owns and queues calls for it that are
    // never answered. The descriptors stay open until the record goes.
    ::shutdown(record.shutdown_fd, SHUT_RDWR);
    // `dropped` goes out of scope here, outside the lock, waking every caller.
}

}  // namespace detail

namespace {

constexpr std::string_view kBusPath = "/org/freedesktop/DBus";
constexpr std::string_view kBusInterface = "org.freedesktop.DBus";
constexpr std::string_view kReaderThreadName = "vesk-platform-linux";

DbusError last_os_error() { return DbusError::socket(std::error_code(errno, std::system_category())); }

DbusError bus_timed_out() {
    return DbusError::socket(std::make_error_code(std::errc::timed_out), "timed out waiting for the bus");
}

// A receive that failed. The handshake's reads carry a receive timeout, which
// the system reports as "try again": say what happened instead.
DbusError read_error() {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return bus_timed_out();
    return last_os_error();
}

DbusError invalid_data(std::string text) {
    return DbusError::socket(std::make_error_code(std::errc::bad_message), std::move(text));
}

// Closes a descriptor when it goes out of scope, unless released.
class FdGuard {
public:
    explicit FdGuard(int fd = -1) : fd_(fd) {}
    FdGuard(FdGuard&& other) noexcept : fd_(other.release()) {}
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    FdGuard& operator=(FdGuard&&) = delete;
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

Status<DbusError> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err(last_os_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return Unit{};
}

// The receive timeout of the handshake, when it is under way.
using ReceiveTimeout = std::optional<std::chrono::milliseconds>;

// When a receive or connect first tried now gives up, for one under `timeout`.
std::optional<std::chrono::steady_clock::time_point> wait_deadline(const ReceiveTimeout& timeout) {
    if (!timeout || timeout->count() <= 0) return std::nullopt;
    return std::chrono::steady_clock::now() + *timeout;
}

// Whether a receive or connect that a signal interrupted is tried again.
// The system never restarts either under a timeout, and each new try waits
// the whole timeout afresh: under a steady run of signals (a profiler's,
// many a second) a silent bus would never time out. So one is tried again
// only until its timeout, counted from its first try, has passed.
bool try_again_after_signal(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
    return !deadline || std::chrono::steady_clock::now() < *deadline;
}

Status<DbusError> read_exact(int fd, std::uint8_t* out, std::size_t length, const ReceiveTimeout& timeout) {
    std::size_t done = 0;
    auto deadline = wait_deadline(timeout);
    while (done < length) {
        const ssize_t n = ::recv(fd, out + done, length - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                if (try_again_after_signal(deadline)) continue;
                return Err(bus_timed_out());
            }
            return Err(read_error());
        }
        deadline = wait_deadline(timeout);
        if (n == 0) {
            return Err(DbusError::socket(std::make_error_code(std::errc::connection_aborted),
                                         "unexpected end of stream"));
        }
        done += static_cast<std::size_t>(n);
    }
    return Unit{};
}

std::uint32_t header_u32(const std::uint8_t* p, bool big_endian) {
    if (big_endian) {
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
               (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    }
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) |
           std::uint32_t{p[0]};
}

// The buffer of a message being read grows with what has arrived, by at
// most this much beyond it: a header may declare 128 MiB and send nothing.
constexpr std::size_t kFirstReadChunk = 64u * 1024u;

// Reads the bytes of exactly one message: 16 bytes of fixed header, then the
// rest into one buffer whose size the limits bound, grown as bytes arrive.
Result<std::vector<std::uint8_t>, DbusError> read_message_bytes(int fd, const ReceiveTimeout& timeout = {}) {
    std::uint8_t head[16];
    auto got = read_exact(fd, head, sizeof head, timeout);
    if (!got) return Err(std::move(got).error());
    if (head[0] != 'l' && head[0] != 'B') return Err(invalid_data("unknown byte order mark"));
    const bool big_endian = head[0] == 'B';
    const std::uint64_t body_length = header_u32(head + 4, big_endian);
    const std::uint64_t fields_length = header_u32(head + 12, big_endian);
    const std::uint64_t total = 16 + ((fields_length + 7) & ~std::uint64_t{7}) + body_length;
    if (body_length > kMaxMessageLength || fields_length > kMaxMessageLength ||
        total > kMaxMessageLength) {
        return Err(invalid_data("message too long"));
    }
    const auto size = static_cast<std::size_t>(total);
    std::vector<std::uint8_t> bytes(head, head + sizeof head);
    while (bytes.size() < size) {
        // Doubling keeps the copies linear in the message size; the buffer
        // is never more than twice what has arrived (plus the first chunk).
        const std::size_t done = bytes.size();
        const std::size_t next = std::min(size, std::max(2 * done, kFirstReadChunk));
        bytes.resize(next);
        auto got = read_exact(fd, bytes.data() + done, next - done, timeout);
        if (!got) return Err(std::move(got).error());
    }
    return bytes;
}

// A socket's receive (SO_RCVTIMEO) or send (SO_SNDTIMEO) timeout; 0 lifts it.
Status<DbusError> set_socket_timeout(int fd, int option, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
    if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) return Err(last_os_error());
    return Unit{};
}

Status<DbusError> set_receive_timeout(int fd, std::chrono::milliseconds timeout) {
    return set_socket_timeout(fd, SO_RCVTIMEO, timeout);
}

Status<DbusError> set_send_timeout(int fd, std::chrono::milliseconds timeout) {
    return set_socket_timeout(fd, SO_SNDTIMEO, timeout);
}

// One SASL reply line, read a byte at a time so that nothing after the line
// is consumed.
Result<std::string, DbusError> read_sasl_line(int fd, const ReceiveTimeout& timeout) {
    std::string line;
    while (true) {
        char c = 0;
        const auto deadline = wait_deadline(timeout);
        ssize_t n = ::recv(fd, &c, 1, 0);
        while (n < 0 && errno == EINTR && try_again_after_signal(deadline)) n = ::recv(fd, &c, 1, 0);
        if (n < 0) {
            if (errno == EINTR) return Err(bus_timed_out());
            return Err(read_error());
        }
        if (n == 0) return Err(DbusError::closed());
        line.push_back(c);
        if (line.size() >= 2 && line.ends_with("\r\n")) {
            line.resize(line.size() - 2);
            break;
        }
        if (line.size() > 1024) return Err(DbusError::authentication("overlong reply line"));
    }
    if (!detail::is_valid_utf8(line)) return Err(DbusError::authentication("reply is not text"));
    return line;
}

bool is_acceptance(std::string_view line) { return line == "OK" || line.starts_with("OK "); }

std::optional<std::uint32_t> proc_self_owner() {
    struct stat st{};
    if (::stat("/proc/self", &st) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(st.st_uid);
}

Status<DbusError> authenticate(int fd, const ReceiveTimeout& timeout) {
    auto sent = write_all(fd, std::string_view("\0", 1));
    if (!sent) return sent;
    sent = write_all(fd, sasl_external_command(proc_self_owner()));
    if (!sent) return sent;
    auto line = read_sasl_line(fd, timeout);
    if (!line) return Err(std::move(line).error());
    if (*line == "DATA" || line->starts_with("DATA ")) {
        sent = write_all(fd, "DATA\r\n");
        if (!sent) return sent;
        line = read_sasl_line(fd, timeout);
        if (!line) return Err(std::move(line).error());
    }
    if (!is_acceptance(*line)) {
        (void)write_all(fd, "CANCEL\r\n");
        return Err(DbusError::authentication(*line));
    }
    return write_all(fd, "BEGIN\r\n");
}

Result<std::string, DbusError> send_hello(int writer_fd, int reader_fd, const ReceiveTimeout& timeout) {
    DbusMessage hello = DbusMessage::method_call(std::string(kBusName), std::string(kBusPath),
                                                 std::string(kBusInterface), "Hello", {});
    hello.serial = 1;
    auto bytes = hello.encode();
    if (!bytes) return Err(std::move(bytes).error());
    auto written = write_all(writer_fd, *bytes);
    if (!written) return Err(std::move(written).error());
    while (true) {
        auto raw = read_message_bytes(reader_fd, timeout);
        if (!raw) return Err(std::move(raw).error());
        auto message = parse_message(*raw);
        if (!message) return Err(std::move(message).error());
        if (message->reply_serial != 1u) continue;
        if (message->message_type == MessageType::Error) {
            return Err(DbusError::remote(message->error_name.value_or(""), ""));
        }
        if (message->body.empty() || !message->body.front().is<DbusValue::String>()) {
            return Err(DbusError::protocol("Hello returned no name"));
        }
        const std::string& name = message->body.front().get_if<DbusValue::String>()->text;
        if (!name.starts_with(':') || !is_valid_bus_name(name)) {
            return Err(DbusError::protocol(fmt::format("Hello returned an invalid unique name {}",
                                                       detail::quote_literal(detail::text_prefix(name)))));
        }
        return name;
    }
}

void dbus_reader_main(int fd, std::weak_ptr<detail::ConnectionRecord> weak) {
    FdGuard guard(fd);
    {
        // The thread records its own identity too, so that a handler running
        // before the starter stores it already sees blocking calls refused.
        if (auto record = weak.lock()) record->reader_thread_id.store(std::this_thread::get_id());
    }
    try {
        while (true) {
            auto raw = read_message_bytes(fd);
            auto record = weak.lock();
            if (!record) return;
            if (!raw) {
                detail::mark_closed(*record);
                return;
            }
            auto message = parse_message(*raw);
            if (!message) continue;
            // The message owns copies of everything; free the frame now.
            std::vector<std::uint8_t>().swap(*raw);
            DbusConnection connection(std::move(record));
            detail::dispatch_message(connection, std::move(*message));
        }
    } catch (const std::exception& e) {
        // Only a handler's fatal error gets here. The thread must not unwind
        // out of its entry function; the connection cannot go on without it.
        VESK_ERROR("vesk_platform_linux::dbus", "D-Bus reader thread stopped: {}", e.what());
        if (auto record = weak.lock()) detail::mark_closed(*record);
    }
}

Result<DbusConnection, DbusError> start_connection(std::string unique_name, FdGuard writer,
                                                   FdGuard reader, FdGuard shutdown) {
    auto record = std::make_shared<detail::ConnectionRecord>(std::move(unique_name),
                                                             writer.release(), shutdown.release());
    std::weak_ptr<detail::ConnectionRecord> weak = record;
    std::thread thread;
    const int reader_fd = reader.get();
    try {
        thread = std::thread(dbus_reader_main, reader_fd, weak);
    } catch (const std::system_error& e) {
        return Err(DbusError::socket(e.code()));
    }
    reader.release();
    // The kernel keeps at most 15 bytes of a thread name.
    const std::string os_name(kReaderThreadName.substr(0, 15));
    pthread_setname_np(thread.native_handle(), os_name.c_str());
    record->reader_thread_id.store(thread.get_id());
    thread.detach();
    return DbusConnection(std::move(record));
}

// A listener whose queue of connections is full (a bus that has stopped
// accepting) holds a connect until there is room, which may be never; the
// send timeout bounds that wait, and is cleared again once connected.
Result<int, DbusError> connect_unix(const sockaddr_un& address, socklen_t length,
                                    std::chrono::milliseconds timeout) {
    FdGuard fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return Err(last_os_error());
    if (auto bounded = set_send_timeout(fd.get(), timeout); !bounded) return Err(std::move(bounded).error());
    const auto deadline = wait_deadline(timeout);
    while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        if (errno == EINTR) {
            if (try_again_after_signal(deadline)) continue;
            return Err(bus_timed_out());
        }
        if (errno == EAGAIN) return Err(bus_timed_out());
        return Err(last_os_error());
    }
    if (auto cleared = set_send_timeout(fd.get(), std::chrono::milliseconds(0)); !cleared) {
        return Err(std::move(cleared).error());
    }
    return fd.release();
}

Result<int, DbusError> connect_path(const std::string& path, std::chrono::milliseconds timeout) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return Err(DbusError::socket(std::make_error_code(std::errc::invalid_argument),
                                     "path must be shorter than SUN_LEN"));
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return connect_unix(address,
                        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1),
                        timeout);
}

Result<int, DbusError> connect_abstract(const std::string& name, std::chrono::milliseconds timeout) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= sizeof address.sun_path) {
        return Err(DbusError::socket(std::make_error_code(std::errc::invalid_argument),
                                     "abstract socket name must be shorter than SUN_LEN"));
    }
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return connect_unix(address, static_cast<socklen_t>(name.size() + 3), timeout);
}

// Tries the address's entries in order; the first unix entry that connects
// wins.
Result<int, DbusError> connect_address(std::string_view address, std::chrono::milliseconds timeout) {
    std::optional<DbusError> last_error;
    bool any_unix = false;
    std::size_t start = 0;
    while (start <= address.size()) {
        const std::size_t end = std::min(address.find(';', start), address.size());
        const std::string_view entry = address.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = entry.find(':');
        if (entry.empty() || colon == std::string_view::npos || entry.substr(0, colon) != "unix") {
            continue;
        }
        std::optional<std::string> path;
        std::optional<std::string> abstract;
        std::string_view pairs = entry.substr(colon + 1);
        std::size_t pos = 0;
        while (pos <= pairs.size()) {
            const std::size_t comma = std::min(pairs.find(',', pos), pairs.size());
            const std::string_view pair = pairs.substr(pos, comma - pos);
            pos = comma + 1;
            const std::size_t eq = pair.find('=');
            if (eq == std::string_view::npos) continue;
            const std::string_view key = pair.substr(0, eq);
            if (key == "path" && !path) path = unescape_address_value(pair.substr(eq + 1));
            if (key == "abstract" && !abstract) abstract = unescape_address_value(pair.substr(eq + 1));
        }
        if (!path && !abstract) continue;
        any_unix = true;
        auto fd = path ? connect_path(*path, timeout) : connect_abstract(*abstract, timeout);
        if (fd) return *fd;
        last_error = std::move(fd).error();
    }
    if (last_error && any_unix) return Err(std::move(*last_error));
    return Err(DbusError::no_session_bus(fmt::format("no unix transport in {}", address)));
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string escape_address_value(std::string_view value) {
    std::string out;
    for (char c : value) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '*' || c == '-' || c == '.' ||
                           c == '/' || c == '\\' || c == '_';
        if (plain) {
            out.push_back(c);
        } else {
            out += fmt::format("%{:02x}", static_cast<unsigned char>(c));
        }
    }
    return out;
}

std::string unescape_address_value(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size() && hex_value(value[i + 1]) >= 0 &&
            hex_value(value[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(value[i + 1]) * 16 + hex_value(value[i + 2])));
            i += 2;
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

std::string sasl_external_command(std::optional<std::uint32_t> uid) {
    if (!uid) return "AUTH EXTERNAL\r\n";
    std::string out = "AUTH EXTERNAL ";
    for (char digit : std::to_string(*uid)) {
        out += fmt::format("{:02x}", static_cast<unsigned char>(digit));
    }
    out += "\r\n";
    return out;
}

Result<std::string, DbusError> session_bus_address() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) {
        if (!detail::is_valid_utf8(address)) {
            return Err(DbusError::no_session_bus("DBUS_SESSION_BUS_ADDRESS is not UTF-8"));
        }
        return std::string(address);
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) {
        return Err(DbusError::no_session_bus(
            "neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set"));
    }
    std::string path = runtime;
    if (!path.ends_with('/')) path.push_back('/');
    path += "bus";
    if (!detail::is_valid_utf8(path)) {
        return Err(DbusError::no_session_bus("XDG_RUNTIME_DIR is not UTF-8"));
    }
    return "unix:path=" + escape_address_value(path);
}

Result<DbusConnection, DbusError> connect_session_bus() {
    auto address = session_bus_address();
    if (!address) return Err(std::move(address).error());
    return connect_and_authenticate(*address);
}

Result<DbusConnection, DbusError> connect_and_authenticate(std::string_view address,
                                                           std::chrono::milliseconds read_timeout) {
    auto connected = connect_address(address, read_timeout);
    if (!connected) return Err(std::move(connected).error());
    FdGuard socket_fd(*connected);
    auto timeout = set_receive_timeout(socket_fd.get(), read_timeout);
    if (!timeout) return Err(std::move(timeout).error());
    auto authenticated = authenticate(socket_fd.get(), read_timeout);
    if (!authenticated) return Err(std::move(authenticated).error());

    FdGuard reader(::fcntl(socket_fd.get(), F_DUPFD_CLOEXEC, 0));
    if (reader.get() < 0) return Err(last_os_error());
    FdGuard shutdown(::fcntl(socket_fd.get(), F_DUPFD_CLOEXEC, 0));
    if (shutdown.get() < 0) return Err(last_os_error());

    // The Hello reply is read through the reader's descriptor; the reader
    // thread does not exist yet, so nothing else reads.
    auto unique_name = send_hello(socket_fd.get(), reader.get(), read_timeout);
    if (!unique_name) return Err(std::move(unique_name).error());
    timeout = set_receive_timeout(socket_fd.get(), std::chrono::milliseconds(0));
    if (!timeout) return Err(std::move(timeout).error());
    return start_connection(std::move(*unique_name), std::move(socket_fd), std::move(reader),
                            std::move(shutdown));
}

}  // namespace vesk_platform_linux
