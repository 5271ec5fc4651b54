/*
 * Walks everything an SVG document refers to and reports the first reason not to draw it, or none.
 * An entry point parses the root document, and the walk over its nodes passes what each href,
 * url() and @import names to Scan::add, which resolves it to an absolute URI and queues it once.
 * Scan::run then takes references off that queue one at a time, and follow adds an image's
 * declared size to the running pixel sum or reads a document or style sheet, which may queue more.
 * The queue, the set of references seen, the sum and the refusal live in one Scan per call, and
 * the root must be scanned before run, which finds an empty queue otherwise. Once a refusal is
 * set, the loops over nodes and over the queue stop.
 */
#include "svg_references.h"

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <set>
#include <string_view>
#include <vector>

#include "vesk/core/image/images.h"
#include "vesk/toolkit_gtk/image_format.h"

namespace vesk_toolkit_gtk::detail {

namespace {

namespace fs = std::filesystem;

// Documents referring to documents: a chain this long is no drawing anyone
// made, and following it further only costs reads.
constexpr int kMaxDepth = 16;

// Compared with the element's namespace URI rather than its prefix, since a document may bind any
// prefix to it.
constexpr const char* kXIncludeNamespace = "http://www.w3.org/2001/XInclude";

// How librsvg uses what a reference names: an image it decodes (or an SVG it
// draws at its own size), a document whose elements it takes, a style sheet.
enum class Kind { Image, Document, StyleSheet };

// One reference waiting in Scan::pending. It owns its strings, because the XML tree it was found
// in is freed before the reference is followed.
struct Reference {
    Kind kind;
    // For a file the fragment is already cut off, so "a.svg#x" and "a.svg#y" are the same
    // reference.
    std::string uri;  // absolute: file: or data:
    // Worded to fit after "the image" or "the document" in a message: either the path as written
    // or "in a data: URL".
    std::string shown;  // as the refusal names it
    // How many references lead to the document this one was found in: 0 in the root, 1 in a
    // document the root names.
    int depth;
};

// The length is compared first, so a text shorter than the prefix never matches and nothing past
// the view's end is read.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The result is a view into the caller's text, so it is valid only as long as that text is.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && g_ascii_isspace(text.front())) text.remove_prefix(1);
    while (!text.empty() && g_ascii_isspace(text.back())) text.remove_suffix(1);
    return text;
}

// CSS text with its escapes decoded (\75 rl, \u), so that a reference is
// seen as the style parser reads it.
std::string css_unescaped(std::string_view text) {
    // The output is a separate string because an escape and its character differ in length. In
    // "\75 rl(" the digits 7 and 5 give 7 * 16 + 5 = 117, which is "u", the space after them is
    // swallowed, and the result reads "url(".
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // A backslash that ends the text has nothing to escape and is copied as it stands.
        if (text[at] != '\\' || at + 1 >= text.size()) {
            out.push_back(text[at++]);
            continue;
        }
        ++at;
        std::size_t digits = 0;
        unsigned long code = 0;
        // At most six hex digits belong to one escape; a seventh is ordinary text again.
        while (digits < 6 && at < text.size() && g_ascii_isxdigit(text[at])) {
            code = code * 16 + static_cast<unsigned long>(g_ascii_xdigit_value(text[at]));
            ++at;
            ++digits;
        }
        if (digits == 0) {
            out.push_back(text[at++]);
            continue;
        }
        // One white space after the digits only ends the escape. Left in, it would split "\75 rl"
        // into "u rl" and the url would be missed.
        if (at < text.size() && g_ascii_isspace(text[at])) ++at;
        char utf8[8];
        // Zero and values above the last Unicode code point become U+FFFD, the replacement
        // character.
        const int n = g_unichar_to_utf8(code > 0 && code <= 0x10FFFF ? static_cast<gunichar>(code) : 0xFFFD, utf8);
        out.append(utf8, static_cast<std::size_t>(n));
    }
    return out;
}

