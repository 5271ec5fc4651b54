// Starts at zero, so 1 shows that the registration's constructor ran.
int vesk_fixture_registered = 0;
