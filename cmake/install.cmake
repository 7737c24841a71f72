# What `cmake --install` puts in place on a Linux desktop: the programs, their
# manual pages, the menu entry with its icon, the AppStream metainfo, bash
# completion and the documents. The manual pages, the icons and the metainfo
# are made at build time (target desktop_files).
include(GNUInstallDirs)
install(TARGETS morvane tapsynth RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(generated ${CMAKE_BINARY_DIR}/share)
set(desktop_outputs)

# Manual pages, with the release filled in, compressed as Debian wants them.
foreach(page morvane tapsynth)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1 ${generated}/man/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${generated}/man/${page}.1.gz
    COMMAND gzip -9nkf ${generated}/man/${page}.1
    DEPENDS ${generated}/man/${page}.1)
  list(APPEND desktop_outputs ${generated}/man/${page}.1.gz)
  install(FILES ${generated}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The window's icon, drawn by the program's own code, at the theme's sizes.
foreach(size 16 32 48 64 128 256)
  set(icon ${generated}/icons/hicolor/${size}x${size}/apps/morvane.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/icons/hicolor/${size}x${size}/apps
    COMMAND icon_png ${size} ${icon}
    DEPENDS icon_png)
  list(APPEND desktop_outputs ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

set(metainfo ${generated}/metainfo/io.github.morvane.morvane.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/data/morvane.metainfo.xml ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/data/morvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# One completion file serves both programs; bash looks it up by the command's name.
foreach(program morvane tapsynth)
  install(FILES ${PROJECT_SOURCE_DIR}/data/morvane.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()

add_custom_command(OUTPUT ${generated}/doc/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/doc
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/data/changelog > ${generated}/doc/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/data/changelog)
list(APPEND desktop_outputs ${generated}/doc/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/data/copyright
  ${generated}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The documents the README links to, in a folder beside it as in the sources,
# so that its links and picture work where it is installed.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

add_custom_target(desktop_files ALL DEPENDS ${desktop_outputs})
include(${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake)