// The data: URL's bytes and whether its media type is SVG; none when it is
// not one librsvg could read either.
std::optional<std::pair<std::string, bool>> data_url_bytes(std::string_view url) {
    // The text must already be known to start with "data:", as follow makes sure; the 5 below is
    // the length of that prefix. In "data:image/png;base64,AAAA" the comma is at 21, so the header
    // is the 16 characters "image/png;base64".
    const std::size_t comma = url.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view header = url.substr(5, comma - 5);
    const bool base64 = header.size() >= 7 && starts_with_nocase(header.substr(header.size() - 7), ";base64");
    const bool svg = starts_with_nocase(trimmed(header), "image/svg+xml");
    const std::string payload(url.substr(comma + 1));
    // Percent escapes are undone before base64 is decoded, since base64 characters such as "+" may
    // themselves be written as escapes. A malformed escape gives null, and so no result.
    GBytes* unescaped = g_uri_unescape_bytes(payload.c_str(), static_cast<gssize>(payload.size()), nullptr, nullptr);
    if (unescaped == nullptr) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(unescaped, &size));
    // GBytes may return a null pointer for empty data, which std::string must not be given. The
    // bytes are copied because the GBytes is released on the next line.
    std::string bytes(data ? data : "", size);
    g_bytes_unref(unescaped);
    if (base64) {
        gsize decoded_size = 0;
        guchar* decoded = g_base64_decode(bytes.c_str(), &decoded_size);
        bytes.assign(reinterpret_cast<const char*>(decoded), decoded_size);
        g_free(decoded);
    }
    return std::pair{std::move(bytes), svg};
}

// None when the file cannot be read. The text is built with its length, so zero bytes inside it do
// not cut it short.
std::optional<std::string> file_text(const std::string& path) {
    gchar* contents = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &size, nullptr)) return std::nullopt;
    std::string text(contents, size);
    g_free(contents);
    return text;
}

// The value of a pseudo-attribute ("href") of a processing instruction.
std::optional<std::string> pseudo_attribute(std::string_view text, std::string_view name) {
    for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        // The name must start the text or follow white space; otherwise the end of a longer name
        // such as "xhref" would pass for "href".
        if (at > 0 && !g_ascii_isspace(text[at - 1])) continue;
        std::size_t i = at + name.size();
        while (i < text.size() && g_ascii_isspace(text[i])) ++i;
        if (i >= text.size() || text[i] != '=') continue;
        ++i;
        while (i < text.size() && g_ascii_isspace(text[i])) ++i;
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
        const std::size_t end = text.find(text[i], i + 1);
        // A value whose quote is never closed ends the search with none, instead of trying a later
        // match.
        if (end == std::string_view::npos) return std::nullopt;
        return std::string(text.substr(i + 1, end - i - 1));
    }
    return std::nullopt;
}

// The state of one check. Every reference goes through add, which keeps out duplicates and limits
// the depth, and that is what makes the walk end.
struct Scan {
    std::deque<Reference> pending;
    // The kind is part of the key because one file can be used in two ways: as an image its size
    // is counted, as a document only its elements are read.
    std::set<std::pair<Kind, std::string>> seen;
    // Sum over distinct images: one shown by ten elements is in seen after the first and adds its
    // pixels once.
    std::uint64_t pixels = 0;
    std::optional<std::string> refusal;

    // The first reason is kept and later ones are dropped, so a caller may go on after a refusal
    // without changing the message.
    void refuse(std::string why) {
        if (!refusal) refusal = std::move(why);
    }

