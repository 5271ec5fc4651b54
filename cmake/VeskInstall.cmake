# What `cmake --install` puts under the prefix for applications that build
# on Vesk: every framework module's static library and public headers, the
# CMake package (lib/cmake/Vesk: find_package(Vesk) gives vesk::<module>)
# and one pkg-config file per module (lib/pkgconfig/vesk-<module>.pc).
# Vesk Travel's own files are installed by app/CMakeLists.txt.

include(CMakePackageConfigHelpers)

# The wrappers over third-party libraries that modules link publicly go into
# the package too, under the same names (vesk::gtk, ...).
set(vesk_wrappers vesk_gtk gtk vesk_icu icu vesk_glib glib vesk_boost_url boost_url vesk_rsvg rsvg
    vesk_curl_headers curl_headers)
while(vesk_wrappers)
  list(POP_FRONT vesk_wrappers wrapper export_name)
  set_target_properties(${wrapper} PROPERTIES EXPORT_NAME ${export_name})
  install(TARGETS ${wrapper} EXPORT VeskTargets COMPONENT development)
endwhile()

# The libraries whose objects register themselves at link time (renderers,
# declared element ids): a program links every object of them, as Vesk
# Travel does. The package and the pkg-config files say so for the
# application.
get_property(vesk_installed GLOBAL PROPERTY VESK_INSTALLED_MODULES)
set(VESK_WHOLE_ARCHIVE_MODULES spec)
foreach(target IN LISTS vesk_installed)
  get_target_property(whole ${target} VESK_WHOLE_ARCHIVE)
  get_target_property(folder ${target} VESK_FOLDER)
  if(whole)
    list(APPEND VESK_WHOLE_ARCHIVE_MODULES ${folder})
  endif()
endforeach()

install(EXPORT VeskTargets NAMESPACE vesk:: DESTINATION lib/cmake/Vesk COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VeskConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/VeskConfig.cmake INSTALL_DESTINATION lib/cmake/Vesk)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/VeskConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/VeskConfig.cmake ${PROJECT_BINARY_DIR}/package/VeskConfigVersion.cmake
  DESTINATION lib/cmake/Vesk COMPONENT development)

# --- pkg-config -------------------------------------------------------------
# What each linked target is to pkg-config: a package it requires, or flags.
set(vesk_pc_requires_gtk "gtk4 libadwaita-1")
set(vesk_pc_requires_icu "icu-uc icu-i18n")
set(vesk_pc_requires_glib "glib-2.0")
set(vesk_pc_requires_rsvg "librsvg-2.0 libxml-2.0")
set(vesk_pc_requires_PkgConfig::VESK_IDN2 "libidn2")
set(vesk_pc_requires_PkgConfig::VESK_FONTCONFIG "fontconfig")
set(vesk_pc_requires_fmt::fmt "fmt")
set(vesk_pc_requires_nlohmann_json::nlohmann_json "nlohmann_json")
set(vesk_pc_requires_yaml-cpp "yaml-cpp")
set(vesk_pc_requires_ZLIB::ZLIB "zlib")
set(vesk_pc_requires_OpenSSL::Crypto "libcrypto")
set(vesk_pc_libs_boost_url "-lboost_url")
set(vesk_pc_libs_Threads::Threads "-pthread")
set(vesk_pc_libs_dl "-ldl")
# libcurl's headers only (the library is opened at run time), in the
# system's include path.
set(vesk_pc_libs_curl_headers "")

foreach(target IN LISTS vesk_installed)
  get_target_property(folder ${target} VESK_FOLDER)
  get_target_property(depends ${target} VESK_DEPENDS)
  set(requires "")
  set(libs "")
  foreach(dependency IN LISTS depends)
    string(REGEX REPLACE "^vesk::" "" short "${dependency}")
    if(NOT short STREQUAL dependency AND NOT DEFINED vesk_pc_requires_${short}
       AND NOT DEFINED vesk_pc_libs_${short})
      list(APPEND requires "vesk-${short}")
      continue()
    endif()
    if(DEFINED vesk_pc_requires_${short})
      list(APPEND requires ${vesk_pc_requires_${short}})
    elseif(DEFINED vesk_pc_libs_${short})
      list(APPEND libs ${vesk_pc_libs_${short}})
    else()
      message(FATAL_ERROR "vesk: no pkg-config entry for ${dependency}, which ${folder} links")
    endif()
  endforeach()
  string(REPLACE "-" "_" name "${folder}")
  if(folder IN_LIST VESK_WHOLE_ARCHIVE_MODULES)
    set(own "-Wl,--whole-archive,-lvesk_${name},--no-whole-archive")
  else()
    set(own "-lvesk_${name}")
  endif()
  list(REMOVE_DUPLICATES requires)
  string(REPLACE ";" " " requires "${requires}")
  string(REPLACE ";" " " libs "${libs}")
  file(WRITE ${PROJECT_BINARY_DIR}/package/vesk-${folder}.pc
"prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: vesk-${folder}
Description: Vesk ${folder} module
Version: ${PROJECT_VERSION}
Requires: ${requires}
Cflags: -I\${includedir}
Libs: -L\${libdir} ${own} ${libs}
")
  install(FILES ${PROJECT_BINARY_DIR}/package/vesk-${folder}.pc DESTINATION lib/pkgconfig COMPONENT development)
endforeach()

# Everything the install copies, and nothing else (no test programs), for
# `./vesk install`.
add_custom_target(vesk_installed_files)
add_dependencies(vesk_installed_files vesk-travel ${vesk_installed})
