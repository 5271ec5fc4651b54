#pragma once
// The type-signature grammar: complete types, whole signatures and whether a
// value has the type a signature denotes.
//
// Limits: a signature is at most 255 bytes, and a type may sit inside at most
// 64 containers. Errors are DbusError::Protocol with the texts below.

#include <cstddef>
#include <string_view>
#include <utility>

#include "vesk/platform_linux/dbus/error.h"
#include "vesk/platform_linux/dbus/value.h"
#include "vesk/process/result.h"

namespace vesk_platform_linux {

inline constexpr std::size_t kMaxSignatureLength = 255;
inline constexpr int kMaxContainerDepth = 64;

// The length in bytes of the first complete type at the start of the
// signature. Callers pass depth 0.
vesk_process::Result<std::size_t, DbusError> complete_type_length(std::string_view signature,
                                                                  int depth);

// The first complete type and the rest of the signature.
vesk_process::Result<std::pair<std::string_view, std::string_view>, DbusError> split_first_type(
    std::string_view signature);

// Accepts a whole signature: a sequence of complete types, possibly empty.
vesk_process::Status<DbusError> validate_signature(std::string_view signature);

// True when the signature denotes exactly the value's own type. Array items
// are not inspected; a struct with no fields never matches.
bool value_matches_signature(const DbusValue& value, std::string_view signature);

// The alignment of a type code on the wire: 1, 2, 4 or 8; 1 for any other
// byte.
std::size_t type_alignment(char code);

}  // namespace vesk_platform_linux
