# The sources of tarnwell_core but for the service client: everything synchronous. Included by
# app/CMakeLists.txt, which adds the service client, and by fuzz/CMakeLists.txt, which compiles them
# again with clang and the fuzzer's instrumentation (the release tree's library has none).
set(TARNWELL_CORE_SYNC_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/core/aes_cbc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/body_charset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/console_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/document_id.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/failure_reason.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/json_field.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/json_path_eval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/json_path_iregexp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/json_path_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/large_buffers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/picture_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/picture_metadata.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/preferences.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/sealed_body.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/sealing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/safe_file_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/shared_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/unsealing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/wipe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/custom_code/actions/decrypt_string_a_e_s.cpp
  ${CMAKE_CURRENT_LIST_DIR}/custom_code/actions/parsing_data_uid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/custom_code/actions/supprime_debut_fin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/custom_code/actions/supprime_guillemet.cpp)
