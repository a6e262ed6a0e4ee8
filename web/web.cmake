# SPDX-License-Identifier: MIT
# The browser build, made with emscripten by scripts/build-web.sh: the game as
# index.html, index.js, index.wasm and index.data (the artwork and music), and
# the computer's search as the worker quillmere_engine.js. The same sources as
# the desktop but for the browser twins below; emscripten's GLUT, the game's
# own few GL 1.1 calls over WebGL (render/gl_compat_web.cpp), emscripten's
# SDL 1.2 mixer emulation and its stb_image take the place of freeglut, Mesa,
# SDL2_mixer and libpng.

set(QUILLMERE_WEB_DIR "${CMAKE_BINARY_DIR}/site" CACHE PATH "Where the browser build's page goes")

add_library(quillmere_web_app STATIC
  ${quillmere_shared_app_sources}
  ${quillmere_shared_player_sources}
  players/computer_search_web.cpp
  players/online_player.cpp
  players/watch_player.cpp
  players/opponent_drag.cpp
  app/page_web.cpp
  app/window_web.cpp
  app/window_callbacks_web.cpp
  online/address.cpp
  online/clock.cpp
  online/client_web.cpp
  online/game_tracker.cpp
  online/protocol.cpp
  online/seat_text.cpp
  render/clock_faces_web.cpp
  render/drag_line_web.cpp
  render/gl_compat_web.cpp
  render/png_file.cpp
  render/png_image_web.cpp
  sound/music_player_web.cpp
  web/engine_request.cpp)
# The twin of render/gl.h comes first on the include path.
target_include_directories(quillmere_web_app BEFORE PUBLIC ${CMAKE_SOURCE_DIR}/web/include)
target_include_directories(quillmere_web_app PUBLIC ${CMAKE_SOURCE_DIR})
# nlohmann-json, header-only, from the system's package: only its own folder is
# copied to an include folder of the build, so no other host header is seen.
set(web_json_include "${CMAKE_BINARY_DIR}/json-include")
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann-json3-dev is missing (scripts/install-deps.sh --web installs it)")
endif()
file(COPY /usr/include/nlohmann DESTINATION ${web_json_include})
target_include_directories(quillmere_web_app SYSTEM PRIVATE ${web_json_include})
target_link_libraries(quillmere_web_app PUBLIC quillmere_rules quillmere_engine quillmere_cli)
target_compile_definitions(quillmere_web_app PRIVATE QUILLMERE_VERSION="${PROJECT_VERSION}")

set(shipped_images background titlescreen instructions black_disk white_disk half_disk
    half_white_disk half_black_disk grid overlay1 overlay2)
set(preloaded)
set(preloaded_files)
foreach(image ${shipped_images})
  list(APPEND preloaded "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/images/${image}.png@images/${image}.png")
  list(APPEND preloaded_files ${CMAKE_SOURCE_DIR}/images/${image}.png)
endforeach()
list(APPEND preloaded
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/audio/backgroundmusic.mp3@audio/backgroundmusic.mp3")
list(APPEND preloaded_files ${CMAKE_SOURCE_DIR}/audio/backgroundmusic.mp3)

add_executable(quillmere_web app/main_web.cpp)
target_link_libraries(quillmere_web PRIVATE quillmere_web_app)
set_target_properties(quillmere_web PROPERTIES
  OUTPUT_NAME index SUFFIX ".html" RUNTIME_OUTPUT_DIRECTORY ${QUILLMERE_WEB_DIR}
  LINK_DEPENDS "${CMAKE_SOURCE_DIR}/web/shell.html;${CMAKE_SOURCE_DIR}/web/page.js;${CMAKE_SOURCE_DIR}/web/page.css;${preloaded_files}")
target_link_options(quillmere_web PRIVATE
  -sSTB_IMAGE=1 -sALLOW_MEMORY_GROWTH=1 -sMINIFY_HTML=0
  -sEXPORTED_RUNTIME_METHODS=['UTF8ToString'] -lwebsocket.js
  "SHELL:--shell-file ${CMAKE_SOURCE_DIR}/web/shell.html" ${preloaded})

# The computer's search, in a Web Worker of its own.
add_executable(quillmere_engine_worker web/engine_worker.cpp web/engine_request.cpp)
target_include_directories(quillmere_engine_worker PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quillmere_engine_worker PRIVATE quillmere_engine)
set_target_properties(quillmere_engine_worker PROPERTIES
  OUTPUT_NAME quillmere_engine SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${QUILLMERE_WEB_DIR})
target_link_options(quillmere_engine_worker PRIVATE
  -sBUILD_AS_WORKER=1 -sALLOW_MEMORY_GROWTH=1 -sEXPORTED_FUNCTIONS=['_chooseComputerMove'])
add_dependencies(quillmere_web quillmere_engine_worker)
# The page's icon (the game's own), script and style: the page has no inline
# script or style, so that the server's Content-Security-Policy can forbid them.
add_custom_command(TARGET quillmere_web POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/images/icons/quillmere-32.png
          ${QUILLMERE_WEB_DIR}/quillmere.png
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/page.js ${CMAKE_SOURCE_DIR}/web/page.css
          ${QUILLMERE_WEB_DIR}/)

# The engine's speed in the browser, for bench/web_bench.py; not part of the page.
add_executable(engine_speed_web ${CMAKE_SOURCE_DIR}/bench/engine_speed.cpp)
target_link_libraries(engine_speed_web PRIVATE quillmere_engine)
set_target_properties(engine_speed_web PROPERTIES OUTPUT_NAME engine_speed SUFFIX ".html"
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench EXCLUDE_FROM_ALL TRUE)
target_link_options(engine_speed_web PRIVATE -sALLOW_MEMORY_GROWTH=1 -sMINIFY_HTML=0)
