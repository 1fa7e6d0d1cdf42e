# Installing Glyphon like any desktop program: the two programs, the launcher the desktop entry
# runs, the entry itself with its icon, the AppStream metadata and a systemd user unit for the
# chart service.

set(GLYPHON_SYSTEMD_USER_UNIT_DIR "lib/systemd/user" CACHE STRING
  "Where the chart service's systemd user unit goes, relative to the install prefix unless absolute")

set(_glyphon_id io.github.tallowick.glyphon)
set(_glyphon_desktop "${PROJECT_SOURCE_DIR}/resources/desktop")

install(TARGETS glyphon chartd RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The launcher carries its own copy of the shell functions that start chartd, as the file they
# live in is not installed, and the address it starts chartd at.
set(_glyphon_chartd_sh "${PROJECT_SOURCE_DIR}/scripts/lib/chartd.sh")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_glyphon_chartd_sh}")
file(READ "${_glyphon_chartd_sh}" GLYPHON_CHARTD_FUNCTIONS)
configure_file("${_glyphon_desktop}/glyphon-launch.in" "${CMAKE_BINARY_DIR}/install/glyphon-launch" @ONLY)
install(PROGRAMS "${CMAKE_BINARY_DIR}/install/glyphon-launch" DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${_glyphon_desktop}/${_glyphon_id}.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_glyphon_desktop}/${_glyphon_id}.metainfo.xml"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${PROJECT_SOURCE_DIR}/resources/icons/glyphon.png"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps"
  RENAME "${_glyphon_id}.png")

# The user unit, where chartd can be the program's chart service. It names chartd by its full
# path, which is known only when installing: the prefix may be given then (cmake --install --prefix).
if(GLYPHON_CHARTD_LISTEN)
  install(CODE "
    set(_bindir \"${CMAKE_INSTALL_BINDIR}\")
    if(NOT IS_ABSOLUTE \"\${_bindir}\")
      set(_bindir \"\${CMAKE_INSTALL_PREFIX}/\${_bindir}\")
    endif()
    set(GLYPHON_CHARTD \"\${_bindir}/chartd\")
    set(GLYPHON_CHARTD_LISTEN \"${GLYPHON_CHARTD_LISTEN}\")
    configure_file(\"${_glyphon_desktop}/glyphon-chartd.service.in\"
      \"${CMAKE_BINARY_DIR}/install/glyphon-chartd.service\" @ONLY)
  ")
  install(FILES "${CMAKE_BINARY_DIR}/install/glyphon-chartd.service"
    DESTINATION "${GLYPHON_SYSTEMD_USER_UNIT_DIR}")
endif()

if(GLYPHON_BUILD_TESTS)
  # The unit as the build tree would run it, for the validators.
  file(READ "${_glyphon_desktop}/glyphon-chartd.service.in" _glyphon_unit)
  set(GLYPHON_CHARTD "$<TARGET_FILE:chartd>")
  string(CONFIGURE "${_glyphon_unit}" _glyphon_unit @ONLY)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/desktop-check/glyphon-chartd.service" CONTENT "${_glyphon_unit}")

  add_test(NAME desktop_files_valid
    COMMAND "${_glyphon_desktop}/validate-desktop-files"
      "${_glyphon_desktop}/${_glyphon_id}.desktop"
      "${_glyphon_desktop}/${_glyphon_id}.metainfo.xml"
      "${CMAKE_BINARY_DIR}/desktop-check/glyphon-chartd.service")
  set_tests_properties(desktop_files_valid PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)

  add_test(NAME install_layout
    COMMAND "${_glyphon_desktop}/check-install" "${CMAKE_BINARY_DIR}" "${CMAKE_BINARY_DIR}/install-check"
      "${GLYPHON_CHARTD_LISTEN}")
  set_tests_properties(install_layout PROPERTIES TIMEOUT 120)
endif()
