# add_package_stub(<target>
#   TITLE <package title>            string-table entry 0, box captions
#   [OUTPUT_NAME <file name>]        without .exe; default <target>
#   [ICON <file.ico>]                icon group MAINICON; default: generated
#   [VERSION <a.b.c.d>]              default 1.0.0.0
#   [VERSION_COMPANY <maker>] [VERSION_PRODUCT <product>]
#   [VERSION_DESCRIPTION <text>]     default: the title
#   [MANIFEST_NAME <assembly name>]  default Package.<target>
#   [SIZE_LIMIT <bytes>])             the build fails when imageEnd is larger
# Builds the start-up program with its entry point, the launcher library and the
# package's resources, and prints its imageEnd after every link.

function(_package_stub_rc_text out text)
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(add_package_stub target)
  # The templates lie beside this file, wherever the caller is.
  set(stub_dir "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
  cmake_parse_arguments(ARG "" "TITLE;OUTPUT_NAME;ICON;VERSION;VERSION_COMPANY;VERSION_PRODUCT;VERSION_DESCRIPTION;MANIFEST_NAME;SIZE_LIMIT" "" ${ARGN})
  if(NOT DEFINED ARG_TITLE)
    message(FATAL_ERROR "add_package_stub(${target}): TITLE is required")
  endif()
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${target})
  endif()
  if(NOT ARG_ICON)
    set(ARG_ICON "${PACKAGE_STUB_DEFAULT_ICON}")
  endif()
  if(NOT ARG_VERSION)
    set(ARG_VERSION 1.0.0.0)
  endif()
  if(NOT DEFINED ARG_VERSION_DESCRIPTION)
    set(ARG_VERSION_DESCRIPTION "${ARG_TITLE}")
  endif()
  if(NOT ARG_MANIFEST_NAME)
    set(ARG_MANIFEST_NAME "Package.${target}")
  endif()
  get_filename_component(ARG_ICON "${ARG_ICON}" ABSOLUTE)

  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources")
  set(STUB_MANIFEST_NAME "${ARG_MANIFEST_NAME}")
  set(STUB_MANIFEST "${out_dir}/package.manifest")
  # The program carries its manifest without the indentation of the template.
  file(READ "${stub_dir}/package.manifest.in" manifest)
  string(REGEX REPLACE ">[ \t\r\n]+<" "><" manifest "${manifest}")
  file(CONFIGURE OUTPUT "${STUB_MANIFEST}" CONTENT "${manifest}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${stub_dir}/package.manifest.in")

  _package_stub_rc_text(STUB_TITLE_RC "${ARG_TITLE}")
  _package_stub_rc_text(STUB_COMPANY_RC "${ARG_VERSION_COMPANY}")
  _package_stub_rc_text(STUB_PRODUCT_RC "${ARG_VERSION_PRODUCT}")
  _package_stub_rc_text(STUB_DESCRIPTION_RC "${ARG_VERSION_DESCRIPTION}")
  set(STUB_ICON "${ARG_ICON}")
  set(STUB_VERSION "${ARG_VERSION}")
  string(REPLACE "." "," STUB_VERSION_COMMAS "${ARG_VERSION}")
  set(STUB_OUTPUT_NAME "${ARG_OUTPUT_NAME}")
  configure_file("${stub_dir}/package.rc.in" "${out_dir}/package.rc" @ONLY)
  set_source_files_properties("${out_dir}/package.rc" PROPERTIES
    OBJECT_DEPENDS "${ARG_ICON};${STUB_MANIFEST}")

  add_executable(${target} WIN32 "${CMAKE_SOURCE_DIR}/launcher/main.cpp" "${out_dir}/package.rc")
  set_target_properties(${target} PROPERTIES OUTPUT_NAME "${ARG_OUTPUT_NAME}")
  target_link_libraries(${target} PRIVATE launcher)
  program_options(${target})
  program_link_options(${target})
  if(ARG_ICON STREQUAL PACKAGE_STUB_DEFAULT_ICON)
    add_dependencies(${target} package_default_icon)
  endif()
  set(limit_option "")
  if(ARG_SIZE_LIMIT)
    set(limit_option "-DLIMIT=${ARG_SIZE_LIMIT}")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -DFILE=$<TARGET_FILE:${target}> -DNAME=${target} ${limit_option}
            -P "${stub_dir}/print_image_end.cmake"
    VERBATIM)
endfunction()
