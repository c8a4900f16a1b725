# Every third-party library comes from Debian's packages.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Freetype REQUIRED)
find_package(PNG REQUIRED)
find_package(GIF REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(fmt REQUIRED)
find_package(date REQUIRED)
pkg_check_modules(PV_DEPS REQUIRED IMPORTED_TARGET
  libturbojpeg libwebp libxml-2.0 gumbo re2 libutf8proc libzip libcares)
# Fixture servers of the tests and the emulator's page. Debian builds cpp-httplib as a library;
# its flags must match the ones it was built with.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
if(PV_TESTS)
  find_package(GTest REQUIRED)
endif()
if(PV_BENCH)
  find_package(benchmark REQUIRED)
  pkg_check_modules(VIPS IMPORTED_TARGET vips-cpp)
endif()
