# The version header of sources that are not a git checkout of their own
cmake_minimum_required(VERSION 3.25)
# names no commit: a tarball unpacked on its own, and one unpacked inside
# somebody else's checkout (whose commit is not the one built).
#   cmake -DPROJECT_SOURCE_DIR=... -P version_outside_checkout.cmake
set(script "${PROJECT_SOURCE_DIR}/cmake/build_version.cmake")
# Outside the project's own checkout, in the temporary folder.
set(temp "$ENV{TMPDIR}")
if(NOT temp)
  set(temp /tmp)
endif()
string(RANDOM LENGTH 8 name)
set(WORK "${temp}/morvane-version-${name}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/alone" "${WORK}/checkout/unpacked")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM)
  execute_process(COMMAND "${GIT_PROGRAM}" init -q "${WORK}/checkout")
  execute_process(COMMAND "${GIT_PROGRAM}" -C "${WORK}/checkout" -c user.name=test -c user.email=test@example.org
    commit -q --allow-empty -m "somebody else's project")
endif()
foreach(sources alone checkout/unpacked)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${WORK}/${sources} -DOUTPUT=${WORK}/${sources}.h
    -DRELEASE_VERSION=9.8.7 -P "${script}" RESULT_VARIABLE status)
  file(READ "${WORK}/${sources}.h" header)
  if(NOT status EQUAL 0 OR NOT header MATCHES "RELEASE_VERSION\\[\\] = \"9.8.7\"" OR NOT header MATCHES "BUILD_COMMIT\\[\\] = \"\"")
    message(FATAL_ERROR "sources in ${sources}: status ${status}, header:\n${header}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
