#pragma once
// The key under which a backend files data about one of its native widgets.

namespace vesk_spec {

// A widget's native handle: a pointer-sized identity chosen by the backend
// (the GTK backend uses the widget's address). It is only compared and
// hashed, never dereferenced here.
using NativeHandle = void*;

}  // namespace vesk_spec
