#pragma once
// The posters are set once per process: this program installs the fake
// loop's queue-backed main poster and fake-clock delayed poster.

#include "piece_test_support.h"
#include "vesk/testing/fake_loop.h"

namespace vesk_pieces::testing {

using vesk_testing::FakeLoop;

class PosterTest : public PieceTest {
protected:
    void SetUp() override {
        loop();
        PieceTest::SetUp();
    }
    void TearDown() override {
        loop().advance(10'000);
        PieceTest::TearDown();
        loop().reset();
    }
    FakeLoop& loop() { return FakeLoop::get(); }
};

}  // namespace vesk_pieces::testing
