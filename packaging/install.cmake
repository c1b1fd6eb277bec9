# What `cmake --install` puts where, and the Debian package `cpack -G DEB` makes of it.
#   bin/                                    velt, velt-cli
#   lib/velt-st/                            the console's PDF layout module, when it is built
#   share/velt-st/                          data/ (templates/, help/, kat_tran.txt), reports/
#   share/applications/velt-st.desktop      the menu entry, icon share/icons/hicolor/scalable/apps
#   share/doc/velt-st/                      README.md, copyright, changelog, the user guide (a link)
#   share/man/man1/                         velt.1, velt-cli.1
# The programs look for share/velt-st relative to their own folder (platform/data_dirs.h), so
# the tree works under any prefix and DESTDIR.

set(VELT_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/velt-st)

install(TARGETS velt-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET velt)
  install(TARGETS velt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The PDF layout module the console loads only when it writes a PDF; it looks for it in
# lib/velt-st beside its bin/ folder, as in the build tree.
if(TARGET velt_report_pdf)
  install(TARGETS velt_report_pdf LIBRARY DESTINATION lib/velt-st)
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${VELT_SHARE_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/reports/ DESTINATION ${VELT_SHARE_DIR}/reports
  FILES_MATCHING PATTERN "*.mustache")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/velt-st.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/velt-st.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The user guide is read by the program from share/velt-st; the documentation folder links to it
# rather than holding a second copy.
install(CODE "
  set(doc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
  file(RELATIVE_PATH target \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\"
       \"\${CMAKE_INSTALL_PREFIX}/${VELT_SHARE_DIR}/help/velt-help.html\")
  message(STATUS \"Installing: \${doc}/velt-help.html -> \${target}\")
  file(CREATE_LINK \"\${target}\" \"\${doc}/velt-help.html\" SYMBOLIC)
")

# Manual pages and the package's changelog, compressed as Debian keeps them.
set(VELT_PACKAGE_MAINTAINER "ВЕЛТ-ст <velt-st@localhost>" CACHE STRING
  "Maintainer of the Debian package: name <address>")
set(VELT_DEB_RELEASE 1)
set(VELT_DEB_VERSION ${PROJECT_VERSION}-${VELT_DEB_RELEASE})
string(TIMESTAMP VELT_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)  # honours SOURCE_DATE_EPOCH
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.Debian.in ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)
set(VELT_GZIPPED)
foreach(src ${CMAKE_CURRENT_LIST_DIR}/velt.1 ${CMAKE_CURRENT_LIST_DIR}/velt-cli.1
            ${CMAKE_BINARY_DIR}/packaging/changelog.Debian)
  get_filename_component(name ${src} NAME)
  set(gz ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(OUTPUT ${gz} COMMAND gzip -9n -c ${src} > ${gz} DEPENDS ${src} VERBATIM)
  list(APPEND VELT_GZIPPED ${gz})
endforeach()
add_custom_target(velt_gzipped_docs ALL DEPENDS ${VELT_GZIPPED})
install(FILES ${CMAKE_BINARY_DIR}/packaging/velt.1.gz ${CMAKE_BINARY_DIR}/packaging/velt-cli.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velt-st)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ВЕЛТ-ст")
set(CPACK_PACKAGE_CONTACT "${VELT_PACKAGE_MAINTAINER}")
# The summary becomes the description's first line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "load-independent power losses / условно-постоянные потери электроэнергии")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "ВЕЛТ-ст computes, for one month or one year, the technological losses of
electric power that do not depend on the load flow (capacitor banks,
instrument transformers, reactors, compensators, substation auxiliaries,
insulation leakage, cable insulation, ice melting) and the corona losses of
overhead lines, each with a lower and an upper bound, by voltage level.
.
ВЕЛТ-ст рассчитывает за месяц или год технологические потери
электроэнергии, не зависящие от нагрузки (батареи конденсаторов,
измерительные трансформаторы, реакторы, компенсаторы, собственные нужды
подстанций, утечки по изоляции, изоляция кабелей, плавка гололеда), и
потери на корону воздушных линий, с нижней и верхней границами, по уровням
напряжения.
.
The package holds the desktop program velt and the console program velt-cli.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELT_DEB_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs link come from dpkg-shlibdeps; the font is read at run time
# (screens and reports need one with Cyrillic), Qt's Russian captions are welcome but optional.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
