// "format" and "image": the rich values of labels.

#include <fmt/format.h>

#include "detail/operators.h"

namespace vesk_piece_map_canvas::detail {

namespace {

using Tag = ExprType::Tag;

}  // namespace

// Walks the arguments after the operator name left to right, turning each content argument into a
// section and folding a following options object into the section just added. For example,
// ["format", "a", {"font-scale": 2}, "b"] gives n = 3 and two sections: "a" with a font scale,
// then "b" without options. The first failure abandons the whole parse.
Parsed parse_format(ParseContext& context, const Json& array) {
    std::size_t n = array.size() - 1;
    if (n == 0) {
        context.error("Expected at least one argument.");
        return std::nullopt;
    }
    // An options object needs a section before it. Rejecting one here, together with
    // options_allowed starting false, guarantees that sections.back() below never runs on an empty
    // vector.
    if (array[1].is_object()) {
        context.error("First argument must be an image or text section.");
        return std::nullopt;
    }
    std::vector<FormatSectionExpr> sections;
    // True only right after a content argument. A second object in a row is therefore not read as
    // options but goes through parse_argument as content.
    bool options_allowed = false;
    for (std::size_t i = 1; i <= n; ++i) {
        const Json& arg = array[i];
        if (arg.is_object() && options_allowed) {
            options_allowed = false;
            // The two optional layers mean different things: an empty outer one says the parse
            // failed and the caller must stop, while an empty inner one says the key is absent,
            // which is fine.
            auto option = [&](const char* key, ExprType type) -> std::optional<std::optional<Box<Expression>>> {
                if (!json_option_present(arg, key)) return std::optional<Box<Expression>>();
                Parsed parsed = context.parse_argument(arg.at(key), 1, std::move(type));
                if (!parsed) return std::nullopt;
                return std::optional<Box<Expression>>(Box<Expression>(std::move(*parsed)));
            };
            auto font_scale = option("font-scale", ExprType::number());
            if (!font_scale) return std::nullopt;
            auto text_font = option("text-font", ExprType::array(ExprType::string()));
            if (!text_font) return std::nullopt;
            auto text_color = option("text-color", ExprType::color());
            if (!text_color) return std::nullopt;
            // Only a literal string can be checked against the allowed names at parse time. A
            // computed alignment skips this test and is constrained just by the string type
            // requested below.
            auto align = arg.find("vertical-align");
            if (align != arg.end() && align->is_string()) {
                const std::string& text = align->get_ref<const std::string&>();
                if (text != "bottom" && text != "center" && text != "top") {
                    context.error(fmt::format("'vertical-align' must be one of: 'bottom', 'center', 'top' but found '{}' instead.",
                                              text));
                    return std::nullopt;
                }
            }
            auto vertical_align = option("vertical-align", ExprType::string());
            if (!vertical_align) return std::nullopt;
            FormatSectionExpr& section = sections.back();
            section.font_scale = std::move(*font_scale);
            section.text_font = std::move(*text_font);
            section.text_color = std::move(*text_color);
            section.vertical_align = std::move(*vertical_align);
            continue;
        }
        Parsed content = context.parse_argument(arg, 1, ExprType::value());
        if (!content) return std::nullopt;
        const ExprType& type = content->type;
        // Content is parsed with the broad value type, so the narrower set that can be shown in a
        // label is enforced here, on the type the parsed expression reports.
        if (!(type.is(Tag::Null) || type.kind() == Tag::String || type.is(Tag::Value) ||
              type.is(Tag::ResolvedImage))) {
            context.error("Formatted text type must be 'string', 'value', 'image' or 'null'.");
            return std::nullopt;
        }
        sections.push_back(FormatSectionExpr{std::move(*content), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
        options_allowed = true;
    }
    return make_node(context, ExprType::formatted(), ExpressionKind::Format{std::move(sections)});
}

// The array size counts the operator name, so 2 means exactly one argument, the image name, which
// is parsed as a string expression.
Parsed parse_image(ParseContext& context, const Json& array) {
    if (array.size() != 2) {
        context.error("Expected two arguments.");
        return std::nullopt;
    }
    Parsed name = context.parse_argument(array[1], 1, ExprType::string());
    if (!name) {
        context.error("No image name provided.");
        return std::nullopt;
    }
    return make_node(context, ExprType::resolved_image(), ExpressionKind::Image{std::move(*name)});
}

// Evaluates the sections in order and appends one result for each. The first failing
// sub-expression ends the evaluation and its error is returned, so no partial label comes out.
EvalResult evaluate_format(const ExpressionKind::Format& format, const EvalContext& context) {
    ExprValue::Formatted out;
    for (const FormatSectionExpr& section : format.sections) {
        EvalResult content = section.content->evaluate(context);
        if (!content) return content;
        std::optional<std::string> vertical_align;
        // Alignment is evaluated before the image test because it applies to image and text
        // sections alike.
        if (section.vertical_align) {
            EvalResult align = (*section.vertical_align)->evaluate(context);
            if (!align) return align;
            vertical_align = value_to_text(*align);
        }
        FormattedSection result;
        result.vertical_align = std::move(vertical_align);
        // An image section keeps just its name and alignment. Its font scale, font and color
        // expressions are not evaluated, so an error in them cannot surface here.
        if (content->is_image()) {
            result.image = content->as_image().name;
            out.sections.push_back(std::move(result));
            continue;
        }
        if (section.font_scale) {
            EvalResult scale = (*section.font_scale)->evaluate(context);
            if (!scale) return scale;
            result.font_scale = scale->number_or_nan();
        }
        if (section.text_font) {
            EvalResult fonts = (*section.text_font)->evaluate(context);
            if (!fonts) return fonts;
            std::vector<std::string> names;
            // A result that is not an array is treated as a single font name, giving a one-element
            // list.
            if (fonts->is_array()) {
                for (const ExprValue& element : fonts->as_array()) names.push_back(value_to_text(element));
            } else {
                names.push_back(value_to_text(*fonts));
            }
            result.text_font = std::move(names);
        }
        if (section.text_color) {
            EvalResult color = (*section.text_color)->evaluate(context);
            if (!color) return color;
            // A result that is not a color leaves text_color unset instead of failing the label.
            if (color->is_color()) result.text_color = color->as_color();
        }
        result.text = value_to_text(*content);
        out.sections.push_back(std::move(result));
    }
    return ExprValue(std::move(out));
}

// An unavailable image is not an error: the result still carries the name, with a flag telling
// whether it was found in the context's set.
EvalResult evaluate_image(const ExpressionKind::Image& image, const EvalContext& context) {
    EvalResult name_value = image.name->evaluate(context);
    if (!name_value) return name_value;
    std::string name = value_to_text(*name_value);
    // An empty name yields a default-constructed value, not an image with a blank name.
    if (name.empty()) return ExprValue();
    // With no image set in the context, every name counts as unavailable. The lookup has to come
    // before name is moved into the result.
    const bool available = context.available_images != nullptr && context.available_images->contains(name);
    return ExprValue(ExprValue::Image{available, std::move(name)});
}

}  // namespace vesk_piece_map_canvas::detail
