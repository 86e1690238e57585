# The demonstration as a web page (included by the top CMakeLists.txt in the web build):
# demo3d.js and demo3d.wasm, the sample world and the bundled fly-through packed into
# demo3d.data, and the page itself (index.html, page.js) beside them in the build folder.
add_executable(demo3d demo/web/main.cpp)
target_link_libraries(demo3d PRIVATE demo_lib)
add_dependencies(demo3d world demo_records)
# The engine's memory region is a fixed part of a heap that never grows: no view of it the page
# holds is ever left pointing at an old buffer.
math(EXPR web_heap_mib "${ENGINE_WEB_MEM32_MIB} + 32")
set(web_files ${CMAKE_BINARY_DIR}/sample.res ${CMAKE_BINARY_DIR}/record.rec)
target_link_options(demo3d PRIVATE
    -sENVIRONMENT=web
    -sINITIAL_MEMORY=${web_heap_mib}MB
    -sALLOW_MEMORY_GROWTH=0
    -sEXIT_RUNTIME=1
    -sEXPORTED_FUNCTIONS=_main,_malloc,_free
    "SHELL:--preload-file ${CMAKE_BINARY_DIR}/sample.res@/sample.res"
    "SHELL:--preload-file ${CMAKE_BINARY_DIR}/record.rec@/record.rec"
    "SHELL:--preload-file ${CMAKE_BINARY_DIR}/world@/world")
set_target_properties(demo3d PROPERTIES LINK_DEPENDS "${web_files}")

foreach(f index.html page.js)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${f}
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/demo/web/${f} ${CMAKE_BINARY_DIR}/${f}
        DEPENDS ${CMAKE_SOURCE_DIR}/demo/web/${f})
    list(APPEND web_page ${CMAKE_BINARY_DIR}/${f})
endforeach()
add_custom_target(web_page ALL DEPENDS ${web_page})
