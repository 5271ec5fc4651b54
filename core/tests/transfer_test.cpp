// The drag-and-drop transfer format and the drop target steps.

#include "vesk/core/toolkit/transfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>

namespace vesk_core {
namespace {

TransferRepresentation rep(std::string mime, std::string_view data) {
    return {std::move(mime), SharedBytes::copy_of(data)};
}

TransferItem item(std::vector<TransferRepresentation> reps) { return {std::move(reps)}; }

TransferPayload one_text(std::string_view text) { return {{item({rep("text/plain", text)})}}; }

// A failed encode is recorded with EXPECT, because ASSERT cannot be used in a function that
// returns a value. The caller then goes on with an empty buffer instead of dereferencing an empty
// result.
SharedBytes encoded(const TransferPayload& payload) {
    auto bytes = encode_transfer_payload(payload);
    EXPECT_TRUE(bytes.has_value());
    return SharedBytes(bytes.value_or(SharedBytes::Buffer{}));
}

// Overwrites four bytes in place, lowest byte first, as the format stores its counts and lengths:
// 257 becomes 01 01 00 00. There is no bounds check, so at + 4 must not exceed the buffer's size.
void put_u32_at(SharedBytes::Buffer& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(value >> (8 * i));
}

TEST(MimeType, Rule) {
    struct Case {
        std::string mime;
        bool valid;
    };
    // The last two rows sit on either side of the length limit: 127 + 1 + 127 is 255 characters
    // and passes, while one more in the first part makes 256 and fails.
    const std::vector<Case> cases = {
        {"text/plain", true},
        {"text/uri-list", true},
        {"application/vnd.vesk.transfer", true},
        {"a/b", true},
        {"x!#$&+-.^_/y", true},
        {"text/plain;charset=utf-8", false},
        {"text/ plain", false},
        {"text", false},
        {"/plain", false},
        {"text/", false},
        {"text/plain/x", false},
        {"", false},
        {"tëxt/plain", false},
        {std::string(127, 'a') + "/" + std::string(127, 'b'), true},
        {std::string(128, 'a') + "/" + std::string(127, 'b'), false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_mime_type(c.mime), c.valid) << c.mime;
}

TEST(TransferEncoding, RoundTripSharesTheReadBuffer) {
    // The explicit length 6 keeps the NUL inside the image data, which a plain C string would cut
    // off after PNG. The empty text entry checks that zero-length data survives the round trip.
    TransferPayload payload{{item({rep("text/plain", "hello"), rep("text/uri-list", "file:///a\r\n")}),
                             item({rep("image/png", std::string("\x89PNG\0\1", 6)), rep("text/plain", "")})}};
    const SharedBytes bytes = encoded(payload);
    // Magic, then the item count.
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(std::string(bytes.text().substr(0, 8)), std::string("VESKDND\x01", 8));
    EXPECT_EQ(bytes.data()[8], 2);
    auto decoded = decode_transfer_payload(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, payload);
    for (const TransferItem& i : decoded->items)
        for (const TransferRepresentation& r : i.representations)
            if (!r.data.empty()) {
                EXPECT_TRUE(r.data.shares_buffer_with(bytes)) << r.mime;
            }
}

// A representation moved out of (a payload handed on, a list rearranged)
// is left an empty buffer: reading or comparing it touches no bytes it no
// longer holds, whether it was moved by construction or by assignment and
// whether it held a whole buffer or a slice of one.
TEST(SharedBytesValue, MovedFromIsEmpty) {
    const SharedBytes whole = SharedBytes::copy_of(std::string_view("payload bytes"));
    for (const SharedBytes& source : {whole, whole.slice(3, 5)}) {
        const SharedBytes expected = source;
        SharedBytes by_construction = source;
        const SharedBytes taken(std::move(by_construction));
        SharedBytes by_assignment = source;
        SharedBytes assigned;
        assigned = std::move(by_assignment);
        EXPECT_EQ(taken, expected);
        EXPECT_EQ(assigned, expected);
        for (const SharedBytes* moved : {&by_construction, &by_assignment}) {
            EXPECT_EQ(moved->size(), 0u);
            EXPECT_TRUE(moved->empty());
            EXPECT_EQ(moved->text(), std::string_view());
            EXPECT_EQ(*moved, SharedBytes());
            EXPECT_NE(*moved, expected);
            EXPECT_EQ(moved->slice(0, 4).size(), 0u);
        }
    }
}

TEST(TransferEncoding, RefusedPayloads) {
    std::vector<TransferItem> many(257, item({rep("text/plain", "x")}));
    std::vector<TransferRepresentation> reps;
    for (int i = 0; i < 33; ++i) reps.push_back(rep("text/x" + std::to_string(i), "x"));
    std::vector<TransferRepresentation> thirty_two(reps.begin(), reps.begin() + 32);
    struct Case {
        const char* name;
        TransferPayload payload;
        bool encodes;
    };
    // Limits come in pairs, 256 and 257 items, 32 and 33 representations, so that a bound moved by
    // one in either direction fails a row. The last two rows show that a type must be unique
    // within its item but may return in another item.
    const std::vector<Case> cases = {
        {"no items", {}, false},
        {"257 items", {many}, false},
        {"256 items", {std::vector<TransferItem>(many.begin(), many.begin() + 256)}, true},
        {"33 representations", {{item(reps)}}, false},
        {"32 representations", {{item(thirty_two)}}, true},
        {"an item without representations", {{item({rep("text/plain", "x")}), item({})}}, false},
        {"parameters", {{item({rep("text/plain;charset=utf-8", "x")})}}, false},
        {"the transfer type inside", {{item({rep(std::string(kTransferMimeType), "x")})}}, false},
        {"a type repeated in one item", {{item({rep("text/plain", "a"), rep("text/html", "b"), rep("text/plain", "c")})}}, false},
        {"the same type in two items", {{item({rep("text/plain", "a")}), item({rep("text/plain", "b")})}}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(encode_transfer_payload(c.payload).has_value(), c.encodes) << c.name;
}

TEST(TransferEncoding, SixtyFourMebibytesExactly) {
    // 12 header bytes, 4 for the item, 8 + 10 for the representation.
    const std::size_t overhead = 12 + 4 + 8 + std::string_view("text/plain").size();
    // The overhead is 34 bytes, so kMaxTransferBytes - 34 bytes of data bring the encoding exactly
    // to the bound, which is still allowed.
    SharedBytes::Buffer data(kMaxTransferBytes - overhead, 0x5a);
    TransferPayload payload{{item({{"text/plain", SharedBytes(data)}})}};
    auto bytes = encode_transfer_payload(payload);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), kMaxTransferBytes);
    const SharedBytes shared(std::move(*bytes));
    auto decoded = decode_transfer_payload(shared);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->items[0].representations[0].data.size(), data.size());

    data.push_back(0x5a);
    EXPECT_FALSE(encode_transfer_payload({{item({{"text/plain", SharedBytes(std::move(data))}})}}));

    // An input one byte over the bound is refused before it is read.
    SharedBytes::Buffer over(shared.span().begin(), shared.span().end());
    over.push_back(0);
    EXPECT_FALSE(decode_transfer_payload(SharedBytes(std::move(over))));
}

TEST(TransferDecoding, BrokenInputs) {
    // The encoding is 56 bytes long: the first type takes 24 to 33, its data 34 and 35, the second
    // representation's lengths start at 36 and 40, its type at 44 and its data at 53.
    const SharedBytes good = encoded(TransferPayload{{item({rep("text/plain", "hi"), rep("text/html", "<b>")})}});
    const SharedBytes::Buffer base(good.span().begin(), good.span().end());
    // Offsets: 8 item count, 12 representation count, 16 first MIME length,
    // 20 first data length, 24 the first MIME type.
    struct Case {
        const char* name;
        std::function<void(SharedBytes::Buffer&)> mutate;
    };
    // With an item count of 2 the input ends where the second item should begin; without its last
    // byte the final data has 2 of its 3 declared bytes. The length 0xffffffff would wrap a 32-bit
    // sum, as 34 + 0xffffffff gives 33, and must still be refused. Offset 28 is the slash of
    // text/plain.
    const std::vector<Case> cases = {
        {"one extra byte", [](auto& b) { b.push_back(0); }},
        {"item count 2 over one item", [](auto& b) { put_u32_at(b, 8, 2); }},
        {"item count 0", [](auto& b) { put_u32_at(b, 8, 0); }},
        {"item count 257", [](auto& b) { put_u32_at(b, 8, 257); }},
        {"representation count 0", [](auto& b) { put_u32_at(b, 12, 0); }},
        {"representation count 33", [](auto& b) { put_u32_at(b, 12, 33); }},
        {"another magic", [](auto& b) { b[7] = 0x02; }},
        {"shorter than 12 bytes", [](auto& b) { b.resize(11); }},
        {"a field past the end", [](auto& b) { b.pop_back(); }},
        {"MIME length 256", [](auto& b) { put_u32_at(b, 16, 256); }},
        {"data length past the end", [](auto& b) { put_u32_at(b, 20, 0xffffffffu); }},
        {"MIME type not UTF-8", [](auto& b) { b[24] = 0xff; }},
        {"MIME type invalid", [](auto& b) { b[28] = ' '; }},
        {"a repeated MIME type", [](auto& b) {
             // "text/html" becomes "text/plai" + "l": lengths differ, so
             // rewrite the second type as "text/plain" and its length.
             SharedBytes::Buffer rebuilt;
             // The encoder refuses a repeated type, so the second one starts as text/plaim, which
             // has the length of text/plain. Its one data byte comes last, which puts the m at
             // size - 2, and changing that to n makes the duplicate.
             auto bytes = encode_transfer_payload({{item({rep("text/plain", "a"), rep("text/plaim", "b")})}});
             rebuilt = *bytes;
             rebuilt[rebuilt.size() - 2] = 'n';
             b = rebuilt;
         }},
    };
    for (const Case& c : cases) {
        SharedBytes::Buffer bytes = base;
        c.mutate(bytes);
        EXPECT_FALSE(decode_transfer_payload(SharedBytes(std::move(bytes)))) << c.name;
    }
    // The unedited bytes must decode; otherwise the refusals above could come from a bad base and
    // prove nothing about the edits.
    EXPECT_TRUE(decode_transfer_payload(SharedBytes(base)));
}

TEST(TransferDecoding, TheTransferTypeInsideIsRefused) {
    // Encode with a stand-in type of the same length, then put the
    // transfer type in its place.
    std::string stand_in(kTransferMimeType);
    stand_in[0] = 'b';
    // With its first letter changed this is an ordinary type that the encoder takes. One item with
    // one representation puts the type at offset 24, so a single byte restores the transfer type
    // and leaves the lengths right.
    auto bytes = encode_transfer_payload({{item({rep(stand_in, "x")})}});
    ASSERT_TRUE(bytes);
    (*bytes)[24] = 'a';
    EXPECT_FALSE(decode_transfer_payload(SharedBytes(std::move(*bytes))));
}

// Random and mutated inputs: never a crash, and what a decode makes stays
// within a bound of the input (data are slices of it).
TEST(TransferDecoding, SeededFuzz) {
    std::mt19937 random(20261227);
    std::vector<SharedBytes::Buffer> seeds;
    seeds.push_back(*encode_transfer_payload(one_text("hello")));
    seeds.push_back(*encode_transfer_payload(
        {{item({rep("text/plain", "a"), rep("text/uri-list", "b")}), item({rep("image/png", "cd")})}}));
    std::size_t decoded_count = 0;
    for (int round = 0; round < 20000; ++round) {
        SharedBytes::Buffer input;
        // Of eight rounds in a row, two use random bytes, 0 to 95 of them, and six edit a valid
        // encoding. One of the two random rounds gets the magic written over its start when it has
        // room, so that it is not turned away for its magic alone.
        if (round % 4 == 0) {
            input.resize(random() % 96);
            for (auto& b : input) b = std::uint8_t(random());
            if (input.size() >= 8 && round % 8 == 0) std::memcpy(input.data(), "VESKDND\x01", 8);
        } else {
            input = seeds[random() % seeds.size()];
            const int edits = 1 + int(random() % 4);
            // Up to four edits can be erasures, so the loop checks for an empty buffer before each
            // one: taking a remainder by a size of 0 is undefined.
            for (int e = 0; e < edits && !input.empty(); ++e) {
                const std::size_t at = random() % input.size();
                switch (random() % 4) {
                    case 0: input[at] = std::uint8_t(random()); break;
                    case 1: input.erase(input.begin() + at); break;
                    case 2: input.insert(input.begin() + at, std::uint8_t(random())); break;
                    default: input[at] ^= std::uint8_t(1u << (random() % 8)); break;
                }
            }
        }
        const SharedBytes bytes(std::move(input));
        auto payload = decode_transfer_payload(bytes);
        if (!payload) continue;
        ++decoded_count;
        std::size_t made = 0;
        for (const TransferItem& i : payload->items) {
            for (const TransferRepresentation& r : i.representations) {
                // Each representation takes at least its type plus two four-byte lengths from the
                // input, so the sum cannot pass the input's size unless the decoder made up
                // entries that the input does not hold.
                made += r.mime.size() + 8;
                if (!r.data.empty()) {
                    EXPECT_TRUE(r.data.shares_buffer_with(bytes));
                }
            }
        }
        EXPECT_LE(made, bytes.size());
        // A decoded payload encodes back to the same bytes.
        auto again = encode_transfer_payload(*payload);
        ASSERT_TRUE(again);
        // The four-iterator form also compares lengths. Byte equality means the decoder accepts
        // one spelling of a payload: trailing bytes or a count that disagrees with the content
        // would show up here.
        EXPECT_TRUE(std::equal(again->begin(), again->end(), bytes.span().begin(), bytes.span().end()));
    }
    // Without this the loop would also pass with a decoder that refuses everything, since the
    // checks above run only for decoded inputs.
    EXPECT_GT(decoded_count, 0u);
}

TEST(TransferPayloadTypes, DistinctInOrderOfFirstAppearance) {
    TransferPayload payload{{item({rep("text/plain", "a"), rep("text/uri-list", "b")}),
                             item({rep("image/png", "c"), rep("text/plain", "d")})}};
    EXPECT_EQ(payload_mime_types(payload), (std::vector<std::string>{"text/plain", "text/uri-list", "image/png"}));
    EXPECT_TRUE(payload_mime_types({}).empty());
}

// --- Drop target steps ------------------------------------------------------------

struct Trace {
    int enter = 0;
    int leave = 0;
    int motion = 0;
    int drops = 0;
    int accept_calls = 0;
    std::optional<DropEvent> last_drop;
};

DropInfo info_of(std::vector<std::string> formats, bool copy = true, double x = 3, double y = 4) {
    DropInfo info;
    info.formats = std::move(formats);
    if (copy) info.actions = {DropAction::Copy};
    info.x = x;
    info.y = y;
    return info;
}

// accept is left unset, so the list of accepted formats decides until a test installs a callback
// of its own. on_drop returns true, which lets drop_target_deliver report success.
DropTargetSpec traced_spec(Trace& trace, std::vector<std::string> accepted) {
    DropTargetSpec spec;
    spec.accepted = std::move(accepted);
    spec.on_enter = [&trace](const DropInfo&) { ++trace.enter; };
    spec.on_leave = [&trace] { ++trace.leave; };
    spec.on_motion = [&trace](const DropInfo&) { ++trace.motion; };
    spec.on_drop = [&trace](const DropEvent& event) {
        ++trace.drops;
        trace.last_drop = event;
        return true;
    };
    return spec;
}

TEST(DropTarget, FormatMatchAndCopy) {
    struct Case {
        const char* name;
        std::vector<std::string> accepted;
        DropInfo info;
        bool accepted_answer;
    };
    const std::vector<Case> cases = {
        {"a match", {"text/plain"}, info_of({"text/html", "text/plain"}), true},
        {"no match", {"text/plain"}, info_of({"text/html"}), false},
        {"byte for byte", {"text/plain"}, info_of({"Text/Plain"}), false},
        {"no copy action", {"text/plain"}, info_of({"text/plain"}, false), false},
        {"the transfer type not listed", {"text/plain"}, info_of({std::string(kTransferMimeType)}), false},
        {"the transfer type listed", {std::string(kTransferMimeType)}, info_of({std::string(kTransferMimeType)}), true},
    };
    for (const Case& c : cases) {
        Trace trace;
        // Though the spec is const, the hover flag sits behind a dereference and the decision can
        // update it. A new spec per case starts without a hover from the case before.
        const DropTargetSpec spec = traced_spec(trace, c.accepted);
        EXPECT_EQ(drop_target_decide(spec, c.info), c.accepted_answer) << c.name;
        EXPECT_EQ(*spec.hovering, c.accepted_answer) << c.name;
    }
}

TEST(DropTarget, EnterOncePerHoverLeaveOnceOnRefusal) {
    Trace trace;
    DropTargetSpec spec = traced_spec(trace, {});
    // The format list is empty in this test, so this callback separates the accepted part from the
    // rest by position: x below 100 is taken.
    spec.accept = [&trace](const DropInfo& info) {
        ++trace.accept_calls;
        return info.x < 100;
    };
    for (double x : {1.0, 2.0, 3.0}) EXPECT_TRUE(drop_target_motion(spec, info_of({"text/plain"}, true, x, 0)));
    EXPECT_EQ(trace.enter, 1);
    EXPECT_EQ(trace.motion, 3);
    EXPECT_EQ(trace.leave, 0);
    // The move to 150 ends the hover and calls on_leave once. At 160 there is no hover left to
    // end, and on_motion is not called for either position, so motion stays at 3.
    for (double x : {150.0, 160.0}) EXPECT_FALSE(drop_target_motion(spec, info_of({"text/plain"}, true, x, 0)));
    EXPECT_EQ(trace.leave, 1);
    EXPECT_EQ(trace.motion, 3);
    EXPECT_FALSE(*spec.hovering);
    // Back over the accepted part: a second hover.
    EXPECT_TRUE(drop_target_decide(spec, info_of({"text/plain"}, true, 5, 0)));
    EXPECT_EQ(trace.enter, 2);
    drop_target_leave(spec);
    drop_target_leave(spec);
    EXPECT_EQ(trace.leave, 2);
}

TEST(DropTarget, DeliveryHandsThePayloadAndLeaves) {
    Trace trace;
    const DropTargetSpec spec = traced_spec(trace, {"text/plain"});
    DropInfo info = info_of({"text/plain"}, true, 7, 8);
    info.local = true;
    ASSERT_TRUE(drop_target_decide(spec, info));
    EXPECT_TRUE(drop_target_deliver(spec, info, one_text("dropped")));
    EXPECT_EQ(trace.drops, 1);
    ASSERT_TRUE(trace.last_drop);
    EXPECT_EQ(trace.last_drop->payload, one_text("dropped"));
    EXPECT_EQ(trace.last_drop->x, 7);
    EXPECT_EQ(trace.last_drop->y, 8);
    EXPECT_TRUE(trace.last_drop->local);
    EXPECT_EQ(trace.last_drop->action, DropAction::Copy);
    EXPECT_EQ(trace.leave, 1);
    EXPECT_FALSE(*spec.hovering);
}

TEST(DropTarget, RefusedAtTheSecondEvaluation) {
    Trace trace;
    DropTargetSpec spec = traced_spec(trace, {});
    // Accepts the first evaluation and refuses the second. drop_target_decide uses up the first;
    // drop_target_deliver asks again before handing over the payload, so on_drop is not reached,
    // yet the hover that had begun is ended.
    spec.accept = [&trace](const DropInfo&) { return ++trace.accept_calls == 1; };
    const DropInfo info = info_of({"text/plain"});
    ASSERT_TRUE(drop_target_decide(spec, info));
    EXPECT_FALSE(drop_target_deliver(spec, info, one_text("x")));
    EXPECT_EQ(trace.accept_calls, 2);
    EXPECT_EQ(trace.drops, 0);
    EXPECT_EQ(trace.leave, 1);
    EXPECT_FALSE(*spec.hovering);
}

TEST(DropTarget, ThrowingCallbacksCountAsRefusal) {
    Trace trace;
    DropTargetSpec spec = traced_spec(trace, {"text/plain"});
    spec.accept = [](const DropInfo&) -> bool { throw std::runtime_error("accept broke"); };
    EXPECT_FALSE(drop_target_decide(spec, info_of({"text/plain"})));
    EXPECT_EQ(trace.enter, 0);

    DropTargetSpec throwing_drop = traced_spec(trace, {"text/plain"});
    throwing_drop.on_drop = [](const DropEvent&) -> bool { throw std::runtime_error("drop broke"); };
    // A failing on_enter does not undo the hover: the decision stays true and hovering is set. The
    // failing on_drop makes the delivery answer false, and the hover still ends with one on_leave,
    // the first in this trace because the refused spec above never entered.
    throwing_drop.on_enter = [](const DropInfo&) { throw std::runtime_error("enter broke"); };
    ASSERT_TRUE(drop_target_decide(throwing_drop, info_of({"text/plain"})));
    EXPECT_TRUE(*throwing_drop.hovering);
    EXPECT_FALSE(drop_target_deliver(throwing_drop, info_of({"text/plain"}), one_text("x")));
    EXPECT_EQ(trace.leave, 1);
}

}  // namespace
}  // namespace vesk_core
