# The message list: 100 000 messages through CTextBox::AddText on the
# offscreen platform.
if(TARGET programmer AND TARGET res)
  add_executable(bench_programmer ${CMAKE_CURRENT_LIST_DIR}/programmer_text_box.cpp)
  target_link_libraries(bench_programmer PRIVATE programmer res benchmark::benchmark)
endif()
