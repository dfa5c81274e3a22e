# Linux packages, made by CPack from the install rules below:
#   kaleidra            the program (/usr/lib/<triplet>/kaleidra, launcher /usr/bin/kaleidra), its
#                       desktop entry with the tessarine: handler, icons, AppStream data
#   kaleidra-devserver  the reference backend
# `cmake --build --preset release --target package` writes both .deb files into the
# build directory. Binaries are stripped; dependencies come from dpkg-shlibdeps.
include(GNUInstallDirs)

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_gen ${CMAKE_BINARY_DIR}/packaging)
# (multiarch: no ldconfig calls for it in the maintainer scripts)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(KALEIDRA_PRIVATE_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/kaleidra)
else()
  set(KALEIDRA_PRIVATE_LIBDIR lib/kaleidra)
endif()

# The program and the application module it loads live in a private directory.
install(TARGETS overlay kaleidra_app
  RUNTIME DESTINATION ${KALEIDRA_PRIVATE_LIBDIR} COMPONENT program
  LIBRARY DESTINATION ${KALEIDRA_PRIVATE_LIBDIR} COMPONENT program NAMELINK_SKIP)
# The media module (GStreamer, WebRTC), loaded from beside the application module.
if(TARGET kaleidra_media)
  install(TARGETS kaleidra_media LIBRARY DESTINATION ${KALEIDRA_PRIVATE_LIBDIR} COMPONENT program)
endif()
file(MAKE_DIRECTORY ${_gen}/bin)
file(CREATE_LINK ../${KALEIDRA_PRIVATE_LIBDIR}/overlay ${_gen}/bin/kaleidra SYMBOLIC)
install(FILES ${_gen}/bin/kaleidra DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)

# The desktop entry starts the launcher on PATH.
file(READ ${_pkg}/linux/kaleidra.desktop _desktop)
string(REGEX REPLACE "\nExec=overlay " "\nExec=kaleidra " _desktop "${_desktop}")
file(WRITE ${_gen}/kaleidra.desktop "${_desktop}")
install(FILES ${_gen}/kaleidra.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
install(FILES ${_pkg}/linux/es.sierrazulrp.kaleidra.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${_pkg}/icons/hicolor-${size}.png RENAME kaleidra.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT program)
endforeach()
install(FILES ${_pkg}/icons/kaleidra.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT program)

# Debian's per-package documents: copyright, a compressed changelog and manual pages.
find_program(KALEIDRA_GZIP gzip REQUIRED)
function(kaleidra_gzip source target)
  execute_process(COMMAND ${KALEIDRA_GZIP} -9 -n -c ${source} OUTPUT_FILE ${target})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
file(MAKE_DIRECTORY ${_gen}/program ${_gen}/devserver)
foreach(component program devserver)
  if(component STREQUAL "program")
    set(_name kaleidra)
    set(_man kaleidra.1)
  else()
    set(_name kaleidra-devserver)
    set(_man kaleidra-devserver.1)
  endif()
  kaleidra_gzip(${_pkg}/linux/changelog ${_gen}/${component}/changelog.Debian.gz)
  kaleidra_gzip(${_pkg}/linux/${_man} ${_gen}/${component}/${_man}.gz)
  install(FILES ${_pkg}/linux/copyright ${_gen}/${component}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_name} COMPONENT ${component})
  install(FILES ${_gen}/${component}/${_man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  if(EXISTS ${_pkg}/linux/${_name}.lintian-overrides)
    install(FILES ${_pkg}/linux/${_name}.lintian-overrides RENAME ${_name}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component})
  endif()
endforeach()

if(TARGET kaleidra-devserver)
  install(TARGETS kaleidra-devserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT devserver)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kaleidra)
set(CPACK_PACKAGE_VENDOR "Sierrazul:RP")
set(CPACK_PACKAGE_CONTACT "Kaleidra developers <kaleidra@sierrazulrp.es>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program devserver)
set(CPACK_DEBIAN_PACKAGE_VERSION ${KALEIDRA_APP_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/src/app)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://sierrazulrp.es/")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME kaleidra)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION net)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the X11 platform plugin and
# the SVG icon and image plugins.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "xdg-utils, fonts-dejavu-core")
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "chat overlay for the Sierrazul:RP roleplay community
Kaleidra runs beside the Roblox game ER:LC as a transparent, always-on-top
overlay with one floating chat panel: scene chat and voice, radio channels,
environment reports, /me and /do actions, reports and global hotkeys.
The interface is in Spanish.")
set(CPACK_DEBIAN_DEVSERVER_PACKAGE_NAME kaleidra-devserver)
set(CPACK_DEBIAN_DEVSERVER_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_DEVSERVER_DESCRIPTION "reference backend for developing Kaleidra
kaleidra-devserver speaks the backend protocol that the Kaleidra program
talks to: HTTP API, browser sign-in page, WebSocket chat protocol, voice
tokens and version endpoint, plus an admin API for moderation events and
fault injection. It listens on 127.0.0.1 only and seeds demo accounts.")
include(CPack)
