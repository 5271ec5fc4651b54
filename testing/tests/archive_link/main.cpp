/*
 * Exits with 0 only if the flag was set before main.
 */
#include <cstdio>

extern int vesk_fixture_registered;

int main() {
    if (vesk_fixture_registered != 1) {
        std::puts("the registration's object was not linked");
        return 1;
    }
    return 0;
}
