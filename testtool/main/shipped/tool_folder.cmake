# The test tool's folder on the laptop as a laptop maker ships it: the program, its four
# configuration files (testbed install writes the laptop's module model into Skeleton.ini), the
# placeholder SAR.ini and the two laptop models' body-SAR tables the service puts in its place, the
# sample body-SAR sections of every model a station copies into SAR.ini, and the TX power and
# antenna tables.
set(tessari_folder "drive_c/Windows/SysWOW64/DPR/tessari")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/System.ini ${CMAKE_CURRENT_LIST_DIR}/Skeleton.ini
              ${CMAKE_CURRENT_LIST_DIR}/bodysar.ini ${CMAKE_CURRENT_LIST_DIR}/Driver.ini
              ${CMAKE_CURRENT_LIST_DIR}/SAR.ini ${CMAKE_CURRENT_LIST_DIR}/WSAR.ini ${CMAKE_CURRENT_LIST_DIR}/BSAR.ini
              ${CMAKE_CURRENT_LIST_DIR}/SAR_sample.ini
              ${CMAKE_CURRENT_LIST_DIR}/TxPower.ini ${CMAKE_CURRENT_LIST_DIR}/AntConfigTable.ini
        DESTINATION "${tessari_folder}" COMPONENT laptop)
if(TARGET TESSARI_MT_V1.0.7.1)
  install(PROGRAMS $<TARGET_FILE:TESSARI_MT_V1.0.7.1> DESTINATION "${tessari_folder}"
          RENAME TESSARI_MT_V1.0.7.1.exe COMPONENT laptop)
endif()
