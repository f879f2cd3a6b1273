# Stages the laptop image and writes its manifest; run by the build (target laptop_image).
#   cmake -DBUILD_DIR=<build> -DIMAGE=<image folder> -DMANIFEST=<manifest file> -P stage_laptop_image.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable BUILD_DIR IMAGE MANIFEST)
  if(NOT ${variable})
    message(FATAL_ERROR "stage_laptop_image: ${variable} is not set")
  endif()
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component laptop --prefix ${IMAGE}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Staging the laptop image in ${IMAGE} failed:\n${output}")
endif()

set(installed_list ${BUILD_DIR}/install_manifest_laptop.txt)
if(NOT EXISTS ${installed_list})
  message(FATAL_ERROR "Staging the laptop image wrote no ${installed_list}")
endif()
file(STRINGS ${installed_list} installed)

set(entries "")
foreach(file IN LISTS installed)
  file(RELATIVE_PATH entry ${IMAGE} ${file})
  if(NOT entry MATCHES "^(drive_c|laptops)/" OR entry MATCHES "(^|/)\\.\\.(/|$)")
    message(FATAL_ERROR "An install rule of component laptop puts ${file} outside ${IMAGE}/drive_c and "
                        "${IMAGE}/laptops: give it a destination under drive_c/ (the laptop's drive C:)")
  endif()
  list(APPEND entries ${entry})
endforeach()
list(REMOVE_DUPLICATES entries)
list(SORT entries)

# Files that earlier rules staged and no rule names any more leave the image.
file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE ${IMAGE} ${IMAGE}/*)
foreach(entry IN LISTS staged)
  if(NOT entry IN_LIST entries)
    file(REMOVE ${IMAGE}/${entry})
  endif()
endforeach()

set(text "# The laptop image, staged by the build from the install rules of component laptop.\n")
string(APPEND text "# `testbed install` copies the files under drive_c/ onto a laptop; `testbed init` takes\n")
string(APPEND text "# the laptop descriptions under laptops/. Paths are relative to the image folder.\n")
string(APPEND text "image ${IMAGE}\n")
foreach(entry IN LISTS entries)
  string(APPEND text "file ${entry}\n")
endforeach()
set(old "")
if(EXISTS ${MANIFEST})
  file(READ ${MANIFEST} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${MANIFEST}.new "${text}")
  file(RENAME ${MANIFEST}.new ${MANIFEST})
endif()
