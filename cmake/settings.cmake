# Checks the settings file and generates "settings.h" from it. Each setting also becomes the CMake
# variable SETTING_<name>.

set(ZORV_SETTINGS "${CMAKE_CURRENT_LIST_DIR}/../settings/development.conf"
  CACHE FILEPATH "The keys, PINs, hosts and ATR to build with")
if(NOT EXISTS "${ZORV_SETTINGS}")
  message(FATAL_ERROR "The settings file ${ZORV_SETTINGS} does not exist.")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ZORV_SETTINGS}")
file(READ "${ZORV_SETTINGS}" settings_text)

# Values stay out of the messages, because most are secrets.
macro(read_setting name pattern min_length max_length expected)
  if(NOT "\n${settings_text}" MATCHES "\n${name} *= *([^\r\n]*)")
    message(FATAL_ERROR "${ZORV_SETTINGS}: ${name} is missing; it must be ${expected}.")
  endif()
  string(STRIP "${CMAKE_MATCH_1}" value)
  string(LENGTH "${value}" length)
  if(NOT value MATCHES "^(${pattern})$" OR length LESS ${min_length} OR length GREATER ${max_length})
    message(FATAL_ERROR "${ZORV_SETTINGS}: ${name} must be ${expected}.")
  endif()
  set(SETTING_${name} "${value}" PARENT_SCOPE)
endmacro()

macro(declare_setting type name initializer)
  set(settings_code "${settings_code}inline constexpr ${type} k${name} = ${initializer};\n" PARENT_SCOPE)
endmacro()

function(bytes_setting name size)
  math(EXPR digits "2 * ${size}")
  read_setting(${name} "[0-9A-Fa-f]+" ${digits} ${digits} "${digits} hexadecimal digits")
  string(REGEX REPLACE "(..)" "0x\\1, " value "${value}")
  declare_setting("std::array<uint8_t, ${size}>" ${name} "{${value}}")
endfunction()

function(text_setting name pattern min_length max_length expected)
  read_setting(${name} "${pattern}" ${min_length} ${max_length} "${expected}")
  set(settings_code
    "${settings_code}inline constexpr std::string_view k${name} = R\"setting(${value})setting\";\n"
    PARENT_SCOPE)
endfunction()

function(switch_setting name)
  read_setting(${name} "true|false" 4 5 "true or false")
  declare_setting(bool ${name} ${value})
endfunction()

bytes_setting(CardAtr 23)
bytes_setting(CardAtrMask 23)
bytes_setting(ChannelEncryptionKey 16)
bytes_setting(ChannelMacKey 16)
switch_setting(CheckAnswerMac)
bytes_setting(InitialUserPinKey 16)
bytes_setting(BuiltInRsaModulus 128)
bytes_setting(BuiltInRsaPrivateExponent 128)
bytes_setting(BuiltInRsaPublicExponent 3)
text_setting(ProxyPasswordKey "[ -~]+" 16 16 "16 printable ASCII characters")
text_setting(ConfigFileKey "[ -~]+" 16 16 "16 printable ASCII characters")
text_setting(HelpUrl "https://[!#-~]+" 9 2000 "an https URL")
text_setting(SupportAddress "[A-Za-z0-9._+-]+@[A-Za-z0-9.-]+" 3 254 "a plain mail address")
text_setting(ServiceHost "[A-Za-z0-9.-]+" 1 253 "a host name")
text_setting(ServiceNamespace "http://[!#-~]+" 8 2000 "an http URI")
bytes_setting(UnblockKey 16)
text_setting(DefaultUserPin "[ -~]+" 8 12 "8 to 12 printable ASCII characters")

file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/settings.h" @ONLY CONTENT [[
// Generated from the settings file.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zorv::settings {

@settings_code@
}  // namespace zorv::settings
]])
include_directories("${CMAKE_BINARY_DIR}/generated")
