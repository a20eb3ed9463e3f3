# The Debian package, made by CPack from the install rules:
#
#   cmake --build build && (cd build && cpack)
#
# writes build/package/orvik-converter_<version>_<arch>.deb. The libraries
# the programs link come from dpkg-shlibdeps; the Firebird client, which is
# loaded at run time and never linked, and isql are named here.
set(ORVIK_PACKAGE_CONTACT "OrvikConverterFirebird maintainers <maintainers@orvik-converter.example>"
  CACHE STRING "Maintainer of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvik-converter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ORVIK_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a Firebird 2 database into a new Firebird 3 database")
# The long description, as dpkg shows it: lines of fewer than 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Given a source and a target connection, a short system name and a choice"
  "of object kinds, the converter creates the target database with isql,"
  "reads the source's catalogue and turns domains, tables, views, triggers,"
  "procedures, generators, keys, constraints, indexes, exceptions and"
  "descriptions into Firebird 3 SQL, creates them in the order their"
  "dependencies need, copies the rows in batches, creates the system's roles"
  "and users and applies a per-system dictionary of text replacements."
  ""
  "orvik-console is the window; orvik-convert does the same from a command"
  "line, for servers without a display and for scripts.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfbclient2, firebird3.0-utils")
# The embedded engine opens database files without a server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird3.0-server-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "firebird3.0-server, bash-completion")

include(CPack)
