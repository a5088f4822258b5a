# Refuses an include that runs against the direction of the subsystems.
#   cmake -DSRC_DIR=<src> -DLAYERS=<file with deps_<sub> lists> -DSTAMP=<file> -P checklayers.cmake
# A file in src/<sub>/ may include its own subsystem and every subsystem
# <sub> depends on (directly or through others); a file in src/<sub>/ui/
# also the windows of those subsystems. Everything else fails the build.
cmake_minimum_required(VERSION 3.25)
include(${LAYERS})

function(closure sub out)
  set(seen)
  set(todo ${sub} platform)
  while(todo)
    list(POP_FRONT todo s)
    if(s IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${s})
    list(APPEND todo ${deps_${s}})
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

set(errors)
foreach(sub IN LISTS PORTRIKA_SUBSYSTEMS)
  closure(${sub} allowed)
  file(GLOB_RECURSE files ${SRC_DIR}/${sub}/*.cpp ${SRC_DIR}/${sub}/*.h)
  foreach(f IN LISTS files)
    file(RELATIVE_PATH rel ${SRC_DIR} ${f})
    # The windows sit in ui/, and a program's main() may show them;
    # everything else in a subsystem is its logic.
    set(ui OFF)
    if(rel MATCHES "^[^/]+/ui/" OR rel MATCHES "/main\\.cpp$")
      set(ui ON)
    endif()
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "\"([a-z_]+)/(ui/)?" m "${line}")
      set(target ${CMAKE_MATCH_1})
      set(target_ui ${CMAKE_MATCH_2})
      if(NOT target IN_LIST PORTRIKA_SUBSYSTEMS)
        continue() # another library's header, e.g. "opencv2/..."
      endif()
      if(NOT target IN_LIST allowed)
        list(APPEND errors "${rel}: ${line} (${sub} may use: ${allowed})")
      elseif(target_ui AND NOT ui)
        list(APPEND errors "${rel}: ${line} (logic must not include windows)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(errors)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "Includes against the direction of the subsystems:\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
