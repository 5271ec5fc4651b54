// Fluent resources from translators and downloaded catalogues: parsing must
// recover from anything, and formatting every message and attribute of what
// was parsed, with arguments of each kind, must stay bounded.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "vesk/localization/fluent.h"
#include "vesk/localization/number_format.h"

using namespace vesk_localization;

// Parses the input once, checks where the reported errors lie, then formats everything the parse
// kept through a bundle with the number and date functions registered. Messages are formatted with
// arguments and terms without, so variables are met both set and unset.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view source(reinterpret_cast<const char*>(data), size);
    auto resource = fluent::Resource::parse(source);
    for (const fluent::ParseError& error : resource->errors()) {
        if (error.line == 0 || error.line > size + 1) __builtin_trap();
    }

    fluent::Bundle bundle("ar");
    bundle.add_function("NUMBER", number_function);
    bundle.add_function("DATETIME", datetime_function);
    bundle.set_number_formatter(format_number);
    bundle.add_resource(resource);

    fluent::Args args;
    args.set("n", fluent::Value(1.4));
    args.set("count", fluent::Value(-0.0005));
    args.set("name", fluent::Value("Ada"));
    args.set("date", fluent::Value("2024-02-29T12:30"));
    std::vector<fluent::FormatError> errors;
    for (const fluent::Message& message : resource->messages()) {
        // A message may carry attributes alone, so its value is tested before it is dereferenced.
        if (message.value) (void)bundle.format_pattern(*message.value, &args, errors);
        for (const fluent::Attribute& attribute : message.attributes)
            (void)bundle.format_pattern(attribute.value, &args, errors);
        // One error list serves all messages; emptying it here keeps it from growing with their
        // number.
        errors.clear();
    }
    for (const fluent::Term& term : resource->terms()) {
        (void)bundle.format_pattern(term.value, nullptr, errors);
        errors.clear();
    }
    return 0;
}
