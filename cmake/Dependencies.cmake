# Every library the engine calls comes from Debian (scripts/setup.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(GTest REQUIRED)
# Image decoding and encoding: PNG, JPEG, GIF and the bzip2 wrapper of "qoz2" images.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(BZip2 REQUIRED)

pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(JSONC REQUIRED IMPORTED_TARGET json-c)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# The integer Ogg Vorbis decoder. It exports the same vorbis_* names as libvorbis, so the
# two never link into one program: test Ogg files come from tools/oggmaker.
pkg_check_modules(VORBISIDEC REQUIRED IMPORTED_TARGET vorbisidec)
# MP3 music played through MCI_command is decoded by libmpg123.
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(BOX2D REQUIRED IMPORTED_TARGET box2d)
# Font files are rasterised by FreeType; installed fonts are found through fontconfig.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
find_package(OpenSSL REQUIRED)
# Video playback decodes through FFmpeg.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libswresample libavutil)
