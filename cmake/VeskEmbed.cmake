# vesk_embed_text(<target> <namespace> <variable-prefix> <files>...)
#
# Compiles text files into the target as std::string_view constants named
# <prefix><file stem>, in namespace <namespace>, declared in the generated
# header <target>_embedded.h. Used for resources that must be inside the
# program (catalogues), so no file is read at run time.
function(vesk_embed_text target ns prefix)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(header ${out_dir}/${target}_embedded.h)
  set(source ${out_dir}/${target}_embedded.cpp)
  string(REPLACE ";" "|" file_list "${ARGN}")
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND} -DNS=${ns} -DPREFIX=${prefix} -DHEADER=${header} -DSOURCE=${source}
            "-DFILES=${file_list}" -P ${PROJECT_SOURCE_DIR}/cmake/VeskEmbedRun.cmake
    DEPENDS ${ARGN} ${PROJECT_SOURCE_DIR}/cmake/VeskEmbedRun.cmake
    COMMENT "Embedding text resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source} ${header})
  target_include_directories(${target} PRIVATE ${out_dir})
endfunction()
