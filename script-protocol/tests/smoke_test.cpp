#include <gtest/gtest.h>
#include "vesk/script_protocol/request.h"
TEST(Smoke, Reads) {
    auto r = vesk_script_protocol::read_request(R"({"token":"t","step":{"op":"tap","id":"x"}})");
    ASSERT_TRUE(r) << r.error().text();
}
