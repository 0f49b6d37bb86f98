cmake_minimum_required(VERSION 3.25)
# cmake -DWORK=<folder> -P run.cmake
# Configures the tiny project once per case and checks that the link closure
# check passes a clean program and stops on each wrong dependency, naming the
# library and the chain that brings it in.
# Columns: case | configure succeeds | text the message must hold
set(cases
  "clean|1|"
  "direct|0|tamor_testsupport_net: tamor-navi -> tamor_testsupport_net"
  "private|0|tamor_testsupport_net: tamor-navi -> tamor_devkit_net -> tamor_testsupport_net"
  "interface|0|tamor_testsupport_headers: tamor-navi -> tamor_middle -> tamor_base -> tamor_testsupport_headers"
  "alias|0|tamor_testsupport_net: tamor-navi -> tamor_middle -> tamor_testsupport_net")
get_filename_component(src ${CMAKE_CURRENT_LIST_DIR} ABSOLUTE)
set(failed 0)
foreach(c ${cases})
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 name)
  list(GET parts 1 ok)
  list(LENGTH parts n)
  set(want "")
  if(n GREATER 2)
    list(GET parts 2 want)
  endif()
  file(REMOVE_RECURSE ${WORK}/${name})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${src} -B ${WORK}/${name} -DCASE=${name}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(ok AND NOT rc EQUAL 0)
    message(SEND_ERROR "${name}: configure failed:\n${err}")
    set(failed 1)
  elseif(NOT ok AND rc EQUAL 0)
    message(SEND_ERROR "${name}: configure passed a wrong dependency")
    set(failed 1)
  elseif(NOT ok)
    # The message is wrapped at column width: compare it unwrapped.
    string(REGEX REPLACE "[ \n]+" " " flat "${err}")
    string(FIND "${flat}" "${want}" at)
    if(at LESS 0)
      message(SEND_ERROR "${name}: the message does not say \"${want}\":\n${err}")
      set(failed 1)
    endif()
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "link closure check: see above")
endif()
