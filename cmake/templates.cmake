# The shipped templates are built from the readable description
# data/Schablonen/Schablonen.txt by tools/maketemplates.cpp and land in the
# "Schablonen" folder beside the program. Include after the portrika and
# portrika_data targets exist.
# The tool links the program's own template library: one writer for the
# template files, the same one the tests use.
add_executable(maketemplates ${PROJECT_SOURCE_DIR}/tools/maketemplates.cpp)
target_link_libraries(maketemplates PRIVATE portrika_template)

set(PORTRIKA_TEMPLATE_DESC ${PROJECT_SOURCE_DIR}/data/Schablonen/Schablonen.txt)
set(PORTRIKA_TEMPLATE_OUT ${CMAKE_CURRENT_BINARY_DIR}/templates-generated)

add_custom_command(
  OUTPUT ${PORTRIKA_TEMPLATE_OUT}/MaskList.pkx
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PORTRIKA_TEMPLATE_OUT}
  COMMAND maketemplates ${PORTRIKA_TEMPLATE_DESC} ${PORTRIKA_TEMPLATE_OUT}
  # The picker shows each template's source and date from the description.
  COMMAND ${CMAKE_COMMAND} -E copy ${PORTRIKA_TEMPLATE_DESC} ${PORTRIKA_TEMPLATE_OUT}/Schablonen.txt
  DEPENDS maketemplates ${PORTRIKA_TEMPLATE_DESC}
  COMMENT "Building the templates from Schablonen.txt"
  VERBATIM)

add_custom_target(portrika_templates ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory
          ${PORTRIKA_TEMPLATE_OUT} $<TARGET_FILE_DIR:portrika>/Schablonen
  DEPENDS ${PORTRIKA_TEMPLATE_OUT}/MaskList.pkx
  VERBATIM)
add_dependencies(portrika_data portrika_templates)