    // A reference as written in a document or style sheet at `base` (a
    // file: URI, or none for a document given as bytes).
    void add(Kind kind, std::string_view written, const std::optional<std::string>& base, int depth) {
        // Style text and attribute values may carry white space around the URL, which would hide
        // the "data:" prefix and make equal references look different.
        const std::string_view reference = trimmed(written);
        std::string uri;
        std::string shown;
        if (starts_with_nocase(reference, "data:")) {
            uri = reference;
            shown = "in a data: URL";
        } else {
            // A fragment alone names an element of the same document.
            const std::string_view file_part = reference.substr(0, reference.find('#'));
            // Without a base nothing but data: URLs is followed, so a file: reference in a
            // document given as bytes is left out here too.
            if (file_part.empty() || !base) return;
            // librsvg's URL parser drops tabs and line ends, reads a
            // backslash as a slash and percent-encodes what a URL may not
            // hold (spaces, other scripts), so "my icon.png" is a file too.
            std::string written_path;
            for (const char c : file_part) {
                if (c == '\t' || c == '\n' || c == '\r') continue;
                written_path.push_back(c == '\\' ? '/' : c);
            }
            gchar* escaped = g_uri_escape_string(written_path.c_str(), "!$&'()*+,;=:@/?#[]%~", FALSE);
            GError* error = nullptr;
            gchar* resolved = g_uri_resolve_relative(base->c_str(), escaped, G_URI_FLAGS_NONE, &error);
            g_free(escaped);
            g_clear_error(&error);
            if (resolved == nullptr) {
                refuse(fmt::format("the reference {} in it cannot be followed, so it is not drawn unchecked",
                                   std::string(file_part)));
                return;
            }
            uri = resolved;
            g_free(resolved);
            // librsvg loads nothing but files and data: URLs.
            gchar* scheme = g_uri_parse_scheme(uri.c_str());
            // A relative reference takes the scheme of its base, so only one that names another
            // scheme itself is dropped here, without a refusal.
            const bool file = scheme != nullptr && g_ascii_strcasecmp(scheme, "file") == 0;
            g_free(scheme);
            if (!file) return;
            shown = std::string(file_part);
        }
        // Comes before the depth test, so documents that refer to each other in a circle end here
        // quietly instead of being refused as too deep.
        if (!seen.emplace(kind, uri).second) return;
        // A reference at depth 16 is still queued and its document read; a new reference found
        // inside that document has depth 17 and is refused.
        if (depth > kMaxDepth) {
            refuse(fmt::format("its references nest more than {} documents deep", kMaxDepth));
            return;
        }
        pending.push_back(Reference{kind, std::move(uri), std::move(shown), depth});
    }

    // Tests a single image before the sum, so that an image too large by itself is named in the
    // message. Two images of 60% of the limit each pass the first test, and the second one brings
    // the sum to 120%, which is refused.
    void count(std::uint64_t width, std::uint64_t height, const std::string& shown) {
        const std::uint64_t limit = vesk_core::kMaxRasterPixels;
        if (width * height > limit) {
            refuse(fmt::format("the image {} it refers to declares {} × {} pixels, more than the {} an image may have",
                               shown, width, height, limit));
            return;
        }
        pixels += width * height;
        if (pixels > limit)
            refuse(fmt::format("the images it refers to declare more than {} pixels in all, the most an image may have",
                               limit));
    }

