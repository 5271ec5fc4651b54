# Third-party dependencies, found once for every module. Modules link the
# imported targets named here (vesk::gtk, fmt::fmt, ...), never raw flags.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(GTest REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(yaml-cpp REQUIRED)

pkg_check_modules(VESK_GTK4 REQUIRED IMPORTED_TARGET gtk4)
pkg_check_modules(VESK_ADW REQUIRED IMPORTED_TARGET libadwaita-1)
add_library(vesk_gtk INTERFACE)
target_link_libraries(vesk_gtk INTERFACE PkgConfig::VESK_GTK4 PkgConfig::VESK_ADW)
add_library(vesk::gtk ALIAS vesk_gtk)
# fontconfig: the GTK backend adds the application's bundled fonts.
pkg_check_modules(VESK_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)

# ICU: Unicode properties, casing, plural rules, number and date formats.
pkg_check_modules(VESK_ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
add_library(vesk_icu INTERFACE)
target_link_libraries(vesk_icu INTERFACE PkgConfig::VESK_ICU)
add_library(vesk::icu ALIAS vesk_icu)

# OpenSSL's libcrypto computes the SHA-256 digests (vesk_process).
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

# Punycode for the internationalized rules of the public-suffix list compiler.
pkg_check_modules(VESK_IDN2 REQUIRED IMPORTED_TARGET libidn2)

# Debian's libpsl: only the public-suffix benchmark measures against it.
if(VESK_BENCH)
  pkg_check_modules(VESK_PSL REQUIRED IMPORTED_TARGET libpsl)
  # libcurl's URL API: only the HTTP benchmark measures the URL layer against
  # it (the client itself opens libcurl by name at run time).
  find_package(CURL REQUIRED)
endif()

# GIO alone (GDBus), for tests and benchmarks that compare the D-Bus client
# with an independent implementation of the wire format.
pkg_check_modules(VESK_GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_library(vesk_gio INTERFACE)
target_link_libraries(vesk_gio INTERFACE PkgConfig::VESK_GIO)
add_library(vesk::gio ALIAS vesk_gio)

# GLib alone: the core runs its posters, turn scheduler and the mock
# toolkit's main loop on GLib's default main context (g_idle_add,
# g_timeout_add). The core itself never links GTK.
pkg_check_modules(VESK_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
add_library(vesk_glib INTERFACE)
target_link_libraries(vesk_glib INTERFACE PkgConfig::VESK_GLIB)
add_library(vesk::glib ALIAS vesk_glib)

# Boost.URL: RFC 3986 parsing and reference resolution under the client's URL layer.
find_package(boost_url 1.81 REQUIRED CONFIG)
add_library(vesk_boost_url INTERFACE)
target_link_libraries(vesk_boost_url INTERFACE Boost::url)
add_library(vesk::boost_url ALIAS vesk_boost_url)

# librsvg (with cairo): the travel application's illustrations are SVG; its
# tests and benchmark render them as the backend's SVG paintable does.
# libxml2, librsvg's own parser, reads a document's references before
# librsvg draws it.
pkg_check_modules(VESK_RSVG REQUIRED IMPORTED_TARGET librsvg-2.0 libxml-2.0)
add_library(vesk_rsvg INTERFACE)
target_link_libraries(vesk_rsvg INTERFACE PkgConfig::VESK_RSVG)
add_library(vesk::rsvg ALIAS vesk_rsvg)

# libcurl's headers only, for its constants and types: the HTTP backend opens
# the library by name at run time and never links it. Only benchmarks that
# measure against libcurl itself link PkgConfig::VESK_CURL.
pkg_check_modules(VESK_CURL REQUIRED IMPORTED_TARGET libcurl)
add_library(vesk_curl_headers INTERFACE)
target_include_directories(vesk_curl_headers INTERFACE ${VESK_CURL_INCLUDE_DIRS})
add_library(vesk::curl_headers ALIAS vesk_curl_headers)

# zlib: raw inflate of gzip members (map tiles and PMTiles directories).
find_package(ZLIB REQUIRED)

# --- Input event injection --------------------------------------------------
# XTest: the display tests of the input controllers inject pointer, wheel
# and key events into the private Xvfb server. Tests only.
pkg_check_modules(VESK_XTST REQUIRED IMPORTED_TARGET xtst x11)
add_library(vesk_xtst INTERFACE)
target_link_libraries(vesk_xtst INTERFACE PkgConfig::VESK_XTST)
add_library(vesk::xtst ALIAS vesk_xtst)

# --- Drag and drop ---
# Tests feed the drop read loop from pipes (GUnixInputStream).
pkg_check_modules(VESK_GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
add_library(vesk_gio_unix INTERFACE)
target_link_libraries(vesk_gio_unix INTERFACE PkgConfig::VESK_GIO_UNIX)
add_library(vesk::gio-unix ALIAS vesk_gio_unix)

# --- PNG reader -------------------------------------------------------------
# libpng: the script module's tests write PNG fixtures with it and compare
# every pixel with its own read. Tests only; the reader itself uses nothing.
pkg_check_modules(VESK_PNG REQUIRED IMPORTED_TARGET libpng)
