// SPDX-License-Identifier: MIT
// Linked into sanitizer builds only. Shared libraries stay mapped until the
// process ends, so that the leak check at exit can still name the library an
// allocation came from (the GL driver and the audio back ends are unloaded
// during shutdown otherwise, and their leftovers show up as "unknown module").
extern "C" int dlclose(void*) {
    return 0;
}
