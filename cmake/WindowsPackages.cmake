# The packages of the Windows build (included from WindowsPortable.cmake): what the user gets.
#   cmake --install   the portable folder, both programs signed when a certificate is given
#   cpack -G ZIP      gerador-vinculacao-<version>-windows-x64.zip, that folder zipped
#   cpack -G NSIS     gerador-vinculacao-<version>-setup-x64.exe, a 64-bit installer in
#                     Portuguese (cmake/nsis/NSIS.template.in), signed with its uninstaller
#                     and the launcher (Desinstalar.exe, desinstalador.exe) when a
#                     certificate is given
# Authenticode: with GV_CODESIGN_PFX (a PKCS #12 file) and GV_CODESIGN_PASSWORD in the
# environment of `cmake --install` or `cpack`, cmake/codesign.sh signs with osslsigncode.
# Without them nothing is signed, and the installation says so once.

set(gv_codesign_script ${CMAKE_CURRENT_LIST_DIR}/codesign.sh)
set(gv_signed_programs gerador-vinculacao.exe gerador-vinculacao-cli.exe)

# After the programs are installed (and stripped, which a signature would not survive).
install(CODE "
    set(gv_folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    if(\"\$ENV{GV_CODESIGN_PFX}\" STREQUAL \"\")
        message(STATUS \"Not signed: no code-signing certificate given (GV_CODESIGN_PFX)\")
    else()
        set(gv_files)
        foreach(gv_program ${gv_signed_programs})
            list(APPEND gv_files \"\${gv_folder}/\${gv_program}\")
        endforeach()
        execute_process(COMMAND bash \"${gv_codesign_script}\" \${gv_files} RESULT_VARIABLE gv_status)
        if(NOT gv_status EQUAL 0)
            message(FATAL_ERROR \"The programs could not be signed with \$ENV{GV_CODESIGN_PFX}\")
        endif()
    endif()")

# The licence the installer shows: the package's copyright text, with the byte-order mark
# and line ends that the installer's text box reads as UTF-8.
set(gv_licence_source ${PROJECT_SOURCE_DIR}/packaging/copyright)
set(gv_licence ${CMAKE_BINARY_DIR}/packaging/licenca.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${gv_licence_source})
file(READ ${gv_licence_source} gv_licence_text)
string(REPLACE "\n" "\r\n" gv_licence_text "${gv_licence_text}")
string(ASCII 239 187 191 gv_byte_order_mark)
file(WRITE ${gv_licence} "${gv_byte_order_mark}${gv_licence_text}")

set(gv_version_numbers ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
list(LENGTH gv_version_numbers gv_count)
while(gv_count LESS 4)
    list(APPEND gv_version_numbers 0)
    list(LENGTH gv_version_numbers gv_count)
endwhile()
list(JOIN gv_version_numbers "." gv_version_numbers)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR ZORVEL)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${gv_licence})

# The installer. CPack takes NSIS.template.in from the module path: ours comes first.
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/nsis)
set(CPACK_NSIS_PACKAGE_NAME "Gerador de Código de Vinculação")
set(CPACK_NSIS_DISPLAY_NAME "Gerador de Código de Vinculação")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Gerador de Vinculação")
# One key for every version, so that an install finds the one before it.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY ${PROJECT_NAME})
# What the uninstall entry runs (src/uninstall_launcher), its second name, and the uninstaller
# it starts.
set(CPACK_NSIS_UNINSTALL_NAME Desinstalar)
set(CPACK_GV_LAUNCHER_ALIAS ${GV_UNINSTALL_LAUNCHER_ALIAS})
get_target_property(gv_launcher_folder gv_uninstall_launcher RUNTIME_OUTPUT_DIRECTORY)
get_target_property(gv_launcher_name gv_uninstall_launcher OUTPUT_NAME)
set(CPACK_GV_UNINSTALL_LAUNCHER ${gv_launcher_folder}/${gv_launcher_name}.exe)
set(CPACK_GV_UNINSTALLER ${GV_NSIS_UNINSTALLER})
# Places the launcher, under both names, among the installer's files and lists the files the uninstaller removes.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/nsis/UninstallFiles.cmake)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/resources/app.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/resources/app.ico)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_NSIS_URL_INFO_ABOUT https://www.zorvel.com.br)
# Read by the template alone.
set(CPACK_GV_PROGRAM gerador-vinculacao.exe)
set(CPACK_GV_COMMAND_LINE gerador-vinculacao-cli.exe)
# The shortcuts bear the main window's title, without its version.
set(CPACK_GV_SHORTCUT_NAME "Gerador de Código de Vinculação")
set(CPACK_GV_START_MENU_FOLDER "Gerador de Vinculação")
set(CPACK_GV_VERSION_NUMBERS ${gv_version_numbers})
set(CPACK_GV_CODESIGN_SCRIPT ${gv_codesign_script})
# Settings for one generator, and the signing, decided when cpack runs.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/WindowsPackageOptions.cmake)

include(CPack)
