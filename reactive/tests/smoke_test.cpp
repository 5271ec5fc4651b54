/*
 * Takes one write through the whole chain: a signal feeds a doubling memo, and an effect adds the
 * memo's value to runs, 2 on creation and 4 in the turn after the write.
 */
#include <gtest/gtest.h>

#include "vesk/reactive/binding.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/memo.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/poster.h"
#include "vesk/reactive/signal.h"
#include "vesk/reactive/trigger.h"

using namespace vesk_reactive;

TEST(Smoke, EffectRunsOnWrite) {
    OwnerKey owner = Owner::create();
    int runs = 0;
    with_owner(owner, [&] {
        Signal<int> s(1);
        Memo<int> m([s] { return s.get() * 2; });
        Effect::create([&, m] { runs += m.get(); });
        s.set(2);
        Runtime::run_turn();
    });
    EXPECT_EQ(runs, 2 + 4);
    Owner::dispose(owner);
}
