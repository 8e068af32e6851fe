# A Debian package of the programs, the tools and their manual pages:
# `cpack -G DEB` in the release build. Its dependencies are those of the
# binaries, found by dpkg-shlibdeps.
#
# Whoever builds the package for others names themselves as its maintainer:
#   cmake --preset release -DKT_PACKAGE_MAINTAINER="Jane Doe <jane@example.org>"
# By default the Debian tools' DEBFULLNAME and DEBEMAIL are taken, when set.
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(kt_default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(kt_default_maintainer "KINTALLY uplift maintainers <maintainers@users.noreply.c-seed-6f2431a3.example>")
endif()
set(KT_PACKAGE_MAINTAINER "${kt_default_maintainer}" CACHE STRING
    "The Debian package's maintainer, as \"Name <address>\"")
# The licence the copyright file states; nothing is stated for the authors
# until they choose one.
set(KT_PACKAGE_LICENSE "unspecified" CACHE STRING "The licence's short name in the package's copyright file")
set(KT_PACKAGE_LICENSE_TEXT
    "The authors have not published this software under a licence yet. Ask the maintainer before redistributing it."
    CACHE STRING "The licence's text in the copyright file (one paragraph)")

set(CPACK_PACKAGE_NAME kintally-uplift)
set(CPACK_PACKAGE_VENDOR "KINTALLY uplift")
set(CPACK_PACKAGE_CONTACT "${KT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converters of KINTALLY census files to newer file versions")
# The extended description, below the summary.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "uplift67 converts a KINTALLY installation (census entries recorded by\n"
    "genealogists) from file version 6 to 7, and uplift60 converts census files\n"
    "from before version 6 to version 6, in place, in a terminal. ktfile looks\n"
    "inside, verifies and exports the files; kintally-make-sample writes a\n"
    "sample installation to try them on.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

# /usr/share/doc/kintally-uplift: the copyright file and the compressed
# changelog (gzip -9n, the same bytes every build).
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
                   COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${GZIP} ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
                           ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
                   DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
include(CPack)
