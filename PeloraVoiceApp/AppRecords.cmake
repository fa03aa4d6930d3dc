# The desktop application's toolkit-free records that live in the user's files: the
# settings document (with the vocabulary merge a loaded document may need) and the
# history entries. A library of their own, built with or without the application, so that
# the fuzz targets read them without Qt; `pelora_app` links it.
find_package(nlohmann_json 3 REQUIRED)
set(PELORA_APP_RECORD_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/controller/HistoryEntry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller/settings/PersistedSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller/settings/VocabularyMerge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system/PTTShortcutKey.cpp)
add_library(pelora_app_records STATIC ${PELORA_APP_RECORD_SOURCES})
target_include_directories(pelora_app_records PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(pelora_app_records
  PUBLIC PeloraVoiceEngine
  PRIVATE pelora_warnings nlohmann_json::nlohmann_json pelora_platform_text)
