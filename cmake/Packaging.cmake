# Debian package (cpack -G DEB): both programs under /opt/quorin, the systemd
# unit in /lib/systemd/system, and maintainer scripts that create the default
# settings and enable the service. QuorinWatch is in it when it was built.
set(QUORIN_INSTALL_DIR /opt/quorin)

add_executable(write_unit_file ${PROJECT_SOURCE_DIR}/packaging/write_unit_file.cpp)
target_link_libraries(write_unit_file PRIVATE quorin_service)
set(QUORIN_UNIT_FILE ${PROJECT_BINARY_DIR}/packaging/QuorinSeatWarden.service)
add_custom_command(
  OUTPUT ${QUORIN_UNIT_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND write_unit_file ${QUORIN_INSTALL_DIR}/SeatWarden ${QUORIN_UNIT_FILE}
  DEPENDS write_unit_file
  COMMENT "Writing the QuorinSeatWarden unit file")
add_custom_target(quorin_unit_file ALL DEPENDS ${QUORIN_UNIT_FILE})
install(FILES ${QUORIN_UNIT_FILE} DESTINATION /lib/systemd/system)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorin-seatwarden)
set(CPACK_PACKAGE_VENDOR Quorin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Quorin Network Licence Server (SeatWarden) and its QuorinWatch console")
set(CPACK_PACKAGING_INSTALL_PREFIX ${QUORIN_INSTALL_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorin <support@quorin.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS systemd)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst
    ${PROJECT_SOURCE_DIR}/packaging/prerm
    ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
