# The laptop image: every file that an install rule of component `laptop` names, staged by the
# build into <build>/laptop (`cmake --install <build> --component laptop --prefix <build>/laptop`),
# and its manifest bin/laptop-image.manifest, which `testbed install` and `testbed init` read.
# A destination is a path in a laptop folder: drive_c/... for a file on the laptop's drive C:,
# laptops for the laptop descriptions. Included at the end of the top-level CMakeLists.txt, after
# every folder has added its targets and install rules.

# The programs and libraries load the platform library from their own folder ($ORIGIN), as a
# Windows program finds a system library; so every folder on drive C: that receives a program or
# library gets the platform library beside it. Runs after every other rule of the component.
# The copies carry their debug information compressed (debuggers and the sanitizers' symbolizer
# read it so): a laptop gets seven of them, and most of the library's size is debug information,
# which every test that installs the image would otherwise copy.
if(CMAKE_OBJCOPY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/laptop-plat/libplat.so
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/laptop-plat
    COMMAND ${CMAKE_OBJCOPY} --compress-debug-sections=zlib $<TARGET_FILE:plat> ${CMAKE_BINARY_DIR}/laptop-plat/libplat.so
    DEPENDS plat
    COMMENT "Compressing the debug information of the laptop's platform library"
    VERBATIM)
else()
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/laptop-plat/libplat.so
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:plat> ${CMAKE_BINARY_DIR}/laptop-plat/libplat.so
    DEPENDS plat
    VERBATIM)
endif()
add_custom_target(laptop_plat DEPENDS ${CMAKE_BINARY_DIR}/laptop-plat/libplat.so)
install(CODE "set(velmar_laptop_plat \"${CMAKE_BINARY_DIR}/laptop-plat/libplat.so\")" COMPONENT laptop)
install(CODE [[
  set(drive "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/drive_c/")
  set(folders "")
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    string(FIND "${file}" "${drive}" at)
    if(at EQUAL 0 AND NOT IS_DIRECTORY "${file}")
      file(READ "${file}" magic LIMIT 4 HEX)
      if(magic STREQUAL "7f454c46")
        get_filename_component(folder "${file}" DIRECTORY)
        list(APPEND folders "${folder}")
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder IN LISTS folders)
    file(INSTALL "${velmar_laptop_plat}" DESTINATION "${folder}")
  endforeach()
]] COMPONENT laptop)

add_custom_target(laptop_image ALL
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DIMAGE=${CMAKE_BINARY_DIR}/laptop
          -DMANIFEST=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/laptop-image.manifest
          -P ${CMAKE_CURRENT_LIST_DIR}/stage_laptop_image.cmake
  COMMENT "Staging the laptop image"
  VERBATIM)
add_dependencies(laptop_image laptop_plat)

# The image is staged after every program and library is built (a test program, one that links
# GoogleTest, is none of them), and the `testbed` command after the image it installs: so a test
# that depends on the command finds the image up to date.
function(velmar_laptop_image_order dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(target STREQUAL "testbed" OR NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(NOT libraries)
      set(libraries "")
    endif()
    list(FILTER libraries INCLUDE REGEX "^GTest::")
    if(NOT libraries)
      add_dependencies(laptop_image ${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    velmar_laptop_image_order(${subdirectory})
  endforeach()
endfunction()
velmar_laptop_image_order(${CMAKE_SOURCE_DIR})
add_dependencies(testbed laptop_image)
