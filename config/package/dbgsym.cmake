# Run by CPack after it has written the packages. The -dbgsym package that CMake 3.25 writes lists
# the absolute build paths in its md5sums, so dpkg cannot verify it, and it has no documentation
# folder. This rebuilds it with paths relative to its root and, as Debian's own debug packages
# do, points its documentation folder at the main package's, whose copyright covers it.
foreach(ddeb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT ddeb MATCHES "\\.ddeb$")
    continue()
  endif()
  set(root ${ddeb}.root)
  file(REMOVE_RECURSE ${root})
  execute_process(COMMAND dpkg-deb --raw-extract ${ddeb} ${root} COMMAND_ERROR_IS_FATAL ANY)

  file(GLOB_RECURSE payload LIST_DIRECTORIES false RELATIVE ${root} ${root}/usr/*)
  list(SORT payload)
  set(sums "")
  foreach(path IN LISTS payload)
    file(MD5 ${root}/${path} sum)
    string(APPEND sums "${sum}  ${path}\n")
  endforeach()
  file(WRITE ${root}/DEBIAN/md5sums "${sums}")

  file(MAKE_DIRECTORY ${root}/usr/share/doc)
  file(CREATE_LINK ${CPACK_PACKAGE_NAME} ${root}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym
       SYMBOLIC)
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${root} ${ddeb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${root})
endforeach()