    // Reads style text in two passes, without a full CSS parser: first each "url(", then each
    // "@import" followed by a quoted string. It serves whole style sheets, <style> elements and
    // single attribute values alike.
    void scan_css(std::string_view css, const std::optional<std::string>& base, int depth) {
        const std::string text = css_unescaped(css);
        // The search looks for the bracket and then checks the three characters before it, which
        // finds "url(" in upper or lower case.
        for (std::size_t at = 0; (at = text.find('(', at)) != std::string::npos; ++at) {
            if (at < 3 || !starts_with_nocase(std::string_view(text).substr(at - 3), "url")) continue;
            // "@import url(...)" names a style sheet, read below.
            std::size_t before = at - 3;
            while (before > 0 && g_ascii_isspace(text[before - 1])) --before;
            // In "@import url(a.css)" the bracket is at 11 and "url" starts at 8; stepping back
            // over the space gives 7, exactly the length of "@import", which then matches from 0.
            const bool import = before >= 7 && starts_with_nocase(std::string_view(text).substr(before - 7), "@import");
            std::size_t i = at + 1;
            while (i < text.size() && g_ascii_isspace(text[i])) ++i;
            std::size_t end;
            if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                // The end is sought from the opening quote, and only then does i step past it. A
                // quoted URL may thus contain a closing bracket.
                end = text.find(text[i], i + 1);
                ++i;
            } else {
                end = text.find(')', i);
            }
            // An unclosed url( is taken to reach the end of the text rather than being ignored.
            if (end == std::string::npos) end = text.size();
            // A plain url(#id) is queued nowhere: add drops a reference that is only a fragment.
            add(import ? Kind::StyleSheet : Kind::Document, std::string_view(text).substr(i, end - i), base, depth);
        }
        for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos; ++at) {
            if (!starts_with_nocase(std::string_view(text).substr(at + 1), "import")) continue;
            // 7 is the "@" and the six letters of "import". The url() form fails the quote test
            // below, so the first pass alone handles it.
            std::size_t i = at + 7;
            while (i < text.size() && g_ascii_isspace(text[i])) ++i;
            if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
            const std::size_t end = text.find(text[i], i + 1);
            if (end == std::string::npos) continue;
            add(Kind::StyleSheet, std::string_view(text).substr(i + 1, end - i - 1), base, depth);
        }
    }

    // Decides from the element's name what its href stands for, and reads every other attribute as
    // style text. Names are compared without their prefix, which libxml2 keeps in the namespace,
    // so a namespaced xlink:href is found as "href".
    void scan_attributes(xmlNode* element, const std::optional<std::string>& base, int depth) {
        const std::string_view name = reinterpret_cast<const char*>(element->name);
        const bool xinclude = element->ns && element->ns->href &&
                              std::strcmp(reinterpret_cast<const char*>(element->ns->href), kXIncludeNamespace) == 0;
        for (xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
            // The last argument asks for entity references in the value to be replaced by their
            // text, so a URL put together from entities is seen whole. The string is a copy to be
            // freed, and null for an empty value.
            xmlChar* raw = xmlNodeListGetString(element->doc, attribute->children, 1);
            const std::string value = raw ? reinterpret_cast<const char*>(raw) : "";
            xmlFree(raw);
            const std::string_view attribute_name = reinterpret_cast<const char*>(attribute->name);
            if (attribute_name == "href") {
                if (xinclude && name == "include") {
                    xmlChar* parse = xmlGetProp(element, reinterpret_cast<const xmlChar*>("parse"));
                    // An include with parse="text" brings in characters, not elements, so it can
                    // add no references.
                    const bool text = parse && std::strcmp(reinterpret_cast<const char*>(parse), "text") == 0;
                    xmlFree(parse);
                    if (!text) add(Kind::Document, value, base, depth);
                } else if (name == "image" || (name == "feImage" && value.find('#') == std::string::npos)) {
                    // An <feImage> whose href has a fragment names an element, so it goes to the
                    // branch below and the document holding that element is read. An <a> href is
                    // only a link and loads nothing.
                    add(Kind::Image, value, base, depth);
                } else if (name != "a") {
                    // <use>, gradients, patterns, filters, text paths: the
                    // elements of another document.
                    add(Kind::Document, value, base, depth);
                }
            } else {
                // Presentation attributes and style attributes: fill,
                // filter, mask, clip-path and markers take url() references.
                scan_css(value, base, depth);
            }
        }
    }

    // Every element of the document, those of its entities too (each entity
    // once, however often it is referred to).
    void scan_document(xmlDoc* document, const std::optional<std::string>& base, int depth) {
        // Without this set, entities that refer to each other several times over would multiply
        // the work at every level, and one that reaches itself would never end.
        std::set<xmlNode*> entities;
        // An explicit stack instead of recursion, so deeply nested elements do not use up the call
        // stack. It visits the last sibling first, which affects only the order in which
        // references are queued.
        std::vector<xmlNode*> stack;
        for (xmlNode* child = document->children; child; child = child->next) stack.push_back(child);
        while (!stack.empty() && !refusal) {
            xmlNode* node = stack.back();
            stack.pop_back();
            if (node->type == XML_ENTITY_REF_NODE) {
                // libxml2 makes the entity's declaration the child of a reference node; the
                // replacement content hangs below that declaration. An undeclared entity has no
                // child.
                xmlNode* entity = node->children;
                if (entity && entity->type == XML_ENTITY_DECL && entities.insert(entity).second)
                    for (xmlNode* child = entity->children; child; child = child->next) stack.push_back(child);
                continue;
            }
            if (node->type == XML_PI_NODE) {
                if (node->name && std::strcmp(reinterpret_cast<const char*>(node->name), "xml-stylesheet") == 0 &&
                    node->content)
                    if (const auto href = pseudo_attribute(reinterpret_cast<const char*>(node->content), "href"))
                        add(Kind::StyleSheet, *href, base, depth);
                continue;
            }
            // Text, comments and the DTD are passed over. The text of a <style> is read through
            // its element just below.
            if (node->type != XML_ELEMENT_NODE) continue;
            scan_attributes(node, base, depth);
            if (std::strcmp(reinterpret_cast<const char*>(node->name), "style") == 0) {
                // Joins all text below the element, CDATA sections included, so a style sheet
                // split over several nodes is read as one.
                xmlChar* content = xmlNodeGetContent(node);
                if (content) scan_css(reinterpret_cast<const char*>(content), base, depth);
                xmlFree(content);
            }
            for (xmlNode* child = node->children; child; child = child->next) stack.push_back(child);
        }
    }

    // Parses the document (a file: URI, or bytes) and queues its references;
    // false with a refusal when it does not parse.
    bool scan_xml(const std::string* file_uri, std::string_view bytes, const std::optional<std::string>& base,
                  int depth, const std::string& shown) {
        // Takes its input from file_uri when that is set and from bytes otherwise. The base is
        // passed separately: it is none for bytes, which have no folder to resolve against.
        xmlParserCtxt* context = xmlNewParserCtxt();
        if (context == nullptr) {
            refuse("there is no memory to check the images it refers to");
            return false;
        }
        // Entities stay references whose content the walk reads: substituting
        // them would also load external ones, which librsvg never does.
        const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
        xmlDoc* document = nullptr;
        if (file_uri) {
            gchar* path = g_filename_from_uri(file_uri->c_str(), nullptr, nullptr);
            // A URI that yields no path leaves the document null, which is refused below just like
            // XML that does not parse.
            if (path) document = xmlCtxtReadFile(context, path, nullptr, options);
            g_free(path);
        } else {
            // libxml2 takes the length as an int, so the size is clamped before the cast.
            document = xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX)),
                                         nullptr, nullptr, options);
        }
        if (document == nullptr) {
            // The error belongs to the parser context, so its message is copied before the context
            // is freed.
            const xmlError* error = xmlCtxtGetLastError(context);
            std::string message = error && error->message ? error->message : "no reason given";
            while (!message.empty() && g_ascii_isspace(message.back())) message.pop_back();
            // An empty name marks the root document, which no reference led to.
            refuse(shown.empty() ? fmt::format("the images it refers to cannot be checked: it does not parse as XML ({})",
                                               message)
                                 : fmt::format("the document {} it refers to does not parse as XML ({}), so it is "
                                               "not drawn unchecked",
                                               shown, message));
            xmlFreeParserCtxt(context);
            return false;
        }
        scan_document(document, base, depth);
        xmlFreeDoc(document);
        xmlFreeParserCtxt(context);
        // True means only that the document was parsed. A refusal recorded during the walk stays
        // in refusal, where run returns it.
        return true;
    }

    void follow(const Reference& reference) {
        // What is found inside the referenced document lies one level deeper than the reference
        // itself.
        const int next = reference.depth + 1;
        if (starts_with_nocase(reference.uri, "data:")) {
            const auto data = data_url_bytes(reference.uri);
            if (!data) {
                refuse("a data: URL it refers to cannot be read, so it is not drawn unchecked");
                return;
            }
            // Both names refer into data, and the span views the same bytes, so data has to
            // outlive every use below.
            const auto& [bytes, svg] = *data;
            const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            if (reference.kind == Kind::StyleSheet) {
                // A style sheet in a data: URL has no folder, so of its own references only data:
                // URLs are followed.
                scan_css(bytes, std::nullopt, next);
                return;
            }
            if (reference.kind == Kind::Image) {
                // An SVG image too is drawn at its own size, and is then
                // read for its own references.
                const auto size = declared_image_size(span);
                if (!size) {
                    refuse(fmt::format("the {} in a data: URL it refers to tells no size, so it is not drawn unchecked",
                                       svg ? "SVG image" : "image"));
                    return;
                }
                count(size->first, size->second, reference.shown);
                // A raster is done once it is counted. An SVG image goes on to be parsed, so
                // images inside it add to the same sum.
                if (!svg) return;
            }
            scan_xml(nullptr, bytes, std::nullopt, next, reference.shown);
            return;
        }
        gchar* path = g_filename_from_uri(reference.uri.c_str(), nullptr, nullptr);
        if (path == nullptr) {
            refuse(fmt::format("the reference {} in it names no local file, so it is not drawn unchecked",
                               reference.shown));
            return;
        }
        const std::string file = path;
        g_free(path);
        // What librsvg cannot open, it loads nothing from.
        if (!g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR) || g_access(file.c_str(), R_OK) != 0) return;
        // An image gives its size first and is parsed only if it is an SVG; a document is parsed
        // without being counted; a style sheet is searched as plain text. For all three the file's
        // own URI becomes the base, so references inside it resolve against its folder, not the
        // root's.
        switch (reference.kind) {
        case Kind::Image: {
            int width = 0, height = 0;
            GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file.c_str(), &width, &height);
            if (format == nullptr || width <= 0 || height <= 0) {
                refuse(fmt::format("the image {} it refers to tells no size, so it is not drawn unchecked",
                                   reference.shown));
                return;
            }
            count(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), reference.shown);
            gchar* format_name = gdk_pixbuf_format_get_name(format);
            // gdk-pixbuf's own name for the format it recognised decides, not the file's
            // extension.
            const bool svg = format_name && std::strcmp(format_name, "svg") == 0;
            g_free(format_name);
            if (svg) scan_xml(&reference.uri, {}, reference.uri, next, reference.shown);
            return;
        }
        case Kind::Document:
            scan_xml(&reference.uri, {}, reference.uri, next, reference.shown);
            return;
        case Kind::StyleSheet:
            if (const auto text = file_text(file)) scan_css(*text, reference.uri, next);
            return;
        }
    }

    // Works first in, first out, so references are followed level by level from the root. It
    // returns none when the queue runs dry without a refusal.
    std::optional<std::string> run() {
        while (!pending.empty() && !refusal) {
            // Moved out before the pop, because follow needs the reference while it appends new
            // ones to the same queue.
            const Reference reference = std::move(pending.front());
            pending.pop_front();
            follow(reference);
        }
        return refusal;
    }
};

}  // namespace

