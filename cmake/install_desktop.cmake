# Installs the desktop program, run at install time (`cmake --install`, through the build's
# kestrin-install.cmake, which sets the KESTRIN_* values below from the build):
#
#   PREFIX/lib/kestrin/NAME.app/Contents/   the program's one folder, which the updater replaces:
#       Info.json                            identifier, name and version
#       bin/kestrin-desktop, bin/kestrin     the desktop program and the tool, side by side
#       share/icons/hicolor/SIZE/apps/ID.png the icon at the icon theme's sizes
#       Resources/web/                       the web client, when the build has one
#       Signature/manifest.json, .sig        its signed listing (release-tool sign)
#   PREFIX/lib/kestrin/uninstall             removes exactly what this put in place
#   PREFIX/bin/kestrin, kestrin-desktop      links into the folder, so an update moves them too
#   DATA/applications/ID.desktop             the desktop entry
#   DATA/icons/hicolor/SIZE/apps/ID.png      links to the folder's icons
#
# DATA is PREFIX/share unless KESTRIN_DATA_DIR (a variable or in the environment) names another
# folder, as XDG_DATA_HOME may. DESTDIR stages the whole under another root. The listing is
# signed with the secret key file KESTRIN_RELEASE_SECRET (a variable or in the environment);
# without one, with a key made for this install and dropped after it: only a release key's
# signature makes the folder a release.

foreach(required KESTRIN_DESKTOP_PROGRAM KESTRIN_TOOL_PROGRAM KESTRIN_RELEASE_TOOL KESTRIN_ICON_THEME_DIR
                 KESTRIN_ENTRY_TEMPLATE KESTRIN_DESKTOP_ID KESTRIN_BUNDLE_NAME KESTRIN_IDENTIFIER KESTRIN_VERSION
                 CMAKE_INSTALL_PREFIX)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "installing Kestrin needs ${required}")
  endif()
endforeach()
foreach(from_env KESTRIN_DATA_DIR KESTRIN_RELEASE_SECRET)
  if(NOT DEFINED ${from_env} AND DEFINED ENV{${from_env}})
    set(${from_env} "$ENV{${from_env}}")
  endif()
endforeach()

get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
if(KESTRIN_DATA_DIR)
  get_filename_component(data "${KESTRIN_DATA_DIR}" ABSOLUTE)
else()
  set(data "${prefix}/share")
endif()
if(prefix MATCHES "[\n\r]" OR data MATCHES "[\n\r]")
  message(FATAL_ERROR "a desktop entry can't name a folder with a line break in its name: ${prefix}")
endif()
set(root "$ENV{DESTDIR}")

set(app_dir "${prefix}/lib/kestrin")
set(bundle "${app_dir}/${KESTRIN_BUNDLE_NAME}.app")
set(contents "${bundle}/Contents")
set(uninstall "${app_dir}/uninstall")
set(entry "${data}/applications/${KESTRIN_DESKTOP_ID}.desktop")
file(GLOB icon_sizes RELATIVE "${KESTRIN_ICON_THEME_DIR}" "${KESTRIN_ICON_THEME_DIR}/*x*")
list(SORT icon_sizes COMPARE NATURAL)
if(NOT icon_sizes)
  message(FATAL_ERROR "no icons in ${KESTRIN_ICON_THEME_DIR}: build the kestrin-desktop-icons target first")
endif()

# An earlier install here goes first, by its own record, so this one's record is whole.
if(EXISTS "${root}${uninstall}")
  execute_process(COMMAND sh "${root}${uninstall}" RESULT_VARIABLE removed)
  if(NOT removed EQUAL 0)
    message(FATAL_ERROR "could not remove the Kestrin installed in ${prefix} (${root}${uninstall})")
  endif()
endif()

# What goes outside the program's folder; the folders missing now are the ones the uninstall
# may remove again.
set(links "${prefix}/bin/kestrin" "${prefix}/bin/kestrin-desktop")
set(icon_links)
foreach(size IN LISTS icon_sizes)
  list(APPEND icon_links "${data}/icons/hicolor/${size}/apps/${KESTRIN_DESKTOP_ID}.png")
