#pragma once
// Reading short snippets of HTML-like markup with inline CSS (map
// attribution lines) into a `StyledDocument`.
//
// One forward pass: whitespace collapses, styling elements give runs, block
// elements with a list marker, indent, margins or alignment give paragraph
// records. It never fails: markup it does not understand is dropped or passed
// over by fixed rules, and its work is linear in the input. Each run of a
// link holds its own copy of the target, drawn from a budget of eight bytes
// per input byte plus 64 KiB; a run past it keeps its style without the link.

#include <optional>
#include <string_view>

#include "vesk/spec/styled_codec/styled_text.h"

namespace vesk_spec {

// The document read from `markup`, with `base` as the font of text outside
// every styling element.
StyledDocument parse_styled_html(std::string_view markup, Font base);

// The value of attribute `name` (ASCII letters in any case) in the content of
// a tag (the text between "<" and ">", name included): quoted with " or ',
// or unquoted up to the next space or tab. Only whole attribute names outside
// quoted values match, so one attribute's value cannot supply another.
std::optional<std::string_view> find_attribute(std::string_view tag_content, std::string_view name);

// A CSS colour: "rgb(r, g, b)" with components 0..255 (not clamped), or any
// form `Color::parse` reads; nothing otherwise.
std::optional<Color> parse_css_color(std::string_view value);

}  // namespace vesk_spec
