# The third-party libraries, as deps::<name>.

execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/build-dependencies"
  OUTPUT_VARIABLE deps OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

function(import_dependency name include)
  add_library(deps::${name} INTERFACE IMPORTED)
  target_include_directories(deps::${name} INTERFACE "${include}")
  target_link_libraries(deps::${name} INTERFACE ${ARGN})
endfunction()

import_dependency(cryptoki /usr/include/p11-kit-1)
import_dependency(mbedtls "${deps}/mbedtls/include" "${deps}/mbedtls/lib/libmbedtls.a" advapi32)
import_dependency(png "${deps}/png/include" "${deps}/png/lib/libpng.a" z)
import_dependency(openssl "${deps}/openssl/include"
  "${deps}/openssl/lib/libssl.a" "${deps}/openssl/lib/libcrypto.a" ws2_32 crypt32)
# RC2, DES and the like are only reachable without a provider through the low-level functions.
target_compile_definitions(deps::openssl INTERFACE OPENSSL_SUPPRESS_DEPRECATED)

add_library(gsoap STATIC EXCLUDE_FROM_ALL "${deps}/gsoap/stdsoap2.cpp")
add_library(deps::gsoap ALIAS gsoap)
target_include_directories(gsoap SYSTEM PUBLIC "${deps}/gsoap")
# Each proxy brings its own namespace table.
# Without the last definition time_t has 32 bits, and certificates outlive 2038.
target_compile_definitions(gsoap PUBLIC WITH_OPENSSL WITH_NONAMESPACES __MINGW_USE_VC2005_COMPAT)
target_compile_options(gsoap PRIVATE -w -UUNICODE -U_UNICODE)
target_link_libraries(gsoap PUBLIC deps::openssl)

set(googletest /usr/src/googletest)
add_library(gtest STATIC EXCLUDE_FROM_ALL
  "${googletest}/googletest/src/gtest-all.cc" "${googletest}/googlemock/src/gmock-all.cc")
add_library(deps::gtest ALIAS gtest)
target_include_directories(gtest
  SYSTEM PUBLIC "${googletest}/googletest/include" "${googletest}/googlemock/include"
  PRIVATE "${googletest}/googletest" "${googletest}/googlemock")
