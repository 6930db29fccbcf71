# Where `cmake --install` (and so the Debian packages, debian/) puts things:
# the server and the cluster's address keeper in sbin, seatctl and the console
# in bin, the unit (written by the same code as -install writes it), its
# firewall steps' units and the address keeper's unit in /lib/systemd/system
# with the step's script in /usr/libexec, the commented
# seat capacity in /etc/quorin and the idle time-out's template (copied into
# /etc/quorin/admin by the package) in /usr/share, the firewall definitions for
# the seat port, the polkit rule of the administrators' group, the man pages,
# and the console's help, desktop entry, icon and AppStream metadata.
include(GNUInstallDirs)

set(QUORIN_SERVER_PATH ${CMAKE_INSTALL_FULL_SBINDIR}/SeatWarden)

add_executable(write_unit_file ${PROJECT_SOURCE_DIR}/packaging/write_unit_file.cpp)
target_link_libraries(write_unit_file PRIVATE quorin_service)
set(QUORIN_UNIT_FILE ${PROJECT_BINARY_DIR}/packaging/QuorinSeatWarden.service)
add_custom_command(
  OUTPUT ${QUORIN_UNIT_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND write_unit_file ${QUORIN_SERVER_PATH} ${QUORIN_UNIT_FILE}
  DEPENDS write_unit_file
  COMMENT "Writing the QuorinSeatWarden unit file")
add_custom_target(quorin_unit_file ALL DEPENDS ${QUORIN_UNIT_FILE})

install(TARGETS SeatWarden RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
install(TARGETS seatctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS seatwarden-address RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
install(FILES ${QUORIN_UNIT_FILE}
              ${PROJECT_SOURCE_DIR}/packaging/QuorinSeatWarden-firewalld.service
              ${PROJECT_SOURCE_DIR}/packaging/QuorinSeatWarden-ufw.service
              ${PROJECT_SOURCE_DIR}/packaging/QuorinSeatWardenAddress.service
        DESTINATION /lib/systemd/system)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/firewall-rule
        DESTINATION ${CMAKE_INSTALL_PREFIX}/libexec/quorin-seatwarden)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/seatwarden.conf
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/quorin)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/security.conf
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/quorin-seatwarden)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quorin-seatwarden.rules
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/polkit-1/rules.d)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/firewalld/QuorinSeatWarden.xml
        DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/firewalld/services)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/ufw/quorin-seatwarden
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/ufw/applications.d)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/monitoring/seatwarden-dashboard.json
              ${PROJECT_SOURCE_DIR}/packaging/monitoring/seatwarden-alerts.yml
              ${PROJECT_SOURCE_DIR}/packaging/monitoring/prometheus-scrape.yml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/quorin-seatwarden/monitoring)
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/SeatWarden.8
              ${PROJECT_SOURCE_DIR}/docs/man/seatwarden-address.8
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/seatctl.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(QUORIN_BUILD_WATCH)
  install(TARGETS QuorinWatch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${QUORIN_HELP_PDF} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/quorin-watch)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/quorin-watch.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/quorin-watch.svg
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.brellix.quorinwatch.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
endif()
