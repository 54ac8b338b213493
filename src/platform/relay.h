#pragma once

namespace quelvaric::platform {

// Passes what comes on descriptor input on to descriptor output, for the
// launcher, so that a job's output never waits for its reader: input is
// read as it comes and held while output does not take it, up to
// holdLimit bytes (beyond, what comes is dropped); once output fails (its
// reader went away, a full disk) the rest is read and dropped. Once input
// ends, what is held gets drainSeconds more to be written (no bound when
// negative). Returns 0 when everything was passed on, 4 when something
// was dropped. INT, TERM, HUP and QUIT are ignored: a job's last words
// come after the signal that ends it.
int relay(int input, int output, long long holdLimit, double drainSeconds);

}  // namespace quelvaric::platform