std::optional<std::string> svg_reference_refusal(const fs::path& file) {
    // The path is made absolute first, since g_filename_to_uri accepts no relative one.
    gchar* uri = g_filename_to_uri(fs::absolute(file).c_str(), nullptr, nullptr);
    if (uri == nullptr) return "its path cannot be made a URI, so the images it refers to cannot be checked";
    const std::string base = uri;
    g_free(uri);
    Scan scan;
    // Marks the root as read already, so a document that refers to its own file by name is not
    // parsed again as a document.
    scan.seen.emplace(Kind::Document, base);
    if (!scan.scan_xml(&base, {}, base, 0, "")) return scan.refusal;
    return scan.run();
}

std::optional<std::string> svg_reference_refusal(std::span<const std::uint8_t> document) {
    Scan scan;
    const std::string_view bytes(reinterpret_cast<const char*>(document.data()), document.size());
    // There is no base here, so relative references are dropped in add and data: URLs alone are
    // followed. The view does not copy the bytes, which the caller must keep for the length of the
    // call.
    if (!scan.scan_xml(nullptr, bytes, std::nullopt, 0, "")) return scan.refusal;
    return scan.run();
}

std::optional<std::string> scalable_file_refusal(const fs::path& file) {
    // Only the format is wanted, so no size is asked for. A file gdk-pixbuf does not recognise
    // gives null and is not refused here.
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file.c_str(), nullptr, nullptr);
    if (format == nullptr || !gdk_pixbuf_format_is_scalable(format)) return std::nullopt;
    return svg_reference_refusal(file);
}

std::optional<std::string> image_file_refusal(const fs::path& file) {
    // The declared size is tested first, so a file already over the limit is refused without
    // parsing it and everything it refers to.
    if (const auto size = oversized_image_file(file)) return oversized_image_text(*size);
    return scalable_file_refusal(file);
}

}  // namespace vesk_toolkit_gtk::detail
