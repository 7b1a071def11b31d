# Run by cpack for each package, once the files are staged and before the package is made
# of them (CPACK_PRE_BUILD_SCRIPTS, set in cmake/WindowsPackages.cmake). For the installer
# alone:
#   - Desinstalar.exe, what the uninstall entry runs (src/uninstall_launcher), joins the
#     staged files, signed as the programs are when a certificate is given, and again as
#     desinstalador.exe (CPACK_GV_LAUNCHER_ALIAS), the name scripts run: one program, signed
#     once;
#   - uninstall-files.nsh, which the uninstaller includes (NSIS.template.in): the removal of
#     every staged file but the launcher's two, each at the next restart when something
#     holds it now, then of their folders, each after the folders in it.
if(NOT CPACK_GENERATOR STREQUAL "NSIS")
    return()
endif()

set(gv_staged "${CPACK_TEMPORARY_DIRECTORY}")
set(gv_launcher_name "${CPACK_NSIS_UNINSTALL_NAME}.exe")
if(NOT EXISTS "${CPACK_GV_UNINSTALL_LAUNCHER}")
    message(FATAL_ERROR "No ${CPACK_GV_UNINSTALL_LAUNCHER}: build the project before making the installer")
endif()
file(COPY_FILE "${CPACK_GV_UNINSTALL_LAUNCHER}" "${gv_staged}/${gv_launcher_name}")
if(NOT "$ENV{GV_CODESIGN_PFX}" STREQUAL "")
    execute_process(COMMAND bash "${CPACK_GV_CODESIGN_SCRIPT}" "${gv_staged}/${gv_launcher_name}"
        RESULT_VARIABLE gv_status)
    if(NOT gv_status EQUAL 0)
        message(FATAL_ERROR "${gv_launcher_name} could not be signed with $ENV{GV_CODESIGN_PFX}")
    endif()
endif()
file(COPY_FILE "${gv_staged}/${gv_launcher_name}" "${gv_staged}/${CPACK_GV_LAUNCHER_ALIAS}")

file(GLOB_RECURSE gv_files LIST_DIRECTORIES false RELATIVE "${gv_staged}" "${gv_staged}/*")
# The template removes the launchers itself: one of them runs while the uninstaller does.
list(REMOVE_ITEM gv_files "${gv_launcher_name}" "${CPACK_GV_LAUNCHER_ALIAS}")
list(SORT gv_files)
set(gv_folders)
foreach(gv_file IN LISTS gv_files)
    get_filename_component(gv_folder "${gv_file}" DIRECTORY)
    while(NOT gv_folder STREQUAL "")
        list(APPEND gv_folders "${gv_folder}")
        get_filename_component(gv_folder "${gv_folder}" DIRECTORY)
    endwhile()
endforeach()
list(REMOVE_DUPLICATES gv_folders)
# Descending, a folder comes before the one it is in ("a/b" sorts after "a").
list(SORT gv_folders ORDER DESCENDING)

# A path under the install folder as NSIS reads it: backslashes, and "$" written "$$".
function(gv_nsis_path relative output)
    string(REPLACE "$" "$$" relative "${relative}")
    string(REPLACE "/" "\\" relative "${relative}")
    set(${output} "$INSTDIR\\${relative}" PARENT_SCOPE)
endfunction()

set(gv_text "; Made by cmake/nsis/UninstallFiles.cmake from the files the installer packs.\n")
foreach(gv_file IN LISTS gv_files)
    gv_nsis_path("${gv_file}" gv_path)
    string(APPEND gv_text "  !insertmacro GV_REMOVE_FILE \"${gv_path}\"\n")
endforeach()
foreach(gv_folder IN LISTS gv_folders)
    gv_nsis_path("${gv_folder}" gv_path)
    string(APPEND gv_text "  !insertmacro GV_REMOVE_FOLDER \"${gv_path}\"\n")
endforeach()
file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/uninstall-files.nsh" "${gv_text}")
