# What `cmake --install` lays out, by the GNU install folders, and the
# Debian package CPack makes of it (scripts/package).
#
#   bin/                          vornbackup, vornzip, vornftp, vorn-setup
#   share/vorn-backup/            VornBack.hlp (the window looks there when it
#                                 is not next to the program)
#   share/applications/, share/metainfo/, share/icons/hicolor/*/apps/
#   share/man/man1/               the four pages, made from packaging/man/*.txt
#   share/bash-completion/completions/   one file under each program's name
#   lib/systemd/user/             vornbackup-backup@.service and .timer
#   share/doc/vorn-backup/        README.md, copyright, changelog.Debian.gz
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(GZIP_PROGRAM gzip REQUIRED)

install(TARGETS vornbackup vornzip vornftp vorn-setup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/app/VornBack.hlp DESTINATION ${CMAKE_INSTALL_DATADIR}/vorn-backup)

set(vorn_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(vorn_generated ${PROJECT_BINARY_DIR}/packaging)

# Manual pages: our text format, converted and compressed as Debian wants.
set(vorn_manpages)
foreach(program vornbackup vornzip vornftp vorn-setup)
  set(source ${vorn_packaging}/man/${program}.1.txt)
  set(page ${vorn_generated}/man/${program}.1)
  add_custom_command(OUTPUT ${page} ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vorn_generated}/man
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/make-manpage ${source} ${page}
    COMMAND ${GZIP_PROGRAM} -9nkf ${page}
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/scripts/make-manpage VERBATIM)
  list(APPEND vorn_manpages ${page})
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${vorn_packaging}/vornbackup.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()

set(vorn_changelog ${vorn_generated}/changelog.Debian.gz)
add_custom_command(OUTPUT ${vorn_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${vorn_generated}
  COMMAND ${GZIP_PROGRAM} -9nc ${vorn_packaging}/changelog > ${vorn_changelog}
  DEPENDS ${vorn_packaging}/changelog)
add_custom_target(vorn_manpages ALL DEPENDS ${vorn_manpages} ${vorn_changelog})

install(FILES ${vorn_packaging}/com.tessaroinc.VornBackup.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${vorn_packaging}/com.tessaroinc.VornBackup.metainfo.xml
  ${vorn_generated}/com.tessaroinc.VornBackup.metainfo.xml @ONLY)
install(FILES ${vorn_generated}/com.tessaroinc.VornBackup.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

configure_file(${vorn_packaging}/systemd/vornbackup-backup@.service.in ${vorn_generated}/vornbackup-backup@.service @ONLY)
install(FILES ${vorn_generated}/vornbackup-backup@.service ${vorn_packaging}/systemd/vornbackup-backup@.timer
  DESTINATION lib/systemd/user)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${vorn_packaging}/copyright ${vorn_changelog}
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vorn-backup)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn-backup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "The Vorn Backup developers <vorn-backup@tessaroinc.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "back up the data of Tessaro's products to ZIP archives")
# The long description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vorn Backup backs the data files of Tessaro's four products (Pellora,
Sennet, Corvid, Talmeq) up into ZIP archives, on a spanned set of diskettes
or as one file on a hard drive, restores them, and uploads the last backup
to the support FTP server.

Every action of its window also runs from a terminal (vornbackup backup,
restore, upload), with a progress line, and systemd user timers make a
nightly backup. The package also holds vornzip (ZIP archives over the same
engine), vornftp (a diagnostic FTP client) and vorn-setup (the emulated
machine the program runs on).")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
# The paths built into the programs and units are the configured prefix's
# (scripts/package configures /usr).
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
