# Read by cpack for each package it makes (CPACK_PROJECT_CONFIG_FILE, set in
# WindowsPackages.cmake): what differs between the .zip and the installer, and whether the
# installer is signed, which depends on the environment cpack runs in.

if(CPACK_GENERATOR STREQUAL "NSIS")
    set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-setup-x64)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    if("$ENV{GV_CODESIGN_PFX}" STREQUAL "")
        set(CPACK_GV_CODESIGN_NSIS "")
    else()
        # makensis runs the script on each file it writes; the certificate and its password
        # reach the script through the environment, not through this command.
        set(gv_sign "bash \"${CPACK_GV_CODESIGN_SCRIPT}\" \"%1\"")
        set(CPACK_GV_CODESIGN_NSIS "  !finalize '${gv_sign}' = 0\n  !uninstfinalize '${gv_sign}' = 0")
    endif()
endif()
