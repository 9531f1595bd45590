# The message list: 100 000 messages through CTextBox::AddText on the
# offscreen platform.
if(TARGET programmer AND TARGET res)
  add_executable(bench_programmer ${CMAKE_CURRENT_LIST_DIR}/programmer_text_box.cpp)
  target_link_libraries(bench_programmer PRIVATE programmer res benchmark::benchmark)
endif()

# Cost per message at 10 and at 100 000 messages, for bench/run.
if(TARGET programmer AND TARGET res)
  add_executable(bench_text_box_cost ${CMAKE_CURRENT_LIST_DIR}/programmer_text_box_cost.cpp)
  target_link_libraries(bench_text_box_cost PRIVATE programmer res)
endif()

# The full update's own work under a virtual clock, for bench/run; the program's
# static objects as the programmer tests define them.
if(TARGET programmer AND TARGET res AND TARGET Kx4_Usb)
  add_executable(bench_update ${CMAKE_CURRENT_LIST_DIR}/programmer_update.cpp
                 ${PROJECT_SOURCE_DIR}/tests/programmer/static_objects.cpp)
  target_link_libraries(bench_update PRIVATE programmer res)
  add_dependencies(bench_update Kx4_Usb)
endif()
