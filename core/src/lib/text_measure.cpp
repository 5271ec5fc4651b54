#include "vesk/core/text_measure.h"

#include <charconv>

#include "vesk/core/core_state.h"
#include "vesk/core/tree/image_functions.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/reactive/owner.h"

namespace vesk_core {
namespace {

// The key: size, weight, style, the family's byte length and the family,
// then the text; the length keeps family and text apart.
void build_key(std::string& key, std::string_view text, const MeasureFont& font) {
    key.clear();
    const std::string_view family = font.family ? std::string_view(*font.family) : std::string_view();
    // The shortest round-trip form of the size, then the whole numbers.
    char numbers[96];
    char* end = std::to_chars(numbers, numbers + 32, font.size).ptr;
    *end++ = ':';
    end = std::to_chars(end, end + 8, font_weight_value(font.weight)).ptr;
    *end++ = ':';
    end = std::to_chars(end, end + 4, font.style).ptr;
    *end++ = ':';
    end = std::to_chars(end, end + 24, family.size()).ptr;
    *end++ = ':';
    key.append(numbers, end);
    key.append(family);
    key.append(text);
}

void insert(TextMeasureCache& cache, std::string key, const TextMetrics& metrics) {
    if (cache.current.size() >= kMeasureGeneration) {
        cache.previous = std::move(cache.current);
        cache.current.clear();
    }
    cache.current.emplace(std::move(key), metrics);
}

std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace

TextMetrics measure_text(std::string_view text, const MeasureFont& font) {
    CoreState& state = core_state();
    std::string missed_key;
    {
        auto env = state.environment.borrow_mut();
        TextMeasureCache& cache = env->measure_cache;
        build_key(cache.key, text, font);
        if (auto hit = cache.current.find(cache.key); hit != cache.current.end()) return hit->second;
        if (auto hit = cache.previous.find(cache.key); hit != cache.previous.end()) {
            const TextMetrics metrics = hit->second;
            insert(cache, cache.key, metrics);
            return metrics;
        }
        // The tree call below may measure again; keep this key apart.
        missed_key = cache.key;
    }
    FontDescription description;
    description.family = font.family.value_or(std::string());
    description.weight = font_weight_value(font.weight);
    description.style = font.style;
    if (auto answer = tree_measure_text(text, description, font.size)) {
        insert(state.environment.borrow_mut()->measure_cache, std::move(missed_key), *answer);
        return *answer;
    }
    return estimate_text_metrics(text, font.size);
}

TextMetrics estimate_text_metrics(std::string_view text, double size) {
    const double width = static_cast<double>(code_points(text)) * size * 0.6;
    const double height = size * 1.2;
    TextMetrics metrics;
    metrics.ink = Rect{0, 0, width, height};
    metrics.width = width;
    metrics.height = height;
    metrics.baseline = 0.9 * size;
    metrics.cap_height = 0.7 * size;
    return metrics;
}

std::uint16_t font_weight_value(std::uint8_t index) {
    if (index == 255) return 0;
    return static_cast<std::uint16_t>(index * 100 + 100);
}

double text_scale() {
    CoreState* state = try_core_state();
    if (state == nullptr) return 1.0;
    std::optional<vesk_reactive::Trigger> trigger = state->environment.borrow()->text_scale;
    if (!trigger) {
        trigger = vesk_reactive::with_owner(vesk_reactive::Owner::new_root(), [] { return vesk_reactive::Trigger(); });
        state->environment.borrow_mut()->text_scale = trigger;
    }
    trigger->track();
    return tree_text_scale().value_or(1.0);
}

bool refresh_text_scale() {
    CoreState* state = try_core_state();
    if (state == nullptr) return false;
    // A text without a family is measured in the desktop's interface font,
    // which may be what changed: the answers kept under its key were of the
    // old font, and every such text (a map's labels) kept its old size.
    {
        auto env = state->environment.borrow_mut();
        env->measure_cache.current.clear();
        env->measure_cache.previous.clear();
        ++env->text_metrics_generation;
    }
    if (std::optional<vesk_reactive::Trigger> trigger = state->environment.borrow()->text_scale) trigger->notify();
    return try_with_tree([](ElementTree& t) {
        t.invalidate_all();
        t.layout();
    });
}

std::uint64_t text_metrics_generation() {
    CoreState* state = try_core_state();
    return state == nullptr ? 0 : state->environment.borrow()->text_metrics_generation;
}

PartialTextStyle merge_text_style(PartialTextStyle base, const PartialTextStyle& overlay) {
    merge_accessibility(base, overlay);
    return base;
}

}  // namespace vesk_core
