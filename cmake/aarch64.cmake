# Cross build for the tablets: Debian 12's aarch64 cross compiler against the :arm64 libraries
# installed beside the host's own (multiarch). scripts/arm64-deps.sh installs both.
#
# The third-party libraries are linked from their static archives where Debian ships one, so the
# program needs little on the tablet beyond its C library and C++ runtime. A library is either
# static in the program or shipped as a shared object beside it, never both: libzip exists only
# as a shared object and needs libcrypto, libz and libbz2, so those are shipped too (see
# scripts/bundle.sh), as are the Kerberos, SASL and p11-kit libraries that the static libcurl
# reaches and that Debian ships no archives of.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PV_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${PV_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PV_TRIPLE}-g++)
set(CMAKE_ASM_COMPILER ${PV_TRIPLE}-gcc)
set(CMAKE_LIBRARY_ARCHITECTURE ${PV_TRIPLE})

# Headers live in /usr/include and /usr/include/aarch64-linux-gnu, libraries in
# /usr/lib/aarch64-linux-gnu: the host's /usr is the root, with the target's multiarch folders.
# Programs (pkg-config, bash) are the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${PV_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The shared objects shipped beside the program live in its folder's lib/. DT_RPATH rather than
# DT_RUNPATH, so that they find each other there too.
set(CMAKE_BUILD_RPATH "$ORIGIN/lib")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--disable-new-dtags")

# At -O3 GCC 12 for aarch64 reports a delete of a "non-heap object" when a std::variant holding a
# unique_ptr is reset, a known false positive that says nothing about our code.
set(CMAKE_CXX_FLAGS_INIT "-Wno-free-nonheap-object")

# Tests, and test discovery, run under the emulator, with the target's loader and C library both
# taken from the :arm64 packages in / (multiarch). The cross toolchain's own copies in
# /usr/aarch64-linux-gnu can be an older release than the :arm64 C library the libraries pull in,
# and that loader with this C library hangs the first thread a program starts.
find_program(PV_QEMU qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PV_QEMU};-L;/)

set(PV_LIBDIR /usr/lib/${PV_TRIPLE})
# pv_prefer(var file): points a library's cache entry at file, ahead of any search.
macro(pv_prefer var file)
  set(${var} ${PV_LIBDIR}/${file} CACHE FILEPATH "" FORCE)
endmacro()
# Static archives of the libraries found by find_package and pkg-config.
pv_prefer(CURL_LIBRARY_RELEASE libcurl.a)
pv_prefer(CURL_LIBRARY libcurl.a)
pv_prefer(FREETYPE_LIBRARY_RELEASE libfreetype.a)
pv_prefer(PNG_LIBRARY_RELEASE libpng16.a)
pv_prefer(GIF_LIBRARY libgif.a)
foreach(lib turbojpeg webp xml2 gumbo re2 utf8proc cares)
  pv_prefer(pkgcfg_lib_PV_DEPS_${lib} lib${lib}.a)
endforeach()
# Shared: the ones libzip needs as well.
pv_prefer(OPENSSL_SSL_LIBRARY libssl.so)
pv_prefer(OPENSSL_CRYPTO_LIBRARY libcrypto.so)
pv_prefer(ZLIB_LIBRARY_RELEASE libz.so)
pv_prefer(pkgcfg_lib_PV_DEPS_zip libzip.so)

# What the static archives need in turn (their pkg-config Libs.private), at the end of every
# link: archives first, in a group since they refer to each other, then the shared objects that
# have no archive. --as-needed keeps a program from naming shared objects it does not use.
set(PV_PRIVATE_STATIC
  nghttp2 rtmp ssh2 psl ldap lber zstd brotlidec brotlicommon
  png16 gnutls hogweed nettle gmp tasn1 idn2 unistring icui18n icuuc icudata lzma)
list(TRANSFORM PV_PRIVATE_STATIC PREPEND "-l:lib")
list(TRANSFORM PV_PRIVATE_STATIC APPEND ".a")
list(JOIN PV_PRIVATE_STATIC " " PV_PRIVATE_STATIC)
set(CMAKE_CXX_STANDARD_LIBRARIES
  "-Wl,--start-group ${PV_PRIVATE_STATIC} -Wl,--end-group -Wl,--as-needed -lgssapi_krb5 -lsasl2 -lp11-kit -lssl -lcrypto -lz -lbz2 -ldl -lpthread -lm"
  CACHE STRING "" FORCE)
