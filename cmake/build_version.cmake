# Writes the version header: cmake -DSOURCE_DIR=... -DOUTPUT=... -DRELEASE_VERSION=... -P build_version.cmake
cmake_minimum_required(VERSION 3.25)
# Run at every build, so that the commit named is the one built; the header is
# rewritten only when its text changes. Sources that are not a git checkout of
# their own (a tarball, or no git installed) get no commit.
set(BUILD_COMMIT "")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM)
  execute_process(COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
    OUTPUT_VARIABLE top RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(status EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(top STREQUAL source)
      execute_process(COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" describe --always --dirty --abbrev=10 --exclude=*
        OUTPUT_VARIABLE commit RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(status EQUAL 0)
        set(BUILD_COMMIT "${commit}")
      endif()
    endif()
  endif()
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_version.h.in" "${OUTPUT}" @ONLY)
