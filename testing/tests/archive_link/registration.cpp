// Nothing refers to this object: only a whole-archive link brings its
// constructor into the program.
extern int vesk_fixture_registered;

namespace {
struct Registration {
    Registration() { vesk_fixture_registered = 1; }
} registration;
}  // namespace
