#pragma once
// How a text field takes input (a password field hides it). The tree only
// passes the record to the backend.

#include <any>

namespace vesk_core {

struct TextInputOptions {
    bool secure = false;
    std::any details;
};

}  // namespace vesk_core
