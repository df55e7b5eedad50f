# The page: the program built with emscripten into zimbral.html, zimbral.js
# and zimbral.wasm, static files any web server serves. No emscripten port
# is used; the page's host is src/host/web/. The build tools run under node.
set(ZIMBRAL_WEB_DIR ${CMAKE_SOURCE_DIR}/src/host/web)
# JavaScript exceptions: the program ends by throwing, and a throw may pass
# through the waits that Asyncify unwinds.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

file(GLOB ZIMBRAL_PC_SOURCES CONFIGURE_DEPENDS src/pc/*.cpp)
add_library(zimbral_pc STATIC ${ZIMBRAL_PC_SOURCES})
target_include_directories(zimbral_pc PUBLIC src)

file(GLOB ZIMBRAL_CORE_SOURCES CONFIGURE_DEPENDS
  src/shell/*.cpp src/song/*.cpp src/playback/*.cpp src/files/*.cpp
  src/editor/*.cpp src/ui/*.cpp src/mouse/*.cpp src/intro/*.cpp src/exchange/*.cpp)
add_library(zimbral_core STATIC ${ZIMBRAL_CORE_SOURCES})
target_link_libraries(zimbral_core PUBLIC zimbral_pc)
target_compile_definitions(zimbral_core PUBLIC ZIMBRAL_VERSION="${PROJECT_VERSION}"
  ZIMBRAL_DATA_DIR="/zimbral")

# Build tools, run by node: synchronous start-up, the host's files as they are.
set(ZIMBRAL_NODE_TOOL_FLAGS -sNODERAWFS=1 -sENVIRONMENT=node -sWASM_ASYNC_COMPILATION=0
  -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1)
find_program(NODE_EXECUTABLE NAMES node nodejs REQUIRED)
function(zimbral_node_tool target)
  target_link_options(${target} PRIVATE ${ZIMBRAL_NODE_TOOL_FLAGS})
endfunction()

add_executable(synth_kernel_table tools/synth_kernel_table.cpp)
target_include_directories(synth_kernel_table PRIVATE src)
zimbral_node_tool(synth_kernel_table)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/synth_kernel_table.cpp
  COMMAND ${NODE_EXECUTABLE} $<TARGET_FILE:synth_kernel_table> ${CMAKE_BINARY_DIR}/synth_kernel_table.cpp
  DEPENDS synth_kernel_table VERBATIM)

# The VGA font of console-data, baked into the page.
set(ZIMBRAL_FONT_GZ /usr/share/consolefonts/default8x16.psf.gz)
add_executable(web_font_table tools/web_font_table.cpp src/host/window/font.cpp
  src/host/terminal/cp437.cpp)
target_include_directories(web_font_table PRIVATE src)
zimbral_node_tool(web_font_table)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/web_font_table.cpp
  COMMAND gzip -dc ${ZIMBRAL_FONT_GZ} > ${CMAKE_BINARY_DIR}/default8x16.psf
  COMMAND ${NODE_EXECUTABLE} $<TARGET_FILE:web_font_table> ${CMAKE_BINARY_DIR}/default8x16.psf
    ${CMAKE_BINARY_DIR}/web_font_table.cpp
  DEPENDS web_font_table ${ZIMBRAL_FONT_GZ})

add_executable(zmbc tools/zmbc.cpp)
target_link_libraries(zmbc PRIVATE zimbral_core)
zimbral_node_tool(zmbc)
set(ZIMBRAL_DATA ${CMAKE_BINARY_DIR}/data)
add_custom_command(OUTPUT ${ZIMBRAL_DATA}/DEMO1.ZMB ${ZIMBRAL_DATA}/DEMO2.ZMB ${ZIMBRAL_DATA}/ZIMBRAL.INS
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZIMBRAL_DATA}
  COMMAND ${NODE_EXECUTABLE} $<TARGET_FILE:zmbc> ${CMAKE_SOURCE_DIR}/data/demo1.score
    -o ${ZIMBRAL_DATA}/DEMO1.ZMB --max-seconds 4.5
  COMMAND ${NODE_EXECUTABLE} $<TARGET_FILE:zmbc> ${CMAKE_SOURCE_DIR}/data/demo2.score
    -o ${ZIMBRAL_DATA}/DEMO2.ZMB --max-seconds 7.5
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/ZIMBRAL.INS ${ZIMBRAL_DATA}/ZIMBRAL.INS
  DEPENDS zmbc ${CMAKE_SOURCE_DIR}/data/demo1.score ${CMAKE_SOURCE_DIR}/data/demo2.score
    ${CMAKE_SOURCE_DIR}/data/ZIMBRAL.INS VERBATIM)
add_custom_target(zimbral_data DEPENDS ${ZIMBRAL_DATA}/DEMO1.ZMB)

file(GLOB ZIMBRAL_WEB_SOURCES CONFIGURE_DEPENDS src/host/web/*.cpp)
# The host entry as every host has it; the signals and the tick thread's
# clock come with it, though the page uses neither.
add_executable(zimbral ${ZIMBRAL_WEB_SOURCES} src/host/entry.cpp src/host/signals.cpp
  src/host/tick_thread.cpp src/host/frame.cpp src/host/input_queue.cpp src/host/pixels.cpp src/host/terminal/cp437.cpp src/host/sound/synth.cpp
  src/host/sound/render.cpp src/host/sound/wav.cpp
  ${CMAKE_BINARY_DIR}/synth_kernel_table.cpp ${CMAKE_BINARY_DIR}/web_font_table.cpp)
target_link_libraries(zimbral PRIVATE zimbral_core -lidbfs.js)
add_dependencies(zimbral zimbral_data)
set_target_properties(zimbral PROPERTIES SUFFIX ".html")
set(ZIMBRAL_WEB_JS ${ZIMBRAL_WEB_DIR}/library.js)
set(ZIMBRAL_WEB_SHELL ${ZIMBRAL_WEB_DIR}/shell.html)
target_link_options(zimbral PRIVATE
  -sASYNCIFY=1 -sASYNCIFY_IMPORTS=['web_sleep','web_render_wav'] -sASYNCIFY_STACK_SIZE=65536
  -sMODULARIZE=1 -sEXPORT_NAME=createZimbral -sINVOKE_RUN=0
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 -sTOTAL_STACK=1048576
  -sENVIRONMENT=web -sEXIT_RUNTIME=0
  # Debian's emscripten has no htmlmin; the page is small as it is.
  -sMINIFY_HTML=0
  -sEXPORTED_FUNCTIONS=['_main','_malloc','_free']
  -sEXPORTED_RUNTIME_METHODS=['FS','IDBFS','callMain','ccall','HEAPU8','HEAP32','UTF8ToString','stringToUTF8','lengthBytesUTF8']
  --js-library ${ZIMBRAL_WEB_JS} --shell-file ${ZIMBRAL_WEB_SHELL}
  --embed-file ${ZIMBRAL_DATA}@/zimbral)
set_property(TARGET zimbral APPEND PROPERTY LINK_DEPENDS ${ZIMBRAL_WEB_JS} ${ZIMBRAL_WEB_SHELL})
# The worklet is a file of its own beside the page.
add_custom_command(TARGET zimbral POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${ZIMBRAL_WEB_DIR}/audio_worklet.js
    ${CMAKE_BINARY_DIR}/zimbral_audio.js VERBATIM)
