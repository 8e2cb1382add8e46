# `make package`: a Debian package of the desktop program (what src/shell installs), with its
# copyright file, changelog and manual page, as Debian's policy wants them.
include(GNUInstallDirs)

# Who answers for the package, in the Maintainer field, the copyright file and the changelog.
set(TOVALIN_MAINTAINER "Orvane <tovalin@orvane.example>" CACHE STRING
    "Maintainer of the Debian package: a name and a mail address")

# The changelog and the manual page are installed compressed, without a time stamp (gzip -n), so
# that two builds give the same package.
set(TOVALIN_DOC_DIR ${CMAKE_BINARY_DIR}/packaging)
set(TOVALIN_DOCS)
foreach(doc changelog tovalin.1)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/${doc} ${TOVALIN_DOC_DIR}/${doc} @ONLY)
  add_custom_command(
    OUTPUT ${TOVALIN_DOC_DIR}/${doc}.gz
    COMMAND gzip -n -9 -c ${TOVALIN_DOC_DIR}/${doc} > ${TOVALIN_DOC_DIR}/${doc}.gz
    DEPENDS ${TOVALIN_DOC_DIR}/${doc})
  list(APPEND TOVALIN_DOCS ${TOVALIN_DOC_DIR}/${doc}.gz)
endforeach()
add_custom_target(tovalin_package_docs ALL DEPENDS ${TOVALIN_DOCS})
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright ${TOVALIN_DOC_DIR}/copyright @ONLY)

install(FILES ${TOVALIN_DOC_DIR}/copyright ${TOVALIN_DOC_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tovalin)
install(FILES ${TOVALIN_DOC_DIR}/tovalin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# A stripped install (the package's) also drops the compilers' notes, as Debian's dh_strip does.
# Runs after the program's own install rule, which src/shell declares before this file is read.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tovalin\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovalin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orvane")
set(CPACK_PACKAGE_CONTACT "${TOVALIN_MAINTAINER}")
# The summary must not repeat the package's name; the extended description follows it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Gestion de stock - Application desktop hors ligne")
set(CPACK_PACKAGE_DESCRIPTION
"Tovalin tient le stock du magasin d'une administration, sur un poste et
sans réseau : produits (catégories, unités, stock minimum, une photo),
fournisseurs, bénéficiaires et emplacements ; registre des entrées et des
sorties, d'où le stock est toujours calculé ; tableau de bord et alertes
de stock bas ; rapports CSV, XLSX et PDF ; sauvegardes et restaurations
de la base.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# PDF reports are set in DejaVu Sans; the libraries come from shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Two packages of the same sources have the same bytes: cpack dates every file, and the archives
# themselves, from SOURCE_DATE_EPOCH, which this script (read by cpack) sets from the last commit
# when the caller has not.
configure_file(${CMAKE_SOURCE_DIR}/cmake/CPackProject.cmake.in ${CMAKE_BINARY_DIR}/CPackProject.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProject.cmake)
include(CPack)
