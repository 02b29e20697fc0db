# The codec's fuzz targets, for fuzz/CMakeLists.txt to include (clang with
# -fsanitize=fuzzer). Their seed corpus is tests/codec/corpus.
foreach(target IN ITEMS codec_header_fuzz codec_message_fuzz codec_binhex_fuzz codec_applesingle_fuzz)
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp ${CMAKE_CURRENT_LIST_DIR}/codec_fuzz_support.cpp)
  target_link_libraries(${target} PRIVATE vantor_codec)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endforeach()