endforeach()
set(made_folders)
foreach(path IN LISTS links icon_links entry uninstall)
  get_filename_component(folder "${path}" DIRECTORY)
  while(NOT EXISTS "${root}${folder}" AND NOT folder STREQUAL prefix AND NOT folder IN_LIST made_folders)
    list(APPEND made_folders "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
set(made_prefix FALSE)
if(NOT EXISTS "${root}${prefix}")
  set(made_prefix TRUE)
endif()
# Deepest first, so each is empty by the time its turn comes.
list(SORT made_folders ORDER DESCENDING)

# The program's folder.
message(STATUS "Installing: ${bundle}")
file(REMOVE_RECURSE "${root}${bundle}")
file(MAKE_DIRECTORY "${root}${contents}/bin")
foreach(program KESTRIN_DESKTOP_PROGRAM KESTRIN_TOOL_PROGRAM)
  set(name kestrin-desktop)
  if(program STREQUAL "KESTRIN_TOOL_PROGRAM")
    set(name kestrin)
  endif()
  file(COPY_FILE "${${program}}" "${root}${contents}/bin/${name}")
  file(CHMOD "${root}${contents}/bin/${name}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
file(WRITE "${root}${contents}/Info.json"
     "{\"identifier\":\"${KESTRIN_IDENTIFIER}\",\"name\":\"${KESTRIN_BUNDLE_NAME}\",\"version\":\"${KESTRIN_VERSION}\"}\n")
foreach(size IN LISTS icon_sizes)
  file(COPY "${KESTRIN_ICON_THEME_DIR}/${size}/apps/${KESTRIN_DESKTOP_ID}.png"
       DESTINATION "${root}${contents}/share/icons/hicolor/${size}/apps")
endforeach()
if(KESTRIN_WEB_DIR AND EXISTS "${KESTRIN_WEB_DIR}/index.html")
  file(COPY "${KESTRIN_WEB_DIR}/" DESTINATION "${root}${contents}/Resources/web")
endif()

# Its signed listing, the same a release carries.
set(secret "${KESTRIN_RELEASE_SECRET}")
if(NOT secret)
  string(RANDOM LENGTH 12 nonce)
  set(key_dir "${root}${app_dir}/.signing-${nonce}")
  file(MAKE_DIRECTORY "${key_dir}")
  file(CHMOD "${key_dir}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(secret "${key_dir}/key")
  execute_process(COMMAND "${KESTRIN_RELEASE_TOOL}" keygen "${secret}" OUTPUT_QUIET RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    file(REMOVE_RECURSE "${key_dir}")
    message(FATAL_ERROR "could not make a signing key")
  endif()
endif()
execute_process(COMMAND "${KESTRIN_RELEASE_TOOL}" sign "${root}${contents}" "${secret}" "${KESTRIN_VERSION}"
                        "${KESTRIN_IDENTIFIER}" RESULT_VARIABLE signed)
if(key_dir)
  file(REMOVE_RECURSE "${key_dir}")
endif()
if(NOT signed EQUAL 0)
  message(FATAL_ERROR "could not sign ${root}${contents}")
endif()

# Links into the folder, relative so that a staged or moved prefix keeps them working.
function(kestrin_link link target)
  get_filename_component(folder "${link}" DIRECTORY)
  file(RELATIVE_PATH relative "${folder}" "${target}")
  file(MAKE_DIRECTORY "${root}${folder}")
  file(REMOVE "${root}${link}")
  file(CREATE_LINK "${relative}" "${root}${link}" SYMBOLIC)
  message(STATUS "Installing: ${link} -> ${relative}")
endfunction()
kestrin_link("${prefix}/bin/kestrin" "${contents}/bin/kestrin")
kestrin_link("${prefix}/bin/kestrin-desktop" "${contents}/bin/kestrin-desktop")
foreach(size IN LISTS icon_sizes)
  kestrin_link("${data}/icons/hicolor/${size}/apps/${KESTRIN_DESKTOP_ID}.png"
               "${contents}/share/icons/hicolor/${size}/apps/${KESTRIN_DESKTOP_ID}.png")
endforeach()

# The desktop entry. Exec is quoted as the entry's format asks when the path needs it (a
# space, a quote, a dollar…); TryExec is a plain string.
set(program "${prefix}/bin/kestrin-desktop")
string(REPLACE "%" "%%" exec "${program}")
if(exec MATCHES "[ \t\"'\\\\<>~|&;$*?#()`]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" KESTRIN_ENTRY_EXEC "${exec}")
string(REPLACE "\\" "\\\\" KESTRIN_ENTRY_TRY_EXEC "${program}")
message(STATUS "Installing: ${entry}")
configure_file("${KESTRIN_ENTRY_TEMPLATE}" "${root}${entry}" @ONLY)

# The record that removes it all again. Paths are relative to the prefix, so it works where a
# staged install ends up.
function(kestrin_quote out path)
  file(RELATIVE_PATH relative "${prefix}" "${path}")
  string(REPLACE "'" "'\\''" relative "${relative}")
  set(${out} "'${relative}'" PARENT_SCOPE)
endfunction()
string(CONCAT script "#!/bin/sh\n# Removes ${KESTRIN_BUNDLE_NAME} as installed in ${prefix}: its program folder (with any\n"
           "# update staged beside it), the links, the desktop entry and the icons, then the folders the\n"
           "# install made where they are empty again. Nothing else is touched.\n"
           "cd \"$(dirname \"$0\")/../..\" || exit 1\nstatus=0\n")
foreach(path IN LISTS links icon_links entry)
  kestrin_quote(quoted "${path}")
  string(APPEND script "rm -f -- ${quoted} || status=1\n")
endforeach()
kestrin_quote(quoted_bundle "${bundle}")
kestrin_quote(quoted_app_dir "${app_dir}")
string(APPEND script "# A release's folders may be read-only.\n"
                     "for folder in ${quoted_bundle} ${quoted_app_dir}/.Kestrin-update-*; do\n"
                     "  [ -e \"$folder\" ] || continue\n"
                     "  chmod -R u+w -- \"$folder\" && rm -rf -- \"$folder\" || status=1\n"
                     "done\n")
kestrin_quote(quoted "${uninstall}")
string(APPEND script "rm -f -- ${quoted} || status=1\n")
foreach(folder IN LISTS made_folders)
  kestrin_quote(quoted "${folder}")
  string(APPEND script "rmdir -- ${quoted} 2>/dev/null\n")
endforeach()
if(made_prefix)
  string(APPEND script "rmdir -- \"$PWD\" 2>/dev/null\n")
endif()
string(APPEND script "exit $status\n")
file(WRITE "${root}${uninstall}" "${script}")
file(CHMOD "${root}${uninstall}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                             WORLD_READ WORLD_EXECUTE)
message(STATUS "Installing: ${uninstall} (removes this install)")
