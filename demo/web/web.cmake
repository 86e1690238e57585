# The demonstration as a web page (included by the top CMakeLists.txt in the web build):
# demo3d.js and demo3d.wasm, the sample world and the bundled fly-through packed into
# demo3d.data, and the page itself (index.html, page.js) beside them in the build folder.
add_executable(demo3d demo/web/main.cpp)
target_link_libraries(demo3d PRIVATE demo_lib)

# The page's data comes from the native tools (the world builder reads its figures through
# Assimp, which has no WebAssembly build here): from a native build folder named here, or else
# from one of the page's own in host/, configured and built with the machine's compiler.
set(ENGINE_WEB_DATA_FROM "" CACHE PATH
    "A native build folder whose sample world and record.rec the page packs (empty: host/)")
if(ENGINE_WEB_DATA_FROM)
    set(web_data ${ENGINE_WEB_DATA_FROM})
    add_custom_target(web_data)
else()
    include(ExternalProject)
    set(web_data ${CMAKE_BINARY_DIR}/host)
    ExternalProject_Add(web_data
        SOURCE_DIR ${CMAKE_SOURCE_DIR}
        BINARY_DIR ${web_data}
        CMAKE_GENERATOR Ninja
        # As the release preset builds them.
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
                   -DENGINE_TESTS=OFF -DENGINE_BENCH=OFF
        BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target world demo_records
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS ${web_data}/sample.res ${web_data}/record.rec)
endif()
add_dependencies(demo3d web_data)

# The engine's memory region is a fixed part of a heap that never grows: no view of it the page
# holds is ever left pointing at an old buffer.
math(EXPR web_heap_mib "${ENGINE_WEB_MEM32_MIB} + 32")
target_link_options(demo3d PRIVATE
    -sENVIRONMENT=web
    -sINITIAL_MEMORY=${web_heap_mib}MB
    -sALLOW_MEMORY_GROWTH=0
    -sEXIT_RUNTIME=1
    -sEXPORTED_FUNCTIONS=_main,_malloc,_free
    "SHELL:--preload-file ${web_data}/sample.res@/sample.res"
    "SHELL:--preload-file ${web_data}/record.rec@/record.rec"
    "SHELL:--preload-file ${web_data}/world@/world")
set_target_properties(demo3d PROPERTIES LINK_DEPENDS "${web_data}/sample.res;${web_data}/record.rec")

foreach(f index.html page.js)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${f}
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/demo/web/${f} ${CMAKE_BINARY_DIR}/${f}
        DEPENDS ${CMAKE_SOURCE_DIR}/demo/web/${f})
    list(APPEND web_page ${CMAKE_BINARY_DIR}/${f})
endforeach()
add_custom_target(web_page ALL DEPENDS ${web_page})
