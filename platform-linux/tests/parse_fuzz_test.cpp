// Bounded randomized test: random and mutated messages never crash, hang or
// read outside their bytes (run under ASan to see the last); they parse or
// fail with a protocol error.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "vesk/platform_linux/dbus/message.h"

namespace vesk_platform_linux {
namespace {

// Returns three well-formed encoded messages as starting points for the mutations. The call's body
// nests a dict array, variants, an array of structs and a byte array, so a changed byte can land
// in many kinds of length, signature and padding.
std::vector<std::string> seeds() {
    std::vector<std::string> out;
    DbusMessage call = DbusMessage::method_call(
        "org.example.Peer", "/a/b", "org.example.Iface", "Do",
        {DbusValue::string("text"),
         DbusValue::array("{sv}", {DbusValue::dict_entry(
                                      DbusValue::string("k"),
                                      DbusValue::variant(DbusValue::array(
                                          "(iiay)", {DbusValue::structure(
                                                        {DbusValue::int32(1), DbusValue::int32(1),
                                                         DbusValue::byte_array(std::vector<std::uint8_t>{1, 2, 3, 4})})})))}),
         DbusValue::variant(DbusValue::variant(DbusValue::uint64(5))),
         DbusValue::boolean(true), DbusValue::type_signature("a{sv}")});
    // Set before error_reply takes the call, because a D-Bus error names the serial it answers,
    // and serial 0 is not allowed.
    call.serial = 5;
    out.push_back(call.encode().value());
    DbusMessage reply = DbusMessage::error_reply(call, "org.example.Failed", "no");
    reply.serial = 6;
    out.push_back(reply.encode().value());
    DbusMessage signal = DbusMessage::signal("/", "org.example.Iface", "S",
                                             {DbusValue::array("v", {DbusValue::variant(DbusValue::byte(1))})});
    signal.serial = 7;
    out.push_back(signal.encode().value());
    return out;
}

TEST(ParseFuzz, RandomAndMutatedMessagesNeverCrash) {
    // The fixed seed yields the same numbers on each run, so a failing round can be reached again.
    std::mt19937 rng(20261221);
    const auto all = seeds();
    int parsed = 0;
    int refused = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string bytes = all[rng() % all.size()];
        // One to six changes pile up on one copy, so later ones act on bytes that are already
        // damaged.
        const int mutations = 1 + static_cast<int>(rng() % 6);
        for (int m = 0; m < mutations; ++m) {
            switch (rng() % 5) {
            case 0:  // flip one byte
                bytes[rng() % bytes.size()] = static_cast<char>(rng());
                break;
            case 1:  // truncate
                bytes.resize(rng() % (bytes.size() + 1));
                break;
            case 2:  // insert a byte
                bytes.insert(bytes.begin() + static_cast<long>(rng() % (bytes.size() + 1)),
                             static_cast<char>(rng()));
                break;
            case 3:  // write a type code somewhere: shakes signatures
                // 19 is the number of characters in the literal, so its closing NUL is not picked.
                if (!bytes.empty()) bytes[rng() % bytes.size()] = "ybnqiuxtdsogav(){}h"[rng() % 19];
                break;
            default:  // large length field
                if (bytes.size() >= 4) {
                    // A start leaves room for four bytes: with size 4 the modulus is 1 and the
                    // start is 0. Below 4 the unsigned subtraction would give 0 or wrap around.
                    const std::size_t at = rng() % (bytes.size() - 3);
                    const std::uint32_t n = rng();
                    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(n >> (8 * k));
                }
                break;
            }
            // Leaves the mutation loop, since case 0 would otherwise compute a remainder by zero.
            // The empty message still goes to the parser.
            if (bytes.empty()) break;
        }
        auto result = parse_message(bytes);
        if (result.ok()) {
            ++parsed;
            // Whatever parses can be encoded or is refused with a reason.
            auto again = result->encode();
            if (!again) {
                EXPECT_EQ(again.error().kind(), DbusError::Kind::Protocol);
            }
        } else {
            ++refused;
            EXPECT_EQ(result.error().kind(), DbusError::Kind::Protocol);
        }
    }
    // These rounds start from noise of 0 to 199 bytes instead of a valid message.
    for (int round = 0; round < 5000; ++round) {
        std::string bytes(rng() % 200, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        if (!bytes.empty()) bytes[0] = (rng() & 1) ? 'l' : 'B';
        // A valid byte order, message type (1 to 4) and protocol version 1 let the noise get past
        // the first header fields.
        if (bytes.size() > 3) {
            bytes[1] = static_cast<char>(1 + rng() % 4);
            bytes[3] = 1;
        }
        auto result = parse_message(bytes);
        if (!result) {
            EXPECT_EQ(result.error().kind(), DbusError::Kind::Protocol);
        }
    }
    // Without both checks, a parser that refused or accepted everything could pass the loop of
    // mutated messages.
    EXPECT_GT(refused, 0);
    EXPECT_GT(parsed, 0);
}

}  // namespace
}  // namespace vesk_platform_linux
