# The man pages of fbtool and fbview, made from their --help by help2man when it is there
# (scripts/install-deps installs it), and the bash completion of both; installed with the
# programs (component Programs).
include(GNUInstallDirs)
find_program(TAMBLIN_HELP2MAN help2man)
set(_pages)
foreach(_program fbtool fbview)
  if(NOT TARGET ${_program})
    continue()
  endif()
  if(TAMBLIN_HELP2MAN)
    if(_program STREQUAL "fbtool")
      set(_description "create, look into, check, dump, load, copy, rebuild and script Fileblocks")
    else()
      set(_description "browse an index of a Fileblock in a scrolling list")
    endif()
    set(_page ${CMAKE_CURRENT_BINARY_DIR}/man/${_program}.1)
    add_custom_command(OUTPUT ${_page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
              ${PROJECT_SOURCE_DIR}/scripts/make-man-page $<TARGET_FILE:${_program}> ${_page} ${_description}
      DEPENDS ${_program} ${PROJECT_SOURCE_DIR}/scripts/make-man-page
      COMMENT "Making the man page ${_program}.1" VERBATIM)
    list(APPEND _pages ${_page})
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/${_program}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT Programs)
endforeach()
if(_pages)
  add_custom_target(man_pages ALL DEPENDS ${_pages})
  install(FILES ${_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Programs)
else()
  message(STATUS "help2man not found: no man pages for fbtool and fbview (scripts/install-deps installs it)")
endif()
