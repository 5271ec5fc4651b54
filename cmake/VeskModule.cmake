# vesk_module(<folder> [WHOLE_ARCHIVE] [DEPENDS <targets>...])
#
# One module is one static library named vesk_<folder> (dashes become
# underscores) with the alias vesk::<folder>. Its sources are every .cpp under
# <folder>/src/; its public headers live under <folder>/include/vesk/<name>/
# and are the only ones other modules may include. Tests:
#   <folder>/tests/*.cpp          one GoogleTest program, labelled <folder>
#   <folder>/tests/display/*.cpp  a second program run under a private Xvfb
#                                 display and D-Bus session bus, labelled
#                                 <folder> and display
# WHOLE_ARCHIVE: the library holds link-time registrations (declared element
# ids, renderers); its test programs link every object file of it.
# APPLICATION: the module is one program's code (Vesk Travel's), not part of
# the framework, so the install leaves it out; every other module is
# installed with its headers, a pkg-config file and its place in the CMake
# package (cmake/VeskInstall.cmake).
function(vesk_module folder)
  cmake_parse_arguments(ARG "WHOLE_ARCHIVE;APPLICATION" "" "DEPENDS;TEST_DEPENDS" ${ARGN})
  string(REPLACE "-" "_" name "${folder}")
  set(target vesk_${name})

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${target} STATIC ${sources})
  add_library(vesk::${folder} ALIAS ${target})
  target_include_directories(${target}
    PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY VESK_MODULE_TARGETS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${folder} VESK_FOLDER ${folder}
    VESK_DEPENDS "${ARG_DEPENDS}" VESK_WHOLE_ARCHIVE ${ARG_WHOLE_ARCHIVE})
  if(NOT ARG_APPLICATION)
    set_property(GLOBAL APPEND PROPERTY VESK_INSTALLED_MODULES ${target})
    install(TARGETS ${target} EXPORT VeskTargets ARCHIVE DESTINATION lib COMPONENT development)
    install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/ DESTINATION include COMPONENT development)
  endif()
  set(self ${target})
  if(ARG_WHOLE_ARCHIVE)
    set(self "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
  endif()

  file(GLOB unit_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(unit_tests)
    vesk_test_program(${target}_tests "${folder}" "" "${unit_tests}"
      ${self} ${ARG_TEST_DEPENDS})
  endif()
  file(GLOB display_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/display/*.cpp)
  if(display_tests)
    vesk_test_program(${target}_display_tests "${folder}" display "${display_tests}"
      ${self} ${ARG_TEST_DEPENDS})
  endif()
endfunction()

# vesk_sanitizer_environment(<variable> <suppressions file>)
#
# The sanitizers' options for a test, as a CTest ENVIRONMENT list. They
# split their options at spaces, colons and commas, so the suppressions
# file's path is quoted: unquoted, a checkout in a folder such as
# "My Projects" stopped every sanitized test at its start with "expected
# '=' in LSAN_OPTIONS".
function(vesk_sanitizer_environment variable suppressions)
  set(${variable} "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;LSAN_OPTIONS=suppressions=\"${suppressions}\":print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1" PARENT_SCOPE)
endfunction()
vesk_sanitizer_environment(VESK_TEST_ENVIRONMENT ${PROJECT_SOURCE_DIR}/testing/lsan.supp)

# vesk_archive_link_path(<variable> <library target>)
#
# The library's archive as a link option names it (a --whole-archive
# bracket): its path from the folder the link runs in, the build tree's top
# for Ninja and the target's own folder for makefiles. CMake escapes a "$"
# in link options wrongly for both, so with absolute paths a checkout or
# build folder whose path holds a "$" failed to link.
function(vesk_archive_link_path variable library)
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set(link_dir ${CMAKE_BINARY_DIR})
  else()
    set(link_dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(${variable} "$<PATH:RELATIVE_PATH,$<TARGET_FILE:${library}>,${link_dir}>" PARENT_SCOPE)
endfunction()

# vesk_test_program(<exe> <label> <display|""> <sources> <libs>...)
function(vesk_test_program exe label needs sources)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/testing/include)
  target_compile_definitions(${exe} PRIVATE
    VESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(labels ${label})
  if(needs STREQUAL "display")
    add_test(NAME ${exe}
      COMMAND ${PROJECT_SOURCE_DIR}/testing/with-display-bus $<TARGET_FILE:${exe}>)
    list(APPEND labels display)
  else()
    add_test(NAME ${exe} COMMAND ${exe})
  endif()
  set_tests_properties(${exe} PROPERTIES LABELS "${labels}" TIMEOUT 600
    ENVIRONMENT "${VESK_TEST_ENVIRONMENT}")
endfunction()
